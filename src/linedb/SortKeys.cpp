#include "linedb/SortKeys.h"

#include "textio/TextCodec.h"
#include "textio/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace lindquay::linedb {

namespace {

// A character's weight in P is its folded code point plus one (so that NUL stays clear of the zero byte);
// an undecodable byte b weighs more than every character.
constexpr std::uint32_t kUndecodableWeight = 0x110001;
// In encodings other than UTF-8 (whose keys keep the line itself) a character beyond ASCII weighs as the
// bytes of its folding in that encoding do, byte by byte: lines without letters keep the order 按字节 gives
// them there, and letters differ from it only by their case. An undecodable byte still weighs more than all
// text.
constexpr std::uint32_t kByteWeight = 0x120000;
constexpr std::uint32_t kForeignByteWeight = 0x130000;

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
    if (n < 0xF0) {
        out += static_cast<char>(n + 1);
        return;
    }
    out += static_cast<char>(0xF1);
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

// A run of digits in a Natural key stands where its first digit would, between the weights of '/' and ':'
// (0x30, 0x3B), by its value: one byte for the count of its digits after the leading zeros (kNumberWeight
// plus the count, up to 8 digits; kLongNumber and putCount beyond), then those digits two to a byte (1 + 10a
// + b), a last odd digit as 1 + d. Numbers of one length compare as their digits do; a longer number is
// larger.
constexpr std::uint8_t kNumberWeight = U'0' + 1;
constexpr std::uint8_t kLongNumber = kNumberWeight + 9;
constexpr std::size_t kShortNumberDigits = 8;

void putNumber(std::string& out, std::string_view digits)
{
    if (digits.size() <= kShortNumberDigits) {
        out += static_cast<char>(kNumberWeight + digits.size());
    } else {
        out += static_cast<char>(kLongNumber);
        putCount(out, digits.size());
    }
    std::size_t i = 0;
    for (; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(1 + 10 * digits[i] + digits[i + 1]);
    if (i < digits.size())
        out += static_cast<char>(1 + digits[i]);
}

inline bool isNumberLead(unsigned char b)
{
    return b >= kNumberWeight && b <= kLongNumber;
}

// The count that putCount wrote at p (advancing it).
std::uint64_t takeCount(const unsigned char*& p, const unsigned char* end)
{
    if (p >= end)
        return 0;
    const unsigned lead = *p++;
    if (lead < 0xF1)
        return lead - 1;
    std::uint64_t n = 0;
    for (int i = 0; i < 5 && p < end; ++i)
        n = (n << 7) | (*p++ & 0x7F);
    return n;
}

// The count of digits of the number that putNumber wrote at p (advancing p to its digits).
std::uint64_t takeNumberLength(const unsigned char*& p, const unsigned char* end)
{
    const unsigned lead = *p++;
    return lead < kLongNumber ? lead - kNumberWeight : takeCount(p, end);
}

// The characters that share their simple case folding with others (A and a; K, k and the Kelvin sign), for
// the compact NoCase keys of UTF-8 lines: a character of such a class is told by its rank among them, in
// code point order (which is UTF-8's byte order).
class FoldClasses
{
public:
    static const FoldClasses& get()
    {
        static const FoldClasses classes;
        return classes;
    }

    struct Member
    {
        std::uint8_t rank;
        std::uint8_t width; // bits for the rank
    };

    // nullptr for a character that is alone in its class.
    const Member* member(char32_t c) const
    {
        if (c < 0x80)
            return ascii_[c].width ? &ascii_[c] : nullptr;
        if (c >= 0x110000 || !(inClass_[c >> 6] >> (c & 63) & 1))
            return nullptr;
        const auto it = members_.find(c);
        return it == members_.end() ? nullptr : &it->second;
    }
    // The members of the class of a folded character, in rank order; nullptr when it is alone.
    const std::vector<char32_t>* classOf(char32_t folded) const
    {
        if (folded < 0x80)
            return asciiClasses_[folded];
        if (folded >= 0x110000 || !(inClass_[folded >> 6] >> (folded & 63) & 1))
            return nullptr;
        const auto it = classes_.find(folded);
        return it == classes_.end() ? nullptr : &it->second;
    }

private:
    FoldClasses() : inClass_(0x110000 / 64)
    {
        for (UChar32 c = 0; c < 0x110000; ++c) {
            if (U_IS_SURROGATE(c))
                continue;
            const auto f = static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
            if (f != static_cast<char32_t>(c)) {
                auto& members = classes_[f];
                if (members.empty())
                    members.push_back(f);
                members.push_back(static_cast<char32_t>(c));
            }
        }
        for (auto& [f, members] : classes_) {
            std::sort(members.begin(), members.end());
            std::uint8_t width = 0;
            while ((std::size_t{1} << width) < members.size())
                ++width;
            for (std::size_t i = 0; i < members.size(); ++i) {
                const char32_t c = members[i];
                members_[c] = Member{static_cast<std::uint8_t>(i), width};
                inClass_[c >> 6] |= std::uint64_t{1} << (c & 63);
                if (c < 0x80)
                    ascii_[c] = members_[c];
            }
            if (f < 0x80)
                asciiClasses_[f] = &members;
        }
    }

    std::vector<std::uint64_t> inClass_;
    std::array<Member, 128> ascii_{};
    std::array<const std::vector<char32_t>*, 128> asciiClasses_{};
    std::unordered_map<char32_t, Member> members_;
    std::unordered_map<char32_t, std::vector<char32_t>> classes_;
};

// Appends bits to a string, most significant first.
class BitWriter
{
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    // width up to 32.
    void put(std::uint32_t value, unsigned width)
    {
        acc_ = (acc_ << width) | value;
        bits_ += width;
        written_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_ += static_cast<char>((acc_ >> bits_) & 0xFF);
        }
    }
    void finish()
    {
        if (bits_ > 0)
            out_ += static_cast<char>((acc_ << (8 - bits_)) & 0xFF);
        bits_ = 0;
    }
    // The bits put so far.
    std::size_t written() const { return written_; }

private:
    std::string& out_;
    std::uint64_t acc_ = 0;
    unsigned bits_ = 0;
    std::size_t written_ = 0;
};

class BitReader
{
public:
    explicit BitReader(std::string_view in, std::size_t at = 0) : in_(in), at_(at) {}
    unsigned get(unsigned width)
    {
        unsigned value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const std::size_t byte = at_ >> 3;
            const unsigned bit =
                byte < in_.size() ? (static_cast<unsigned char>(in_[byte]) >> (7 - (at_ & 7))) & 1 : 0;
            value = (value << 1) | bit;
            ++at_;
        }
        return value;
    }
    // A count written as that many one bits and a zero.
    std::uint64_t getUnary()
    {
        std::uint64_t n = 0;
        while (at_ < 8 * in_.size() && get(1))
            ++n;
        return n;
    }
    std::size_t position() const { return at_; }

private:
    std::string_view in_;
    std::size_t at_ = 0;
};

// The weight that putWeight wrote at p (advancing it), or 0 at the key's zero byte.
std::uint32_t takeWeight(const unsigned char*& p, const unsigned char* end)
{
    const unsigned lead = *p++;
    int more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t w = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
    for (; more > 0 && p < end; --more)
        w = (w << 6) | (*p++ & 0x3F);
    return w;
}

constexpr char kCompactTail = '\x01';
constexpr char kLineTail = '\x02';

struct Collator
{
    UCollator* coll = nullptr;
    ~Collator()
    {
        if (coll)
            ucol_close(coll);
    }
};

// Appends the character of weight w in a folded key (P): an undecodable byte as it was, a character as the
// one of its fold class whose rank the next bits give.
void putFoldedChar(std::string& out, std::uint32_t w, BitReader& bits)
{
    if (w >= kUndecodableWeight) {
        out += static_cast<char>(w - kUndecodableWeight);
        return;
    }
    const char32_t folded = w - 1;
    const FoldClasses& classes = FoldClasses::get();
    char32_t c = folded;
    if (const std::vector<char32_t>* members = classes.classOf(folded)) {
        const FoldClasses::Member* m = classes.member(folded);
        const unsigned rank = bits.get(m ? m->width : 0);
        if (rank < members->size())
            c = (*members)[rank];
    }
    utf8::append(out, c);
}

// Rebuilds a UTF-8 line from the P and the bits of its Natural key.
std::string_view naturalLine(std::string_view folded, std::string_view tail, std::string& scratch)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(folded.data());
    const auto* end = begin + folded.size();
    // The forms follow the leading zeros of every number.
    BitReader zeroBits(tail);
    for (const auto* p = begin; p < end;) {
        if (isNumberLead(*p)) {
            const std::uint64_t length = takeNumberLength(p, end);
            p += std::min<std::uint64_t>((length + 1) / 2, static_cast<std::uint64_t>(end - p));
            zeroBits.getUnary();
        } else {
            takeWeight(p, end);
        }
    }
    BitReader formBits(tail, zeroBits.position());
    zeroBits = BitReader(tail);
    scratch.clear();
    auto putDigit = [&](int d) {
        if (formBits.get(1))
            utf8::append(scratch, 0xFF10 + static_cast<char32_t>(d));
        else
            scratch += static_cast<char>('0' + d);
    };
    for (const auto* p = begin; p < end;) {
        if (isNumberLead(*p)) {
            const std::uint64_t length = takeNumberLength(p, end);
            for (std::uint64_t z = zeroBits.getUnary(); z > 0; --z)
                putDigit(0);
            for (std::uint64_t i = 0; i < length && p < end; i += 2) {
                const int pair = *p++ - 1;
                if (i + 1 < length) {
                    putDigit(pair / 10);
                    putDigit(pair % 10);
                } else {
                    putDigit(pair);
                }
            }
            continue;
        }
        putFoldedChar(scratch, takeWeight(p, end), formBits);
    }
    return scratch;
}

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
                    i = start + 1;
                    f(TextCodec::kUndecodable + p[start]);
                } else {
                    f(static_cast<char32_t>(c));
                }
                continue;
            }
            std::size_t length = 1;
            const char32_t c = codec.decodeChar(s.substr(static_cast<std::size_t>(i)), length);
            charBytes = s.substr(static_cast<std::size_t>(i), length);
            f(c);
            i += static_cast<std::int32_t>(length);
        }
    }

    // The weight of c, which forEachChar gave last, in P: its folded code point in UTF-8, elsewhere the
    // bytes of its folding in the encoding (its own bytes when the encoding cannot hold the folding).
    void putFolded(std::string& out, char32_t c) const
    {
        if (utf8 || c < 0x80) {
            putWeight(out, foldedWeight(c));
            return;
        }
        if (c >= TextCodec::kUndecodable) {
            putWeight(out, kForeignByteWeight + static_cast<std::uint32_t>(c - TextCodec::kUndecodable));
            return;
        }
        std::string_view bytes = charBytes;
        const auto f = static_cast<UChar32>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        if (f != static_cast<UChar32>(c)) {
            char u8[4];
            std::int32_t n = 0;
            U8_APPEND_UNSAFE(u8, n, f);
            bool lossless = true;
            folded = codec.fromUtf8(std::string_view(u8, static_cast<std::size_t>(n)), &lossless);
            if (lossless && !folded.empty())
                bytes = folded;
        }
        for (const char b : bytes)
            putWeight(out, kByteWeight + static_cast<unsigned char>(b));
    }

    void noCase(std::string_view line, std::string& out) const
    {
        forEachChar(line, [this, &out](char32_t c) { putFolded(out, c); });
    }

    // P 00 01 T for UTF-8 lines, P 00 02 line for others.
    void noCaseKey(std::string_view line, std::string& out) const
    {
        noCase(line, out);
        out += '\0';
        if (!utf8) {
            out += kLineTail;
            out += line;
            return;
        }
        out += kCompactTail;
        const FoldClasses& classes = FoldClasses::get();
        BitWriter bits(out);
        forEachChar(line, [&](char32_t c) {
            if (c >= TextCodec::kUndecodable)
                return;
            if (const FoldClasses::Member* m = classes.member(c))
                bits.put(m->rank, m->width);
        });
        bits.finish();
    }

    // P 00 01 bits for UTF-8 lines: each number's leading zeros in unary, then for each character, in line
    // order, what P leaves out: a letter's rank in its fold class (as in NoCase), a digit's form (0 ASCII,
    // 1 full-width). Lines equal in P and in their zeros have the same characters at the same places, so the
    // first bit that differs is the first character that differs, and the bits compare as the lines' bytes
    // do. Other encodings: P 00 02 Z 00 line, Z each number's leading zeros by putCount.
    void natural(std::string_view line, std::string& out)
    {
        zeros.clear();
        digits.clear();
        forms.clear();
        const FoldClasses& classes = FoldClasses::get();
        BitWriter formBits(forms);
        bool inNumber = false;
        std::uint64_t leading = 0;
        auto endNumber = [&] {
            putNumber(out, digits);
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
                putFolded(out, c);
                if (utf8 && c < TextCodec::kUndecodable) {
                    if (const FoldClasses::Member* m = classes.member(c))
                        formBits.put(m->rank, m->width);
                }
                return;
            }
            inNumber = true;
            if (utf8)
                formBits.put(c < 0x80 ? 0 : 1, 1);
            if (d == 0 && digits.empty())
                ++leading;
            else
                digits += static_cast<char>(d);
        });
        if (inNumber)
            endNumber();
        out += '\0';
        if (!utf8) {
            out += kLineTail;
            for (const std::uint64_t z : zeros)
                putCount(out, z);
            out += '\0';
            out += line;
            return;
        }
        out += kCompactTail;
        const std::size_t formCount = formBits.written();
        formBits.finish();
        BitWriter bits(out);
        for (std::uint64_t z : zeros) {
            for (; z >= 31; z -= 31)
                bits.put(0x7FFFFFFF, 31);
            bits.put(((std::uint32_t{1} << z) - 1) << 1, static_cast<unsigned>(z) + 1);
        }
        std::size_t i = 0;
        for (; 8 * (i + 1) <= formCount; ++i)
            bits.put(static_cast<unsigned char>(forms[i]), 8);
        if (const unsigned rest = static_cast<unsigned>(formCount - 8 * i))
            bits.put(static_cast<unsigned char>(forms[i]) >> (8 - rest), rest);
        bits.finish();
    }

    UCollator* collator(SortOrder order)
    {
        Collator& c = order == SortOrder::Pinyin ? pinyin : stroke;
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
    // trimBlanks: a space, a TAB and a full-width space in this encoding, those it can hold.
    std::vector<std::string> blanks;
    bool blanksMade = false;
    bool utf8;
    // The bytes of the character forEachChar gave last, outside UTF-8.
    mutable std::string_view charBytes;
    mutable std::string folded;
    std::vector<std::uint64_t> zeros;
    std::string digits;
    std::string forms;
    std::vector<UChar> units;
    Collator pinyin;
    Collator stroke;
};

SortKeys::SortKeys(std::string_view encoding) : state_(std::make_unique<State>(encoding)) {}

SortKeys::~SortKeys() = default;

void SortKeys::key(SortOrder order, std::string_view line, std::string& out)
{
    out.clear();
    switch (order) {
    case SortOrder::Bytes:
        out.assign(line);
        return;
    case SortOrder::NoCase:
        state_->noCaseKey(line, out);
        return;
    case SortOrder::Natural:
        state_->natural(line, out);
        return;
    case SortOrder::Pinyin:
    case SortOrder::Stroke:
        state_->collated(order, line, out);
        break;
    case SortOrder::Length: {
        const std::uint64_t chars = state_->codec.countChars(line);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((chars >> shift) & 0xFF);
        break;
    }
    }
    out += line;
}

std::string SortKeys::key(SortOrder order, std::string_view line)
{
    std::string out;
    key(order, line, out);
    return out;
}

std::string_view SortKeys::lineOfKey(SortOrder order, std::string_view key, std::string& scratch)
{
    if (order == SortOrder::Bytes)
        return key;
    if (order == SortOrder::Length)
        return key.size() < 8 ? std::string_view() : key.substr(8);
    std::size_t at = key.find('\0');
    if (order == SortOrder::NoCase) {
        if (at == std::string_view::npos || at + 1 >= key.size())
            return {};
        if (key[at + 1] != kCompactTail)
            return key.substr(at + 2);
        // Rebuild the UTF-8 line from the folded characters and the ranks.
        scratch.clear();
        BitReader bits(key.substr(at + 2));
        const auto* p = reinterpret_cast<const unsigned char*>(key.data());
        const auto* end = p + at;
        while (p < end)
            putFoldedChar(scratch, takeWeight(p, end), bits);
        return scratch;
    }
    if (order == SortOrder::Natural) {
        if (at == std::string_view::npos || at + 1 >= key.size())
            return {};
        if (key[at + 1] != kCompactTail) {
            const std::size_t line = key.find('\0', at + 2);
            return line == std::string_view::npos ? std::string_view() : key.substr(line + 1);
        }
        return naturalLine(key.substr(0, at), key.substr(at + 2), scratch);
    }
    return at == std::string_view::npos ? std::string_view() : key.substr(at + 1);
}

std::string_view SortKeys::foldedPart(std::string_view noCaseKey)
{
    return noCaseKey.substr(0, noCaseKey.find('\0'));
}

std::string_view SortKeys::trimBlanks(std::string_view line)
{
    State& s = *state_;
    if (!s.blanksMade) {
        for (const char* blank : {" ", "\t", "\u3000"}) {
            bool lossless = true;
            std::string bytes = s.codec.fromUtf8(blank, &lossless);
            if (lossless && !bytes.empty())
                s.blanks.push_back(std::move(bytes));
        }
        s.blanksMade = true;
    }
    const auto blankAt = [&s](std::string_view rest) -> std::size_t {
        for (const std::string& b : s.blanks) {
            if (rest.substr(0, b.size()) == b)
                return b.size();
        }
        return 0;
    };
    while (const std::size_t n = blankAt(line))
        line.remove_prefix(n);
    if (s.utf8) {
        // A UTF-8 character never ends inside another, so the blanks can be taken off the end.
        for (bool more = true; more;) {
            more = false;
            for (const std::string& b : s.blanks) {
                if (line.size() >= b.size() && line.substr(line.size() - b.size()) == b) {
                    line.remove_suffix(b.size());
                    more = true;
                }
            }
        }
        return line;
    }
    // Elsewhere the last character is found by walking from the start.
    std::size_t end = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t blank = blankAt(line.substr(i));
        const std::size_t length =
            blank > 0 ? blank : std::max<std::size_t>(1, s.codec.charLength(line.substr(i)));
        if (blank == 0)
            end = i + length;
        i += length;
    }
    return line.substr(0, std::min(end, line.size()));
}

} // namespace lindquay::linedb
