/*
 * Rewrites the matches of one rule in one line at a time, either by a byte search or through
 * PCRE2. The constructor picks the path: a plain key compared with case is encoded once and kept
 * as bytes, while anything else becomes a compiled pattern with a list of replacement pieces.
 * apply then builds the new line from the untouched stretches and the replacements between them.
 * Patterns run on UTF-8, so a line in another encoding is converted first and match offsets are
 * mapped back to its own bytes. Both paths ask isWordBoundary about the two ends of a match when
 * whole words are wanted. The pattern path reuses its buffers and match data between calls,
 * although apply is const.
 */
#include "commands/LineReplace.h"

#include "commands/CompiledPattern.h"

#include "commands/PatternMatch.h"
#include "textio/ByteSearch.h"
#include "textio/Utf8.h"

#include <unicode/uchar.h>

#include <cstring>

namespace lindquay {

namespace {

int wordBreakOf(char32_t c)
{
    // -1 equals no word break property, so a missing or undecodable character fails every joining
    // test in isWordBoundary and leaves a boundary beside it.
    if (c == kNoChar || c >= TextCodec::kUndecodable)
        return -1;
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK);
}

bool isAHLetter(int wb)
{
    return wb == U_WB_ALETTER || wb == U_WB_HEBREW_LETTER;
}

bool isMidLetterish(int wb)
{
    // The full stop and the apostrophe count here and in isMidNumish, so they can link two letters
    // or two digits. A mixed pair such as "a.1" still breaks, because the callers want the same
    // kind on both sides.
    return wb == U_WB_MIDLETTER || wb == U_WB_MIDNUMLET || wb == U_WB_SINGLE_QUOTE;
}

bool isMidNumish(int wb)
{
    return wb == U_WB_MIDNUM || wb == U_WB_MIDNUMLET || wb == U_WB_SINGLE_QUOTE;
}

bool isIgnored(int wb)
{
    return wb == U_WB_EXTEND || wb == U_WB_FORMAT || wb == U_WB_ZWJ;
}

std::string pcre2Message(int code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    // A negative result means PCRE2 has no text for the code or the buffer was too small; the bare
    // number is reported then.
    if (n < 0)
        return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Turns a byte offset into a character count for error messages. In "é$" the dollar is at byte 2
// but has one character before it, so the user is told character 2.
std::size_t charsBefore(std::string_view text, std::size_t offset)
{
    const std::string_view head = text.substr(0, offset);
    std::size_t chars = 0;
    for (std::size_t i = 0, length = 1; i < head.size(); i += length, ++chars)
        utf8::decode(head.substr(i), length);
    return chars;
}

// A plain key as a pattern that matches exactly its characters.
std::string quotedKey(std::string_view key)
{
    std::string pattern = "\\Q";
    for (std::size_t at = 0;;) {
        const std::size_t e = key.find("\\E", at);
        if (e == std::string_view::npos) {
            pattern.append(key.substr(at));
            break;
        }
        // "\E" ends the quoting: the backslash goes in quoted, the E after it.
        pattern.append(key.substr(at, e + 1 - at));
        // Closes the quoting, adds a literal E and opens it again. The key a\Eb becomes
        // \Qa\\EE\Qb\E, which matches a, backslash, E, b.
        pattern += "\\EE\\Q";
        at = e + 2;
    }
    return pattern + "\\E";
}

// ASCII only, so a group name ends at the first other byte: "$x中" refers to the group x, followed
// by the text 中.
bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// The character that ends at offset end, with start set to where it begins. end must be greater
// than 0, since the loop steps back before it tests anything.
char32_t lastCharOf(std::string_view text, std::size_t end, std::size_t& start)
{
    // UTF-8: step back over continuation bytes, at most three.
    std::size_t b = end;
    do {
        --b;
    } while (b > 0 && end - b < 4 && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80);
    std::size_t length = 1;
    const char32_t c = utf8::decode(text.substr(b, end - b), length);
    // The decoded character must reach exactly to end. For "a" followed by a stray byte 80, the
    // loop steps back to the "a", whose length of 1 falls short, so the stray byte alone is taken
    // as an undecodable character.
    if (c == utf8::kInvalid || b + length != end) {
        start = end - 1;
        return TextCodec::kUndecodable;
    }
    start = b;
    return c;
}

} // namespace

bool isWordBoundary(char32_t before2, char32_t before1, char32_t after1, char32_t after2)
{
    const int a1 = wordBreakOf(after1);
    // The edge of the text is a boundary whatever stands on the other side, so this comes before
    // the test for combining marks.
    if (before1 == kNoChar || after1 == kNoChar)
        return true;
    // Combining marks and format characters belong to the character before them.
    if (isIgnored(a1))
        return false;
    int b1 = wordBreakOf(before1);
    int b2 = wordBreakOf(before2);
    // A mark just before the place is replaced by the character it sits on: with "e", a combining
    // accent and "a", the "e" is compared with the "a". Nothing is known of the character before
    // that, hence -1 for b2.
    if (isIgnored(b1)) {
        b1 = b2;
        b2 = -1;
    }
    const int a2 = wordBreakOf(after2);
    const bool numB1 = b1 == U_WB_NUMERIC, numA1 = a1 == U_WB_NUMERIC;
    if ((isAHLetter(b1) || numB1) && (isAHLetter(a1) || numA1))
        return false;
    // This test and the next cover the two sides of one linking character. In "don't" the place
    // before the apostrophe needs a look ahead to the "t", and the place after it a look back to
    // the "n". Without a letter there, as in "end.", the place stays a boundary.
    if (isAHLetter(b1) && isMidLetterish(a1) && isAHLetter(a2))
        return false;
    if (isAHLetter(b2) && isMidLetterish(b1) && isAHLetter(a1))
        return false;
    if (b2 == U_WB_NUMERIC && isMidNumish(b1) && numA1)
        return false;
    if (numB1 && isMidNumish(a1) && a2 == U_WB_NUMERIC)
        return false;
    if (b1 == U_WB_KATAKANA && a1 == U_WB_KATAKANA)
        return false;
    // ExtendNumLet characters such as the underscore hold on to letters, digits, Katakana and each
    // other, so "a_1" and "__" have no boundary inside.
    const auto joins = [](int wb) {
        return isAHLetter(wb) || wb == U_WB_NUMERIC || wb == U_WB_KATAKANA || wb == U_WB_EXTENDNUMLET;
    };
    if ((joins(b1) && a1 == U_WB_EXTENDNUMLET) || (b1 == U_WB_EXTENDNUMLET && joins(a1)))
        return false;
    return true;
}

// The compiled pattern and the replacement cut into its pieces.
struct LineReplacer::Compiled : CompiledPattern
{
    using CompiledPattern::CompiledPattern;

    struct Piece
    {
        enum class Kind { Text, Group, Mark };
        Kind kind = Kind::Text;
        std::string text;        // Text
        std::vector<int> groups; // Group: its number, or every group of a name used more than once
    };

    std::vector<Piece> pieces;

    // The pieces of a replacement, as pcre2_substitute reads it without its extended syntax.
    void parseReplacement(std::string_view with)
    {
        std::uint32_t top = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &top);
        // Reports the position of the "$" that opens the faulty form, counted from 1, rather than
        // the place where reading stopped.
        const auto bad = [&](std::size_t at) {
            throw ReplacementError(
                "“替换为”中第 " + std::to_string(charsBefore(with, at) + 1) +
                " 个字符处的 $ 用法有误：$ 后应为 $、分组号、分组名或 {…}（原样的 $ 请写作 $$）");
        };
        std::string text;
        // Closes the literal text gathered so far, and must run before a group or mark piece is
        // added to keep the pieces in order. The clear gives text a known state after the move.
        const auto flushText = [&] {
            if (!text.empty())
                pieces.push_back({Piece::Kind::Text, std::move(text), {}});
            text.clear();
        };
        for (std::size_t i = 0; i < with.size();) {
            if (with[i] != '$') {
                text += with[i++];
                continue;
            }
            const std::size_t dollar = i++;
            if (i < with.size() && with[i] == '$') {
                // Joins the surrounding text instead of making a piece of its own: "a$$b" ends up
                // as the single piece "a$b".
                text += '$';
                ++i;
                continue;
            }
            const bool braced = i < with.size() && with[i] == '{';
            if (braced)
                ++i;
            if (i < with.size() && with[i] == '*') {
                ++i;
                if (with.substr(i, 4) != "MARK")
                    bad(dollar);
                i += 4;
                if (braced && (i >= with.size() || with[i++] != '}'))
                    bad(dollar);
                flushText();
                pieces.push_back({Piece::Kind::Mark, {}, {}});
                continue;
            }
            std::vector<int> groups;
            std::string name;
            if (i < with.size() && with[i] >= '0' && with[i] <= '9') {
                long long n = 0;
                // All digits that follow are taken. With one group in the pattern, "$12" is an
                // error and not group 1 followed by "2"; that is written "${1}2".
                while (i < with.size() && with[i] >= '0' && with[i] <= '9') {
                    n = n * 10 + (with[i++] - '0');
                    // The cap keeps a long run of digits from overflowing n.
                    if (n > 65535)
                        n = 65535;
                }
                if (n > static_cast<long long>(top))
                    throw ReplacementError("“替换为”引用了分组 $" + std::to_string(n) +
                                           "，但正则表达式只有 " + std::to_string(top) + " 个分组");
                groups.push_back(static_cast<int>(n));
            } else if (i < with.size() && isNameStart(with[i])) {
                const std::size_t from = i;
                while (i < with.size() && isNameChar(with[i]))
                    ++i;
                name = std::string(with.substr(from, i - from));
                PCRE2_SPTR first = nullptr, last = nullptr;
                const int n = pcre2_substring_nametable_scan(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()),
                                                             &first, &last);
                // A result that is not negative is the size of one name table entry, which the
                // loop below uses as its stride. first and last are both included, and an entry
                // starts with the group number in two bytes, high byte first.
                if (n < 0)
                    throw ReplacementError("“替换为”引用了分组名“" + name +
                                           "”，但正则表达式没有这个名字的分组");
                // Every group of the name, in the table's order; the first that is set is used.
                for (PCRE2_SPTR e = first; e <= last; e += n)
                    groups.push_back((e[0] << 8) | e[1]);
            } else {
                // Reached when neither a digit, a name nor "*" follows, as with a "$" at the very
                // end of the replacement.
                bad(dollar);
            }
            if (braced && (i >= with.size() || with[i++] != '}'))
                bad(dollar);
            flushText();
            pieces.push_back({Piece::Kind::Group, {}, std::move(groups)});
        }
        flushText();
    }

    // The replacement of the match in matchData over subject (UTF-8) into out, in the line's encoding:
    // text pieces as encoded, groups as the line's own bytes (lineAt maps an offset of subject to one of
    // line).
    template <typename LineAt>
    void expand(std::string_view line, LineAt lineAt, const TextCodec& codec, std::string& out) const
    {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData);
        const std::uint32_t pairs = pcre2_get_ovector_count(matchData);
        for (const Piece& piece : pieces) {
            switch (piece.kind) {
            case Piece::Kind::Text:
                out += piece.text;
                break;
            case Piece::Kind::Group:
                for (const int g : piece.groups) {
                    const auto n = static_cast<std::uint32_t>(g);
                    // An unset group passes the turn to the next one of the same name; the break
                    // below stops at the first that is set, even if it matched nothing. For a name
                    // shared by groups 1 and 2 where only 2 took part, the text of 2 goes out.
                    if (n >= pairs || ov[2 * n] == PCRE2_UNSET)
                        continue;
                    // \K may leave a match ending before it starts: then it is empty.
                    const std::size_t b = lineAt(ov[2 * n]), e = lineAt(ov[2 * n + 1]);
                    if (e > b)
                        out.append(line.substr(b, e - b));
                    break;
                }
                break;
            case Piece::Kind::Mark:
                if (PCRE2_SPTR mark = pcre2_get_mark(matchData)) {
                    // PCRE2 keeps the length of a mark name in the code unit before its first
                    // character.
                    const std::string_view name(reinterpret_cast<const char*>(mark), mark[-1]);
                    // The name comes from the pattern and is therefore UTF-8, unlike group text,
                    // which is cut from the line and needs no encoding.
                    out += codec.isUtf8() ? std::string(name) : codec.fromUtf8(name);
                }
                break;
            }
        }
    }
};

LineReplacer::LineReplacer(const ReplaceRule& rule, const TextCodec& codec) : codec_(&codec), rule_(rule)
{
    if (!utf8::isValid(rule.replacement))
        throw ReplacementError("“替换为”中有无效的 UTF-8 字节");
    if (!rule.regex && !rule.ignoreCase) {
        literal_ = true;
        bool lossless = true;
        key_ = codec.fromUtf8(rule.key, &lossless);
        // A key the encoding cannot hold (or typed as no UTF-8) occurs nowhere.
        impossible_ = !lossless || !utf8::isValid(rule.key) || key_.empty();
        with_ = codec.fromUtf8(rule.replacement, &lossless);
        if (!lossless)
            throw ReplacementError("“替换为”中有 " + codec.name() + " 编码无法表示的字符");
        return;
    }
    const std::string pattern = rule.regex ? rule.key : quotedKey(rule.key);
    // \C could end a match inside a character, which the line's bytes could not be cut at.
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
    if (rule.ignoreCase)
        options |= PCRE2_CASELESS;
    compiled_ = std::make_unique<Compiled>(pattern, options);
    if (rule.regex) {
        compiled_->parseReplacement(rule.replacement);
    } else {
        // A plain key that ignores case also runs as a pattern, but its replacement skips
        // parseReplacement so that "$" stays an ordinary character.
        compiled_->pieces.push_back({Compiled::Piece::Kind::Text, rule.replacement, {}});
    }
    // Encoding waits until the "$" forms have been parsed, because group names are looked up in
    // the pattern as UTF-8.
    if (!codec.isUtf8()) {
        // The replacement's text goes into lines of this encoding.
        for (auto& piece : compiled_->pieces) {
            bool lossless = true;
            piece.text = codec.fromUtf8(piece.text, &lossless);
            if (!lossless)
                throw ReplacementError("“替换为”中有 " + codec.name() + " 编码无法表示的字符");
        }
    }
}

// These are defined here because unique_ptr needs the complete Compiled type to destroy it.
LineReplacer::~LineReplacer() = default;
LineReplacer::LineReplacer(LineReplacer&&) noexcept = default;
LineReplacer& LineReplacer::operator=(LineReplacer&&) noexcept = default;

void LineReplacer::setMatchLimit(std::uint32_t limit)
{
    // A literal replacer has no pattern, so the limit does nothing there.
    if (compiled_)
        pcre2_set_match_limit(compiled_->matchContext, limit);
}

// line must not point into out: out is cleared at the first replacement while line is still being
// read. With a result of 0, out is left as it was.
std::int64_t LineReplacer::apply(std::string_view line, std::string& out) const
{
    if (literal_)
        return impossible_ ? 0 : applyLiteral(line, out);
    return applyPattern(line, out);
}

bool LineReplacer::wholeWordAt(std::string_view text, std::size_t begin, std::size_t end) const
{
    // Gathers two characters on each side of a place from the whole text, not just from the match,
    // leaving kNoChar past either edge. An invalid sequence becomes kUndecodable, which
    // wordBreakOf recognises.
    const auto charsAround = [&](std::size_t at, char32_t& b2, char32_t& b1, char32_t& a1, char32_t& a2) {
        b2 = b1 = a1 = a2 = kNoChar;
        if (at > 0) {
            std::size_t start = 0;
            b1 = lastCharOf(text, at, start);
            if (start > 0) {
                std::size_t s2 = 0;
                b2 = lastCharOf(text, start, s2);
            }
        }
        if (at < text.size()) {
            std::size_t length = 1;
            a1 = utf8::decode(text.substr(at), length);
            if (a1 == utf8::kInvalid)
                a1 = TextCodec::kUndecodable;
            if (at + length < text.size()) {
                std::size_t l2 = 1;
                a2 = utf8::decode(text.substr(at + length), l2);
                if (a2 == utf8::kInvalid)
                    a2 = TextCodec::kUndecodable;
            }
        }
    };
    char32_t b2, b1, a1, a2;
    charsAround(begin, b2, b1, a1, a2);
    if (!isWordBoundary(b2, b1, a1, a2))
        return false;
    charsAround(end, b2, b1, a1, a2);
    return isWordBoundary(b2, b1, a1, a2);
}

bool LineReplacer::wholeWordInLine(std::string_view line, std::size_t begin, std::size_t end) const
{
    if (codec_->isUtf8())
        return wholeWordAt(line, begin, end);
    // Characters of other encodings are found from the line's start; two on either side matter.
    char32_t chars[2][4] = {{kNoChar, kNoChar, kNoChar, kNoChar}, {kNoChar, kNoChar, kNoChar, kNoChar}};
    const std::size_t places[2] = {begin, end};
    char32_t prev2 = kNoChar, prev1 = kNoChar;
    std::size_t i = 0;
    // Needs begin <= end, both at character starts, because the second walk continues from the
    // first. For "ab" at 2 to 4 in "x ab.", the first row is x, space, a, b and the second is a,
    // b, full stop, none.
    for (int p = 0; p < 2; ++p) {
        while (i < places[p]) {
            std::size_t length = 1;
            prev2 = prev1;
            prev1 = codec_->decodeChar(line.substr(i), length);
            i += length;
        }
        chars[p][0] = prev2;
        chars[p][1] = prev1;
        std::size_t j = i;
        for (int k = 2; k < 4 && j < line.size(); ++k) {
            std::size_t length = 1;
            chars[p][k] = codec_->decodeChar(line.substr(j), length);
            j += length;
        }
    }
    return isWordBoundary(chars[0][0], chars[0][1], chars[0][2], chars[0][3]) &&
           isWordBoundary(chars[1][0], chars[1][1], chars[1][2], chars[1][3]);
}

std::int64_t LineReplacer::applyLiteral(std::string_view line, std::string& out) const
{
    const std::int64_t most = rule_.maxPerLine > 0 ? rule_.maxPerLine : INT64_MAX;
    std::int64_t n = 0;
    std::size_t from = 0;   // where the search goes on
    std::size_t kept = 0;   // the line's bytes before it are in out
    std::size_t walked = 0; // a character starts here (encodings other than UTF-8)
    while (n < most) {
        const std::size_t at = searchBytes(line, key_, from);
        if (at == std::string_view::npos)
            break;
        if (!codec_->isUtf8()) {
            // The bytes may begin inside a character: the characters before decide.
            while (walked < at)
                walked += codec_->charLength(line.substr(walked));
            if (walked != at) {
                from = at + 1;
                continue;
            }
        }
        if (rule_.wholeWord && !wholeWordInLine(line, at, at + key_.size())) {
            // A rejected hit moves the search by one byte only, since a good match may overlap it.
            from = at + 1;
            continue;
        }
        if (n == 0)
            out.clear();
        out.append(line.substr(kept, at - kept));
        out += with_;
        // Going on behind the whole key keeps matches apart: "aa" in "aaa" is replaced once and
        // the last "a" is copied by the tail.
        kept = from = at + key_.size();
        ++n;
    }
    if (n > 0)
        out.append(line.substr(kept));
    return n;
}

std::int64_t LineReplacer::applyPattern(std::string_view line, std::string& out) const
{
    // Matched as UTF-8; other encodings' lines are converted for matching, and each converted byte knows
    // where its character stands in the line, so that the bytes between matches go out as they came.
    std::string_view subject = line;
    const bool convert = !codec_->isUtf8() && !isAscii(line);
    if (convert) {
        converted_.clear();
        origin_.clear();
        for (std::size_t i = 0; i < line.size();) {
            std::size_t length = 1;
            char32_t ch = static_cast<unsigned char>(line[i]);
            if (ch >= 0x80)
                ch = codec_->decodeChar(line.substr(i), length);
            const std::size_t before = converted_.size();
            utf8::append(converted_, ch >= TextCodec::kUndecodable ? char32_t{0xFFFD} : ch);
            // Every byte of a converted character points to that character's start. An "a"
            // followed by a two-byte character that takes three bytes in UTF-8 gives 0, 1, 1, 1
            // and then 3 from the closing entry, which lets a match end at the end of the subject.
            origin_.insert(origin_.end(), converted_.size() - before, static_cast<std::uint32_t>(i));
            i += length;
        }
        origin_.push_back(static_cast<std::uint32_t>(line.size()));
        subject = converted_;
    }
    const auto lineAt = [&](std::size_t offset) -> std::size_t { return convert ? origin_[offset] : offset; };
    const Compiled& c = *compiled_;
    // This points into the match data, which the next match overwrites, so begin and end are
    // copied and expand runs before the loop goes round.
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.matchData);
    const std::int64_t most = rule_.maxPerLine > 0 ? rule_.maxPerLine : INT64_MAX;
    const auto stepOver = [&](std::size_t at) {
        std::size_t length = 1;
        if (static_cast<unsigned char>(subject[at]) >= 0x80)
            utf8::decode(subject.substr(at), length);
        return at + length;
    };
    std::int64_t n = 0;
    std::size_t start = 0;
    std::size_t kept = 0; // in line
    std::uint32_t options = 0;
    // start may equal the size, so that an empty match at the end of the line is found. Replacing
    // "x*" by "-" in "ax" gives "-a--": empty at 0, "x" at 1, empty at 2.
    while (n < most && start <= subject.size()) {
        const int rc = c.match(subject, start, options);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (options == 0 || start >= subject.size())
                break;
            // No other match where the empty one was: go on one character further.
            start = stepOver(start);
            options = 0;
            continue;
        }
        // This can happen after some replacements were made, so out may hold part of a line when
        // the exception leaves.
        if (rc < 0)
            throw PatternLimitHit(pcre2Message(rc));
        const std::size_t begin = ov[0];
        // A match that ends before it starts is treated as empty at its start.
        const std::size_t end = std::max(ov[0], ov[1]);
        if (rule_.wholeWord && !wholeWordAt(subject, begin, end)) {
            if (begin >= subject.size())
                break;
            // Steps on from the start of the rejected match, not its end, so a later match inside
            // it can still count. Moving a full character also keeps a rejected empty match from
            // being found again.
            start = stepOver(begin);
            options = 0;
            continue;
        }
        if (n == 0)
            out.clear();
        const std::size_t lineBegin = lineAt(begin);
        out.append(line.substr(kept, lineBegin - kept));
        c.expand(line, lineAt, *codec_, out);
        kept = lineAt(end);
        ++n;
        start = end;
        // After an empty match the same place is tried once more, but only for a match that starts
        // right there and is not empty. Without these options the same empty match would come back
        // until the limit was reached.
        options = end == begin ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    if (n > 0)
        out.append(line.substr(kept));
    return n;
}

} // namespace lindquay
