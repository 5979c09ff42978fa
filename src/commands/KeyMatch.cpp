#include "commands/KeyMatch.h"

#include "textio/ByteSearch.h"
#include "textio/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <unicode/uchar.h>

namespace lindquay {

namespace {

// Every (folded, original) pair in which simple case folding changes the character, sorted.
const std::vector<std::pair<char32_t, char32_t>>& foldPairs()
{
    static const std::vector<std::pair<char32_t, char32_t>> pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> v;
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (f != c)
                v.emplace_back(static_cast<char32_t>(f), static_cast<char32_t>(c));
        }
        std::sort(v.begin(), v.end());
        return v;
    }();
    return pairs;
}

// The characters that fold onto the folded character k, k itself included.
std::vector<char32_t> foldPreimages(char32_t k)
{
    std::vector<char32_t> out{k};
    const auto& pairs = foldPairs();
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(k, char32_t{0}));
    for (; it != pairs.end() && it->first == k; ++it)
        out.push_back(it->second);
    return out;
}

const std::array<unsigned char, 256> kAsciiFold = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}();

char32_t foldChar(char32_t c)
{
    return c >= TextCodec::kUndecodable
               ? c
               : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// The bytes of code point c in codec's encoding; false when the encoding cannot express it.
bool encodeChar(char32_t c, const TextCodec& codec, std::string& bytes)
{
    if (c >= TextCodec::kUndecodable) {
        bytes.assign(1, static_cast<char>(c - TextCodec::kUndecodable));
        return true;
    }
    std::string text;
    if (!utf8::append(text, c))
        return false;
    bool lossless = true;
    bytes = codec.fromUtf8(text, &lossless);
    return lossless && !bytes.empty();
}

// Encodings whose decoding is a bijection between valid byte sequences and characters, so that the bytes of a
// character can be searched for. Other encodings are matched character by character.
bool bytesIdentifyChars(const TextCodec& codec)
{
    if (codec.isUtf8())
        return true;
    std::string name = codec.name();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "gb18030";
}

} // namespace

KeyMatcher::KeyMatcher(std::string key, bool ignoreCase, const TextCodec& codec)
    : codec_(&codec), key_(std::move(key)), ignoreCase_(ignoreCase)
{
    if (key_.empty()) {
        impossible_ = true;
        return;
    }
    bool valid = true;
    const std::string_view k(key_);
    for (std::size_t i = 0; i < k.size();) {
        std::size_t length = 1;
        const char32_t c = codec.decodeChar(k.substr(i), length);
        if (c >= TextCodec::kUndecodable)
            valid = false;
        keyCharLengths_.push_back(length);
        if (ignoreCase_)
            folded_.push_back(foldChar(c));
        i += length;
    }
    bytesAreChars_ = codec.isUtf8() && valid;
    trusted_ = bytesIdentifyChars(codec);
    keyNeedle_ = ByteNeedle(key_);
    if (!ignoreCase_)
        return;

    foldedAscii_ = std::all_of(folded_.begin(), folded_.end(), [](char32_t c) { return c < 0x80; });
    if (foldedAscii_) {
        asciiFolded_.assign(folded_.begin(), folded_.end());
        foldedNeedle_ = ByteNeedle(asciiFolded_, true);
        asciiClosed_ = std::all_of(folded_.begin(), folded_.end(), [](char32_t c) {
            const auto pre = foldPreimages(c);
            return std::all_of(pre.begin(), pre.end(), [](char32_t p) { return p < 0x80; });
        });
    }
    if (!trusted_)
        return;
    // A folded character that only one expressible character folds onto gives bytes every match must contain.
    // When each character of the key is the only one that folds like it (Chinese, digits, punctuation),
    // ignoring case changes nothing and the exact search, with its byte shortcuts, decides.
    std::string bytes;
    bool caseless = true;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < folded_.size(); ++i) {
        std::vector<std::string> forms;
        for (const char32_t p : foldPreimages(folded_[i])) {
            if (foldChar(p) == folded_[i] && encodeChar(p, codec, bytes))
                forms.push_back(bytes);
        }
        if (forms.empty()) {
            impossible_ = true;
            return;
        }
        if (forms.size() == 1 && forms.front().size() > anchor_.size())
            anchor_ = forms.front();
        caseless = caseless && forms.size() == 1 && forms.front() == k.substr(offset, keyCharLengths_[i]);
        offset += keyCharLengths_[i];
    }
    anchorNeedle_ = ByteNeedle(anchor_);
    if (caseless)
        ignoreCase_ = false;
}

KeyMatcher KeyMatcher::fromPanel(std::string_view keyUtf8, bool ignoreCase, const TextCodec& codec)
{
    bool lossless = true;
    KeyMatcher matcher(codec.fromUtf8(keyUtf8, &lossless), ignoreCase, codec);
    if (!lossless)
        matcher.impossible_ = true;
    return matcher;
}

std::size_t KeyMatcher::find(std::string_view text, std::size_t from) const
{
    return keyNeedle_.find(text, from);
}

bool KeyMatcher::hasCandidateSearch() const
{
    return impossible_ || !ignoreCase_ || (trusted_ && (asciiClosed_ || !anchor_.empty()));
}

std::size_t KeyMatcher::findCandidate(std::string_view text, std::size_t from, std::size_t* end) const
{
    *end = std::string_view::npos;
    if (impossible_)
        return std::string_view::npos;
    std::size_t at = std::string_view::npos;
    if (!ignoreCase_) {
        at = find(text, from);
        // In UTF-8 the bytes of a valid key are its characters wherever they stand.
        if (at != std::string_view::npos && bytesAreChars_)
            *end = at + key_.size();
        return at;
    }
    // In both encodings trusted here an ASCII character is its own byte, so a match of characters that fold
    // only from ASCII ones is those bytes in some case.
    if (asciiClosed_) {
        at = foldedNeedle_.find(text, from);
        if (at != std::string_view::npos && codec_->isUtf8())
            *end = at + asciiFolded_.size();
        return at;
    }
    return anchorNeedle_.find(text, from);
}

std::int64_t KeyMatcher::countBytes(std::string_view text, std::size_t pos, std::int64_t limit) const
{
    std::int64_t n = 0;
    while (pos != std::string_view::npos) {
        if (++n >= limit)
            return n;
        pos = find(text, pos + 1);
    }
    return n;
}

// Byte matches that begin on a character of the text and cover exactly the key's characters.
std::int64_t KeyMatcher::countByChars(std::string_view text, std::size_t pos, std::int64_t limit) const
{
    std::int64_t n = 0;
    std::size_t boundary = 0;
    while (pos != std::string_view::npos) {
        while (boundary < pos)
            boundary += codec_->charLength(text.substr(boundary));
        if (boundary == pos) {
            std::size_t p = pos;
            bool same = true;
            for (const std::size_t length : keyCharLengths_) {
                if (codec_->charLength(text.substr(p)) != length) {
                    same = false;
                    break;
                }
                p += length;
            }
            if (same && ++n >= limit)
                return n;
        }
        pos = find(text, pos + 1);
    }
    return n;
}

std::size_t KeyMatcher::findAsciiFolded(std::string_view text, std::size_t from) const
{
    // The folded key's characters are ASCII: each of its letters matches either case, any other byte itself.
    return foldedNeedle_.find(text, from);
}

std::int64_t KeyMatcher::countAsciiFolded(std::string_view text, std::size_t pos, std::int64_t limit) const
{
    std::int64_t n = 0;
    while (pos != std::string_view::npos) {
        if (++n >= limit)
            return n;
        pos = findAsciiFolded(text, pos + 1);
    }
    return n;
}

std::int64_t KeyMatcher::countFolded(std::string_view text, std::int64_t limit) const
{
    if (isAscii(text)) {
        if (!foldedAscii_)
            return 0;
        const std::size_t pos = findAsciiFolded(text, 0);
        return pos == std::string_view::npos ? 0 : countAsciiFolded(text, pos, limit);
    }
    if (asciiClosed_ && trusted_) {
        const std::size_t pos = findAsciiFolded(text, 0);
        if (pos == std::string_view::npos)
            return 0;
        // In UTF-8 every ASCII byte is a character of its own.
        if (codec_->isUtf8())
            return countAsciiFolded(text, pos, limit);
    } else if (!anchor_.empty() && anchorNeedle_.find(text) == std::string_view::npos) {
        return 0;
    }

    lineFolded_.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            lineFolded_.push_back(kAsciiFold[b]);
            ++i;
            continue;
        }
        std::size_t length = 1;
        lineFolded_.push_back(foldChar(codec_->decodeChar(text.substr(i), length)));
        i += length;
    }
    const std::u32string_view line(lineFolded_);
    std::int64_t n = 0;
    for (std::size_t pos = line.find(folded_); pos != std::u32string_view::npos;
         pos = line.find(folded_, pos + 1)) {
        if (++n >= limit)
            return n;
    }
    return n;
}

std::int64_t KeyMatcher::count(std::string_view text, std::int64_t limit) const
{
    if (impossible_ || limit <= 0)
        return 0;
    if (ignoreCase_)
        return text.size() < folded_.size() ? 0 : countFolded(text, limit);
    if (text.size() < key_.size())
        return 0;
    const std::size_t pos = find(text, 0);
    if (pos == std::string_view::npos)
        return 0;
    if (bytesAreChars_ || isAscii(text))
        return countBytes(text, pos, limit);
    return countByChars(text, pos, limit);
}

bool ReaderKeyMatch::decide(std::string_view line, std::int32_t minCount)
{
    if (minCount <= 0)
        return true;
    const bool result = CountKeyMatch(line, key_, minCount);
    if (byteSearch_) {
        const std::string_view ahead = reader_.readAhead();
        const std::size_t at = key_.findBytes(ahead);
        searchedTo_ = lineStart_ + ahead.size();
        hit_ = at == std::string_view::npos ? kNone : lineStart_ + at;
    }
    return result;
}

bool CountKeyMatch(std::string_view text, const KeyMatcher& key, std::int32_t minCount)
{
    return minCount <= 0 || key.count(text, minCount) >= minCount;
}

bool CountKeyMatch(std::string_view text, std::string_view key, std::int32_t minCount, bool ignoreCase,
                   const TextCodec& codec)
{
    return CountKeyMatch(text, KeyMatcher(std::string(key), ignoreCase, codec), minCount);
}

} // namespace lindquay
