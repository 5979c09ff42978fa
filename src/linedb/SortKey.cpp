/*
 * Turns a line into a byte string whose plain byte comparison gives the chosen SortOrder, and
 * takes the line back out of it. Except for Bytes, where the key is the line itself, a key is a
 * sort part ended by a zero byte, then the line as it was. Lines with equal sort parts thus fall
 * back to byte order. Characters decoded by forEachChar become weights, or UTF-16 for ICU's
 * collators. The state behind a SortKeys holds buffers and collators that key() changes, so
 * concurrent calls on one object need outside locking.
 */
#include "linedb/SortKey.h"

#include "textio/TextCodec.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace lindquay::linedb {

namespace {

// A character's weight in P is its folded code point plus one (so that NUL stays clear of the zero byte);
// an undecodable byte b weighs more than every character.
constexpr std::uint32_t kUndecodableWeight = 0x110001;

// Weights up to 0x1FFFFF as UTF-8 writes code points: the byte strings compare as the numbers do, none is a
// prefix of another, and none holds a zero byte for a weight above zero.
inline void putWeight(std::string& out, std::uint32_t w)
{
    if (w < 0x80) {
        out += static_cast<char>(w);
    } else if (w < 0x800) {
        out += static_cast<char>(0xC0 | (w >> 6));
        out += static_cast<char>(0x80 | (w & 0x3F));
    } else if (w < 0x10000) {
        out += static_cast<char>(0xE0 | (w >> 12));
        out += static_cast<char>(0x80 | ((w >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (w & 0x3F));
    } else {
        // An undecodable 0xFF weighs 0x110100 and is written F4 90 84 80.
        out += static_cast<char>(0xF0 | (w >> 18));
        out += static_cast<char>(0x80 | ((w >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((w >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (w & 0x3F));
    }
}

// A count as bytes that compare as the counts do and end by themselves: one byte up to 0xEF, else a marker
// and five bytes of seven bits each.
inline void putCount(std::string& out, std::uint64_t n)
{
    // The plus one keeps a count of 0 from writing a zero byte, which would end the sort part
    // early; 0xEF becomes F0, still below the marker F1.
    if (n < 0xF0) {
        out += static_cast<char>(n + 1);
        return;
    }
    out += static_cast<char>(0xF1);
    // The high bit keeps each of the five bytes nonzero: 240 gives F1 80 80 80 81 F0.
    for (int shift = 28; shift >= 0; shift -= 7)
        out += static_cast<char>(0x80 | ((n >> shift) & 0x7F));
}

const std::array<std::uint8_t, 128> kAsciiFold = [] {
    std::array<std::uint8_t, 128> t{};
    for (int i = 0; i < 128; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}();

inline std::uint32_t foldedWeight(char32_t c)
{
    // 'A' and 'a' both weigh 0x62. The highest code point, 0x10FFFF, weighs 0x110000, one less
    // than kUndecodableWeight, so the two ranges never meet.
    if (c < 0x80)
        return kAsciiFold[c] + 1u;
    if (c >= TextCodec::kUndecodable)
        return kUndecodableWeight + static_cast<std::uint32_t>(c - TextCodec::kUndecodable);
    return static_cast<std::uint32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)) + 1u;
}

// ASCII and full-width digits.
inline int digitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= 0xFF10 && c <= 0xFF19)
        return static_cast<int>(c - 0xFF10);
    return -1;
}

// Where a number stands among the characters: where its first digit would.
constexpr std::uint32_t kNumberWeight = U'0' + 1;

// Owns one ICU collator, null until State::collator first opens it, and closes it on destruction.
struct Collator
{
    UCollator* coll = nullptr;
    ~Collator()
    {
        if (coll)
            ucol_close(coll);
    }
};

} // namespace

struct SortKeys::State
{
    explicit State(std::string_view encoding) : codec(encoding), utf8(codec.isUtf8()) {}

    // Calls f(code point) for every character of s; an undecodable byte b is kUndecodable + b.
    template <typename F> void forEachChar(std::string_view s, F&& f) const
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        const auto n = static_cast<std::int32_t>(s.size());
        std::int32_t i = 0;
        while (i < n) {
            if (p[i] < 0x80) {
                f(static_cast<char32_t>(p[i++]));
                continue;
            }
            if (utf8) {
                const std::int32_t start = i;
                UChar32 c;
                U8_NEXT(p, i, n, c);
                if (c < 0) {
                    // U8_NEXT may have passed several bytes of a broken sequence. Going back
                    // reports just the first and decodes the rest afresh: E4 B8 41 gives two
                    // undecodable bytes, then 'A'.
                    i = start + 1;
                    f(TextCodec::kUndecodable + p[start]);
                } else {
                    f(static_cast<char32_t>(c));
                }
                continue;
            }
            std::size_t length = 1;
            const char32_t c = codec.decodeChar(s.substr(static_cast<std::size_t>(i)), length);
            f(c);
            // The length must be at least 1 here, or the loop would not end.
            i += static_cast<std::int32_t>(length);
        }
    }

    void noCase(std::string_view line, std::string& out) const
    {
        forEachChar(line, [&out](char32_t c) { putWeight(out, foldedWeight(c)); });
    }

    // Each number is written as its weight, the count of its digits without leading zeros, then
    // those digits. So "a7" starts 62 31 02 37 and "a10" starts 62 31 03 31 30: the shorter number
    // sorts first before any digit is compared.
    void natural(std::string_view line, std::string& out)
    {
        zeros.clear();
        std::string digits;
        bool inNumber = false;
        std::uint64_t leading = 0;
        auto endNumber = [&] {
            out += static_cast<char>(kNumberWeight);
            putCount(out, digits.size());
            out += digits;
            zeros.push_back(leading);
            digits.clear();
            leading = 0;
            inNumber = false;
        };
        forEachChar(line, [&](char32_t c) {
            const int d = digitValue(c);
            if (d < 0) {
                if (inNumber)
                    endNumber();
                putWeight(out, foldedWeight(c));
                return;
            }
            // Set apart from digits, because a number of zeros alone leaves digits empty yet must
            // still be written, as 31 01.
            inNumber = true;
            if (d == 0 && digits.empty())
                ++leading;
            else
                digits += static_cast<char>('0' + d);
        });
        if (inNumber)
            endNumber();
        // The leading zeros come after the whole folded text, so they count only between lines
        // equal up to here: "7" sorts before "07". putCount writes no zero byte, so the next one
        // is the one key() adds, which lineOfKey looks for.
        out += '\0';
        for (const std::uint64_t z : zeros)
            putCount(out, z);
    }

    UCollator* collator(SortOrder order)
    {
        Collator& c = order == SortOrder::Pinyin ? pinyin : stroke;
        // Opened at first use and kept for later lines. A failed open leaves the pointer null, so
        // the next call tries again.
        if (!c.coll) {
            UErrorCode err = U_ZERO_ERROR;
            c.coll =
                ucol_open(order == SortOrder::Pinyin ? "zh@collation=pinyin" : "zh@collation=stroke", &err);
            if (U_FAILURE(err) || !c.coll)
                throw std::runtime_error(std::string("ICU 没有所需的中文排序规则：") + u_errorName(err));
        }
        return c.coll;
    }

    void collated(SortOrder order, std::string_view line, std::string& out)
    {
        UCollator* coll = collator(order);
        units.clear();
        forEachChar(line, [this](char32_t c) {
            // An undecodable byte takes the character that sorts after all others.
            if (c >= TextCodec::kUndecodable)
                c = 0xFFFF;
            // ICU takes UTF-16, so a character past 0xFFFF becomes a surrogate pair: U+20000 gives
            // D840 DC00.
            if (c > 0xFFFF) {
                units.push_back(U16_LEAD(c));
                units.push_back(U16_TRAIL(c));
            } else {
                units.push_back(static_cast<UChar>(c));
            }
        });
        const std::size_t at = out.size();
        if (out.capacity() < at + 2 * units.size() + 16)
            out.reserve(at + 3 * units.size() + 16);
        for (;;) {
            // All the spare capacity is offered to ICU. When that is too small, ucol_getSortKey
            // still returns the full length needed, and the next round has room for it.
            const std::size_t room = out.capacity() - at;
            out.resize(at + room);
            const std::int32_t needed = ucol_getSortKey(
                coll, units.data(), static_cast<std::int32_t>(units.size()),
                reinterpret_cast<std::uint8_t*>(out.data() + at), static_cast<std::int32_t>(room));
            if (needed <= 0)
                throw std::runtime_error("ICU 无法生成排序键");
            if (static_cast<std::size_t>(needed) <= room) {
                // The key ends in its zero byte.
                out.resize(at + static_cast<std::size_t>(needed));
                return;
            }
            out.reserve(at + static_cast<std::size_t>(needed));
        }
    }

    TextCodec codec;
    bool utf8;
    std::vector<std::uint64_t> zeros;
    std::vector<UChar> units;
    Collator pinyin;
    Collator stroke;
};

SortKeys::SortKeys(std::string_view encoding) : state_(std::make_unique<State>(encoding)) {}

SortKeys::~SortKeys() = default;

void SortKeys::key(SortOrder order, std::string_view line, std::string& out)
{
    // Cleared before line is read, so line must not point into out.
    out.clear();
    switch (order) {
    case SortOrder::Bytes:
        out.assign(line);
        return;
    case SortOrder::NoCase:
        state_->noCase(line, out);
        out += '\0';
        break;
    case SortOrder::Natural:
        state_->natural(line, out);
        out += '\0';
        break;
    case SortOrder::Pinyin:
    case SortOrder::Stroke:
        state_->collated(order, line, out);
        break;
    }
    // Breaks ties by the line's bytes and lets lineOfKey recover the line without a lookup.
    // Collated keys come here with ICU's own zero byte already in place.
    out += line;
}

std::string SortKeys::key(SortOrder order, std::string_view line)
{
    std::string out;
    key(order, line, out);
    return out;
}

std::string_view SortKeys::lineOfKey(SortOrder order, std::string_view key)
{
    if (order == SortOrder::Bytes)
        return key;
    // Searching from the front finds the separator even if the line holds zero bytes. A Natural
    // key has two: for "a007", 62 31 02 37 00 03 00, then the line from offset 7. The result is a
    // view into key, empty if a separator is missing.
    std::size_t at = key.find('\0');
    if (order == SortOrder::Natural && at != std::string_view::npos)
        at = key.find('\0', at + 1);
    return at == std::string_view::npos ? std::string_view() : key.substr(at + 1);
}

std::string_view SortKeys::foldedPart(std::string_view noCaseKey)
{
    // Lines that differ only by case share this part; without a zero byte the whole input is
    // returned.
    return noCaseKey.substr(0, noCaseKey.find('\0'));
}

} // namespace lindquay::linedb
