#include "textio/Utf16.h"

#include "textio/EncodingCheck.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include <unicode/utf8.h>

namespace lindquay {

namespace {

using Byte = unsigned char;

// The three bytes of a surrogate's code point, as valid UTF-8 would write it if it allowed surrogates.
inline char* putSurrogate(unsigned unit, char* o)
{
    o[0] = static_cast<char>(0xE0 | (unit >> 12));
    o[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    o[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return o + 3;
}

inline char* putUnit(unsigned unit, bool bigEndian, char* o)
{
    if (bigEndian) {
        o[0] = static_cast<char>(unit >> 8);
        o[1] = static_cast<char>(unit & 0xFF);
    } else {
        o[0] = static_cast<char>(unit & 0xFF);
        o[1] = static_cast<char>(unit >> 8);
    }
    return o + 2;
}

#ifdef __SSE2__
inline __m128i swapBytes(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

// Where a piece of UTF-8 may be cut so that no character is split: before the last character when it is
// incomplete, else at the end.
std::size_t wholeCharsEnd(const Byte* p, std::size_t n)
{
    std::size_t i = n;
    std::size_t conts = 0;
    while (i > 0 && conts < 3 && (p[i - 1] & 0xC0) == 0x80) {
        --i;
        ++conts;
    }
    if (i > 0 && p[i - 1] >= 0xC0) {
        const std::size_t length = p[i - 1] >= 0xF0 ? 4 : p[i - 1] >= 0xE0 ? 3 : 2;
        if (conts + 1 < length)
            return i - 1;
    }
    return n;
}

std::size_t charLengthOfLead(Byte lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

#ifdef __x86_64__
#define LQ_SSE41 __attribute__((target("sse4.1")))

bool haveSse41()
{
    static const bool have = __builtin_cpu_supports("sse4.1") != 0;
    return have;
}

struct Shuffle
{
    alignas(16) Byte mask[16];
    Byte length; // output bytes (decoding) or input bytes (encoding)
    Byte count;  // characters (encoding)
};

// Decoding: four units in 32-bit lanes, each holding its UTF-8 bytes from the lowest up. The index holds a
// bit per lane for "two bytes or more" (bits 0..3) and for "three bytes" (bits 4..7).
const Shuffle* decodeShuffles()
{
    static const auto table = [] {
        auto t = std::make_unique<Shuffle[]>(256);
        for (unsigned index = 0; index < 256; ++index) {
            Shuffle& s = t[index];
            std::fill(std::begin(s.mask), std::end(s.mask), 0x80);
            Byte out = 0;
            for (unsigned lane = 0; lane < 4; ++lane) {
                const unsigned length = 1 + ((index >> lane) & 1) + ((index >> (lane + 4)) & 1);
                for (unsigned j = 0; j < length; ++j)
                    s.mask[out++] = static_cast<Byte>(4 * lane + j);
            }
            s.length = out;
        }
        return t;
    }();
    return table.get();
}

// Encoding: the first up to four characters of 1 to 3 bytes in twelve bytes of valid UTF-8, found from the
// bits that mark each character's last byte. Each goes into a 32-bit lane, last byte lowest, so that one
// formula gives every length's code point.
const Shuffle* encodeShuffles()
{
    static const auto table = [] {
        auto t = std::make_unique<Shuffle[]>(4096);
        for (unsigned ends = 0; ends < 4096; ++ends) {
            Shuffle& s = t[ends];
            std::fill(std::begin(s.mask), std::end(s.mask), 0x80);
            unsigned start = 0;
            Byte count = 0;
            for (unsigned bit = 0; bit < 12 && count < 4; ++bit) {
                if (!((ends >> bit) & 1))
                    continue;
                const unsigned length = bit - start + 1;
                if (length > 3)
                    break;
                for (unsigned j = 0; j < length; ++j)
                    s.mask[4 * count + j] = static_cast<Byte>(bit - j);
                ++count;
                start = bit + 1;
            }
            s.length = static_cast<Byte>(start);
            s.count = count;
        }
        return t;
    }();
    return table.get();
}

LQ_SSE41 inline char* decodeFourUnits(__m128i u, const Shuffle* shuffles, char* o)
{
    const __m128i low6 = _mm_and_si128(u, _mm_set1_epi32(0x3F));
    const __m128i mid6 = _mm_and_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0x3F));
    const __m128i cont = _mm_set1_epi32(0x80);
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xC0), _mm_srli_epi32(u, 6)),
                                     _mm_slli_epi32(_mm_or_si128(cont, low6), 8));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xE0), _mm_srli_epi32(u, 12)),
                                       _mm_or_si128(_mm_slli_epi32(_mm_or_si128(cont, mid6), 8),
                                                    _mm_slli_epi32(_mm_or_si128(cont, low6), 16)));
    const __m128i m1 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
    const __m128i m2 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
    const __m128i lanes = _mm_blendv_epi8(_mm_blendv_epi8(u, two, m1), three, m2);
    const unsigned index = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m1)) |
                                                 (_mm_movemask_ps(_mm_castsi128_ps(m2)) << 4));
    const Shuffle& s = shuffles[index];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                     _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(s.mask))));
    return o + s.length;
}

#define LQ_AVX2 __attribute__((target("avx2")))

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

// decodeFourUnits for two groups of four units at once, one in each half of the register.
LQ_AVX2 inline char* decodeEightUnits(__m256i u, const Shuffle* shuffles, char* o)
{
    const __m256i low6 = _mm256_and_si256(u, _mm256_set1_epi32(0x3F));
    const __m256i mid6 = _mm256_and_si256(_mm256_srli_epi32(u, 6), _mm256_set1_epi32(0x3F));
    const __m256i cont = _mm256_set1_epi32(0x80);
    const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xC0), _mm256_srli_epi32(u, 6)),
                                        _mm256_slli_epi32(_mm256_or_si256(cont, low6), 8));
    const __m256i three =
        _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xE0), _mm256_srli_epi32(u, 12)),
                        _mm256_or_si256(_mm256_slli_epi32(_mm256_or_si256(cont, mid6), 8),
                                        _mm256_slli_epi32(_mm256_or_si256(cont, low6), 16)));
    const __m256i m1 = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7F));
    const __m256i m2 = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7FF));
    const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(u, two, m1), three, m2);
    const auto b1 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m1)));
    const auto b2 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m2)));
    const Shuffle& lo = shuffles[(b1 & 0xF) | (b2 & 0xF) << 4];
    const Shuffle& hi = shuffles[(b1 >> 4) | (b2 >> 4) << 4];
    const __m256i mask = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo.mask))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(hi.mask)), 1);
    const __m256i bytes = _mm256_shuffle_epi8(lanes, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
    o += lo.length;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(bytes, 1));
    return o + hi.length;
}

// decodeBlocks sixteen units at a time.
LQ_AVX2 std::size_t decodeBlocksAvx2(const Byte* p, std::size_t i, std::size_t n, bool bigEndian, char*& out)
{
    const Shuffle* shuffles = decodeShuffles();
    char* o = out;
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                          4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    for (; i + 32 <= n; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        if (bigEndian)
            v = _mm256_shuffle_epi8(v, swap);
        if (_mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80)))) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
            o += 16;
            continue;
        }
        const __m256i surrogate =
            _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))),
                               _mm256_set1_epi16(static_cast<short>(0xD800)));
        if (!_mm256_testz_si256(surrogate, surrogate))
            break;
        o = decodeEightUnits(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), shuffles, o);
        o = decodeEightUnits(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), shuffles, o);
    }
    out = o;
    return i;
}

#undef LQ_AVX2

// Eight units at a time while they hold no surrogate; returns where it stopped.
LQ_SSE41 std::size_t decodeBlocks(const Byte* p, std::size_t i, std::size_t n, bool bigEndian, char*& out)
{
    const Shuffle* shuffles = decodeShuffles();
    char* o = out;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (bigEndian)
            v = swapBytes(v);
        // Runs of ASCII 16 units at a time; the test is rarely half true, so it is rarely mispredicted.
        if (i + 32 <= n) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if (bigEndian)
                w = swapBytes(w);
            if (_mm_testz_si128(_mm_or_si128(v, w), _mm_set1_epi16(static_cast<short>(0xFF80)))) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, w));
                o += 16;
                i += 16;
                continue;
            }
        }
        const __m128i surrogate =
            _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                            _mm_set1_epi16(static_cast<short>(0xD800)));
        if (!_mm_testz_si128(surrogate, surrogate))
            break;
        o = decodeFourUnits(_mm_cvtepu16_epi32(v), shuffles, o);
        o = decodeFourUnits(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)), shuffles, o);
    }
    out = o;
    return i;
}

// Bit k: byte k of v is a continuation byte.
LQ_SSE41 inline std::uint64_t continuations(__m128i v)
{
    const __m128i top2 = _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(top2, _mm_set1_epi8(static_cast<char>(0x80)))));
}

inline std::uint64_t clearLowest(std::uint64_t bits, int n)
{
    for (int k = 0; k < n; ++k)
        bits &= bits - 1;
    return bits;
}

// The four characters at p that s describes, as units at o.
LQ_SSE41 inline void putFour(const Byte* p, const Shuffle& s, bool bigEndian, char* o)
{
    const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(s.mask)));
    const __m128i units =
        _mm_or_si128(_mm_and_si128(lanes, _mm_set1_epi32(0x7F)),
                     _mm_or_si128(_mm_and_si128(_mm_srli_epi32(lanes, 2), _mm_set1_epi32(0x0FC0)),
                                  _mm_and_si128(_mm_srli_epi32(lanes, 4), _mm_set1_epi32(0xF000))));
    __m128i packed = _mm_packus_epi32(units, units);
    if (bigEndian)
        packed = swapBytes(packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
}

// Up to four characters of valid UTF-8 at p, whose character ends are the low bits of ends, into units at o;
// returns the bytes taken (0 at a four-byte character).
LQ_SSE41 inline std::size_t encodeStep(const Byte* p, std::uint64_t ends, const Shuffle* shuffles,
                                       bool bigEndian, char*& o)
{
    const Shuffle& s = shuffles[ends & 0xFFF];
    putFour(p, s, bigEndian, o);
    o += 2 * s.count;
    return s.length;
}

// Valid UTF-8 without four-byte characters; returns where it stopped. The character ends of 48 bytes are
// found at once; three table steps then take up to four characters each. The steps are not branched on (a
// step that finds no character writes nothing that counts), so mixed text costs no mispredicted branches.
LQ_SSE41 std::size_t encodeBlocks(const Byte* p, std::size_t i, std::size_t n, bool bigEndian, char*& out)
{
    const Shuffle* shuffles = encodeShuffles();
    char* o = out;
    const __m128i zero = _mm_setzero_si128();
    const auto load = [p](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    while (i + 48 <= n) {
        const __m128i a = load(i);
        const __m128i b = load(i + 16);
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
            for (const __m128i v : {a, b}) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                 bigEndian ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                                 bigEndian ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero));
                o += 32;
            }
            i += 32;
            continue;
        }
        // Bit k: byte k is the last of its character (known up to byte 46).
        const std::uint64_t ends =
            ~(continuations(a) | continuations(b) << 16 | continuations(load(i + 32)) << 32) >> 1;
        // Where each four characters end comes from clearing the lowest bits, not from the table, so the
        // three steps do not wait for one another. When all three take four characters (no four-byte one
        // among them), that is where they end.
        const std::uint64_t fourth = clearLowest(ends, 3);
        const std::uint64_t eighth = clearLowest(fourth, 4);
        const std::uint64_t twelfth = clearLowest(eighth, 4);
        if (twelfth != 0) {
            const std::size_t p1 = static_cast<std::size_t>(__builtin_ctzll(fourth)) + 1;
            const std::size_t p2 = static_cast<std::size_t>(__builtin_ctzll(eighth)) + 1;
            const Shuffle& s0 = shuffles[ends & 0xFFF];
            const Shuffle& s1 = shuffles[(ends >> p1) & 0xFFF];
            const Shuffle& s2 = shuffles[(ends >> p2) & 0xFFF];
            if ((s0.count & s1.count & s2.count) == 4) {
                putFour(p + i, s0, bigEndian, o);
                putFour(p + i + p1, s1, bigEndian, o + 8);
                putFour(p + i + p2, s2, bigEndian, o + 16);
                o += 24;
                i += static_cast<std::size_t>(__builtin_ctzll(twelfth)) + 1;
                continue;
            }
        }
        std::size_t pos = encodeStep(p + i, ends, shuffles, bigEndian, o);
        pos += encodeStep(p + i + pos, ends >> pos, shuffles, bigEndian, o);
        pos += encodeStep(p + i + pos, ends >> pos, shuffles, bigEndian, o);
        // A four-byte character: the caller takes it one character at a time.
        if (pos == 0)
            break;
        i += pos;
    }
    out = o;
    return i;
}

#undef LQ_SSE41
#endif

} // namespace

std::size_t Utf16Decoder::put(unsigned unit, char* out)
{
    char* o = out;
    if (highSurrogate_ != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            const std::uint32_t c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
            highSurrogate_ = 0;
            o[0] = static_cast<char>(0xF0 | (c >> 18));
            o[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            o[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            o[3] = static_cast<char>(0x80 | (c & 0x3F));
            return 4;
        }
        o = putSurrogate(highSurrogate_, o);
        highSurrogate_ = 0;
        valid_ = false;
    }
    if (unit < 0x80) {
        *o++ = static_cast<char>(unit);
    } else if (unit < 0x800) {
        *o++ = static_cast<char>(0xC0 | (unit >> 6));
        *o++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;
    } else {
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            valid_ = false;
        o = putSurrogate(unit, o); // the same three bytes as any other unit from 0800 on
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Decoder::decode(const char* in, std::size_t n, char* out)
{
    const auto* p = reinterpret_cast<const Byte*>(in);
    char* o = out;
    std::size_t i = 0;
    if (carryByte_ >= 0 && n > 0) {
        const unsigned first = static_cast<unsigned>(carryByte_);
        const unsigned unit = bigEndian_ ? (first << 8 | p[0]) : (static_cast<unsigned>(p[0]) << 8 | first);
        carryByte_ = -1;
        i = 1;
        o += put(unit, o);
    }
    while (i + 2 <= n) {
#ifdef __x86_64__
        if (highSurrogate_ == 0 && haveSse41()) {
            if (haveAvx2())
                i = decodeBlocksAvx2(p, i, n, bigEndian_, o);
            i = decodeBlocks(p, i, n, bigEndian_, o);
            if (i + 2 > n)
                break;
        }
#endif
        // Surrogates, and what is left at the end, one unit at a time.
        const std::size_t stop = std::min(n, i + 16);
        while (i + 2 <= stop) {
            const unsigned unit = bigEndian_ ? (static_cast<unsigned>(p[i]) << 8 | p[i + 1])
                                             : (static_cast<unsigned>(p[i + 1]) << 8 | p[i]);
            i += 2;
            if (unit < 0x80 && highSurrogate_ == 0)
                *o++ = static_cast<char>(unit);
            else
                o += put(unit, o);
        }
    }
    if (i < n)
        carryByte_ = p[i];
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Decoder::finish(char* out)
{
    char* o = out;
    if (highSurrogate_ != 0) {
        o = putSurrogate(highSurrogate_, o);
        highSurrogate_ = 0;
        valid_ = false;
    }
    if (carryByte_ >= 0) {
        trailing_.assign(1, static_cast<char>(carryByte_));
        carryByte_ = -1;
        valid_ = false;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Encoder::encodeWhole(const Byte* p, std::size_t n, char* out)
{
    char* o = out;
    std::size_t i = 0;
#ifdef __x86_64__
    const bool fast = haveSse41() && checkUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
#endif
    while (i < n) {
#ifdef __x86_64__
        if (fast) {
            i = encodeBlocks(p, i, n, bigEndian_, o);
            if (i >= n)
                break;
        }
#endif
        // Four-byte characters, bytes that are no UTF-8, and what is left at the end, one by one.
        const std::size_t stop = std::min(n, i + 16);
        while (i < stop) {
            const Byte b = p[i];
            if (b < 0x80) {
                o = putUnit(b, bigEndian_, o);
                ++i;
                continue;
            }
            if (b == 0xED && i + 2 < n && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF && (p[i + 2] & 0xC0) == 0x80) {
                o = putUnit(0xD000 | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu), bigEndian_, o);
                i += 3;
                continue;
            }
            int32_t k = 0;
            UChar32 c;
            U8_NEXT(p + i, k, static_cast<int32_t>(std::min<std::size_t>(n - i, 4)), c);
            if (c < 0) {
                o = putUnit(0xDC00 + b, bigEndian_, o);
                ++i;
            } else if (c < 0x10000) {
                o = putUnit(static_cast<unsigned>(c), bigEndian_, o);
                i += static_cast<std::size_t>(k);
            } else {
                const auto v = static_cast<unsigned>(c) - 0x10000;
                o = putUnit(0xD800 + (v >> 10), bigEndian_, o);
                o = putUnit(0xDC00 + (v & 0x3FF), bigEndian_, o);
                i += static_cast<std::size_t>(k);
            }
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Encoder::encode(const char* in, std::size_t n, char* out)
{
    const auto* p = reinterpret_cast<const Byte*>(in);
    char* o = out;
    std::size_t i = 0;
    if (!pending_.empty()) {
        const std::size_t length = charLengthOfLead(static_cast<Byte>(pending_[0]));
        while (pending_.size() < length && i < n && (p[i] & 0xC0) == 0x80)
            pending_.push_back(static_cast<char>(p[i++]));
        if (pending_.size() < length && i == n)
            return 0;
        o += encodeWhole(reinterpret_cast<const Byte*>(pending_.data()), pending_.size(), o);
        pending_.clear();
    }
    const std::size_t end = i + wholeCharsEnd(p + i, n - i);
    o += encodeWhole(p + i, end - i, o);
    pending_.assign(in + end, n - end);
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Encoder::finish(char* out)
{
    const std::size_t n = encodeWhole(reinterpret_cast<const Byte*>(pending_.data()), pending_.size(), out);
    pending_.clear();
    return n;
}

} // namespace lindquay
