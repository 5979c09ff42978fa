#include "textio/ByteSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace lindquay {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// How often a byte turns up in the mixed Chinese and ASCII text the program mostly sees, roughly, from 0
// (hardly ever) up: the search tests the needle's two least common bytes first, so that few places pass that
// test only to fail the full comparison.
constexpr unsigned char kCommon[256] = {
#define ROW(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    // Control characters, TAB a little more common.
    5,
    5,
    5,
    5,
    5,
    5,
    5,
    5,
    5,
    60,
    5,
    5,
    5,
    5,
    5,
    5,
    ROW(5),
    // ' ' and punctuation, digits
    250,
    60,
    70,
    40,
    40,
    40,
    40,
    60,
    80,
    80,
    40,
    40,
    110,
    110,
    120,
    100, //
    150,
    140,
    130,
    120,
    120,
    120,
    120,
    120,
    120,
    120,
    110,
    70,
    60,
    100,
    60,
    40,
    // Upper case, [ \ ] ^ _
    40,
    90,
    70,
    80,
    70,
    80,
    60,
    50,
    60,
    90,
    30,
    40,
    70,
    80,
    70,
    60, //
    70,
    20,
    70,
    90,
    90,
    50,
    40,
    50,
    20,
    40,
    20,
    40,
    50,
    40,
    30,
    90,
    // ` and lower case, { | } ~ DEL
    20,
    210,
    150,
    170,
    180,
    240,
    140,
    140,
    190,
    210,
    50,
    90,
    190,
    160,
    210,
    210, //
    150,
    30,
    200,
    200,
    220,
    170,
    110,
    120,
    70,
    140,
    40,
    40,
    40,
    40,
    20,
    5,
    // UTF-8 continuation bytes, the lead bytes of two-byte forms, and of three-byte forms (Chinese), the
    // rest.
    ROW(200),
    ROW(200),
    ROW(200),
    ROW(200),
    ROW(80),
    ROW(80), //
    180,
    130,
    150,
    150,
    220,
    230,
    230,
    230,
    230,
    230,
    120,
    120,
    120,
    150,
    130,
    170,
    ROW(40),
#undef ROW
};

using Probe = ByteNeedle::Probe;

inline char letterMask(char c)
{
    return c >= 'a' && c <= 'z' ? char(0x20) : char(0);
}

// The needle's two least common bytes (first < second when it has two or more); caseless: its letters stand
// for both their cases.
Probe probeFor(std::string_view needle, bool caseless)
{
    const auto common = [&](std::size_t i) {
        const auto b = static_cast<unsigned char>(needle[i]);
        unsigned c = kCommon[b];
        if (caseless && letterMask(needle[i]))
            c += kCommon[b - 0x20];
        return c;
    };
    std::size_t best = 0;
    std::size_t next = needle.size() > 1 ? 1 : 0;
    if (common(next) < common(best))
        std::swap(best, next);
    for (std::size_t i = 2; i < needle.size(); ++i) {
        if (common(i) < common(best)) {
            next = best;
            best = i;
        } else if (common(i) < common(next)) {
            next = i;
        }
    }
    if (next < best)
        std::swap(best, next);
    Probe probe;
    probe.first = best;
    probe.second = next;
    probe.firstByte = needle[best];
    probe.secondByte = needle[next];
    if (caseless) {
        probe.firstMask = letterMask(needle[best]);
        probe.secondMask = letterMask(needle[next]);
    }
    return probe;
}

Probe endsProbe(std::string_view needle, bool caseless)
{
    Probe probe;
    probe.second = needle.size() - 1;
    probe.firstByte = needle.front();
    probe.secondByte = needle.back();
    if (caseless) {
        probe.firstMask = letterMask(needle.front());
        probe.secondMask = letterMask(needle.back());
    }
    return probe;
}

// The positions of a block (at to at + width - 1) at which the probe's two bytes stand where it says, as
// bits; and the positions holding one byte. One type per instruction set, each with the same shape.
#ifdef __SSE2__
struct Sse2Block
{
    static constexpr std::size_t kWidth = 16;
    static unsigned candidates(const char* at, const Probe& probe)
    {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + probe.first)),
                                       _mm_set1_epi8(probe.firstMask));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + probe.second)),
                                       _mm_set1_epi8(probe.secondMask));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(probe.firstByte)),
                                            _mm_cmpeq_epi8(b, _mm_set1_epi8(probe.secondByte)))));
    }
    static unsigned equal(const char* at, char byte)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(byte))));
    }
    // The bytes equal to byte in the next count * kWidth bytes from at; count at most 255.
    static std::size_t count(const char* at, std::size_t count, char byte)
    {
        const __m128i wanted = _mm_set1_epi8(byte);
        __m128i sums = _mm_setzero_si128();
        for (std::size_t k = 0; k < count; ++k, at += kWidth)
            sums = _mm_sub_epi8(
                sums, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), wanted));
        const __m128i wide = _mm_sad_epu8(sums, _mm_setzero_si128());
        return static_cast<std::size_t>(_mm_cvtsi128_si32(wide)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(wide, 8)));
    }
};
#endif

#ifdef __x86_64__
struct Avx2Block
{
    static constexpr std::size_t kWidth = 32;
    __attribute__((target("avx2"))) static unsigned candidates(const char* at, const Probe& probe)
    {
        const __m256i a =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + probe.first)),
                            _mm256_set1_epi8(probe.firstMask));
        const __m256i b =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + probe.second)),
                            _mm256_set1_epi8(probe.secondMask));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(probe.firstByte)),
                                                  _mm256_cmpeq_epi8(b, _mm256_set1_epi8(probe.secondByte)))));
    }
    __attribute__((target("avx2"))) static unsigned equal(const char* at, char byte)
    {
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi8(byte))));
    }
    __attribute__((target("avx2"))) static std::size_t count(const char* at, std::size_t count, char byte)
    {
        const __m256i wanted = _mm256_set1_epi8(byte);
        __m256i sums = _mm256_setzero_si256();
        for (std::size_t k = 0; k < count; ++k, at += kWidth)
            sums = _mm256_sub_epi8(
                sums, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), wanted));
        const __m256i wide = _mm256_sad_epu8(sums, _mm256_setzero_si256());
        return static_cast<std::size_t>(_mm256_extract_epi64(wide, 0) + _mm256_extract_epi64(wide, 1) +
                                        _mm256_extract_epi64(wide, 2) + _mm256_extract_epi64(wide, 3));
    }
};

// Initialised before main, possibly before the compiler's own processor check has run: ask it to run first.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

inline bool equalCaseless(const char* p, std::string_view lower)
{
    for (std::size_t k = 0; k < lower.size(); ++k) {
        if ((p[k] | letterMask(lower[k])) != lower[k])
            return false;
    }
    return true;
}

// The first candidate of mask (positions j, j + 1, ... as bits) at which the whole needle occurs.
template <bool Caseless>
inline std::size_t verify(const char* p, std::size_t j, unsigned mask, std::string_view needle)
{
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = j + static_cast<std::size_t>(__builtin_ctz(mask));
        if (Caseless ? equalCaseless(p + at, needle) : std::memcmp(p + at, needle.data(), needle.size()) == 0)
            return at;
    }
    return npos;
}

// The block search, written once for every block type: whole blocks from i on, then one block that ends at
// the text's end, without the positions already tested. Needs m >= 2 and n - i >= m - 1 + Block::kWidth.
// Inlined into each caller so that the caller's instruction set applies to the block's code.
template <typename Block, bool Caseless>
__attribute__((always_inline)) inline std::size_t scan(const char* p, std::size_t n, std::size_t i,
                                                       std::string_view needle, const Probe& probe)
{
    const std::size_t m = needle.size();
    constexpr std::size_t w = Block::kWidth;
    for (; i + m - 1 + w <= n; i += w) {
        if (const unsigned mask = Block::candidates(p + i, probe); mask != 0) {
            if (const std::size_t at = verify<Caseless>(p, i, mask, needle); at != npos)
                return at;
        }
    }
    if (i <= n - m) {
        const std::size_t j = n - m + 1 - w;
        return verify<Caseless>(p, j, Block::candidates(p + j, probe) & (~0u << (i - j)), needle);
    }
    return npos;
}

template <typename Block>
__attribute__((always_inline)) inline std::size_t countBlocks(const char* p, std::size_t n, char byte)
{
    std::size_t total = 0;
    std::size_t i = 0;
    while (n - i >= Block::kWidth) {
        const std::size_t blocks = std::min<std::size_t>((n - i) / Block::kWidth, 255);
        total += Block::count(p + i, blocks, byte);
        i += blocks * Block::kWidth;
    }
    for (; i < n; ++i)
        total += p[i] == byte ? 1 : 0;
    return total;
}

template <typename Block>
__attribute__((always_inline)) inline std::size_t findLastBlocks(const char* p, std::size_t n, char byte)
{
    std::size_t i = n;
    for (; i >= Block::kWidth; i -= Block::kWidth) {
        if (const unsigned mask = Block::equal(p + i - Block::kWidth, byte); mask != 0)
            return i - Block::kWidth + 31 - static_cast<std::size_t>(__builtin_clz(mask));
    }
    while (i > 0) {
        if (p[--i] == byte)
            return i;
    }
    return npos;
}

#ifdef __x86_64__
__attribute__((target("avx2"))) std::size_t scanAvx2(const char* p, std::size_t n, std::size_t i,
                                                     std::string_view needle, const Probe& probe)
{
    return scan<Avx2Block, false>(p, n, i, needle, probe);
}

__attribute__((target("avx2"))) std::size_t scanCaselessAvx2(const char* p, std::size_t n, std::size_t i,
                                                             std::string_view lower, const Probe& probe)
{
    return scan<Avx2Block, true>(p, n, i, lower, probe);
}

__attribute__((target("avx2"))) std::size_t countAvx2(const char* p, std::size_t n, char byte)
{
    return countBlocks<Avx2Block>(p, n, byte);
}

__attribute__((target("avx2"))) std::size_t findLastAvx2(const char* p, std::size_t n, char byte)
{
    return findLastBlocks<Avx2Block>(p, n, byte);
}
#endif

// The LF and the CR positions of 64 bytes, as bits.
struct LineEndBits
{
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
};

inline LineEndBits scalarBits(const char* at, std::size_t n)
{
    LineEndBits bits;
    for (std::size_t i = 0; i < n; ++i) {
        bits.lf |= std::uint64_t(at[i] == '\n') << i;
        bits.cr |= std::uint64_t(at[i] == '\r') << i;
    }
    return bits;
}

#ifdef __SSE2__
struct Sse2Bits
{
    static LineEndBits of(const char* at)
    {
        LineEndBits bits;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
            const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
            const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
            bits.lf |= std::uint64_t(lf) << (16 * k);
            bits.cr |= std::uint64_t(cr) << (16 * k);
        }
        return bits;
    }
};
#endif

#ifdef __x86_64__
struct Avx2Bits
{
    __attribute__((target("avx2"))) static std::uint64_t mask(__m256i v, char c)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
    }
    __attribute__((target("avx2"))) static LineEndBits of(const char* at)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        return {mask(a, '\n') | mask(b, '\n') << 32, mask(a, '\r') | mask(b, '\r') << 32};
    }
};
#endif

struct ScalarBits
{
    static LineEndBits of(const char* at) { return scalarBits(at, 64); }
};

// The run, written once for every way of reading 64 bytes; inlined into each caller as scan() is. Whole
// blocks go by while every line in them ends as it should and the limit is not reached; the block where
// either happens, or the last bytes, are looked at line end by line end.
template <typename Bits>
__attribute__((always_inline)) inline LineRun runOf(const char* p, std::size_t n, bool crlf,
                                                    std::size_t maxLines)
{
    const std::uint64_t flip = crlf ? ~std::uint64_t{0} : 0; // wrong ends: LF & (CR before ^ flip)
    std::size_t lines = 0;
    std::size_t i = 0;
    std::uint64_t carry = 0; // whether the byte before the block is a CR (never at the run's start)
    std::size_t lastBlock = 0;
    std::uint64_t lastEnds = 0; // the line ends of the last block that had any, at lastBlock
    LineEndBits bits;
    for (; i + 64 <= n; i += 64) {
        bits = Bits::of(p + i);
        const std::uint64_t crBefore = bits.cr << 1 | carry;
        if ((bits.lf & (crBefore ^ flip)) != 0)
            break;
        const auto count = static_cast<std::size_t>(__builtin_popcountll(bits.lf));
        if (lines + count >= maxLines)
            break;
        carry = bits.cr >> 63;
        lines += count;
        if (bits.lf != 0) {
            lastBlock = i;
            lastEnds = bits.lf;
        }
    }
    if (i < n) {
        if (i + 64 > n)
            bits = scalarBits(p + i, n - i);
        std::uint64_t ends = bits.lf;
        const std::uint64_t wrong = ends & ((bits.cr << 1 | carry) ^ flip);
        if (wrong != 0)
            ends &= (wrong & -wrong) - 1;
        const auto count = static_cast<std::size_t>(__builtin_popcountll(ends));
        if (lines + count >= maxLines) {
            for (std::size_t k = maxLines - lines; k > 1; --k)
                ends &= ends - 1;
            return {maxLines, i + static_cast<std::size_t>(__builtin_ctzll(ends)) + 1};
        }
        lines += count;
        if (ends != 0) {
            lastBlock = i;
            lastEnds = ends;
        }
    }
    if (lastEnds == 0)
        return {};
    return {lines, lastBlock + static_cast<std::size_t>(63 - __builtin_clzll(lastEnds)) + 1};
}

#ifdef __x86_64__
__attribute__((target("avx2,popcnt"))) LineRun runAvx2(const char* p, std::size_t n, bool crlf,
                                                       std::size_t maxLines)
{
    return runOf<Avx2Bits>(p, n, crlf, maxLines);
}
#endif

// Both searches, with the needle's probe made already (for a needle of two bytes or more).
template <bool Caseless>
std::size_t search(std::string_view text, std::string_view needle, std::size_t from, const Probe* probe)
{
    const std::size_t m = needle.size();
    const std::size_t n = text.size();
    if (n < m || from > n - m)
        return npos;
    if (m == 0)
        return from;
    const char* p = text.data();
    if (m == 1 && !Caseless) {
        const void* hit = std::memchr(p + from, needle[0], n - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : npos;
    }
#ifdef __SSE2__
    if (n - from >= m - 1 + Sse2Block::kWidth) {
        // A needle searched for once is tested at its first and last byte: choosing costs more than it saves.
        const Probe made = probe ? Probe{} : endsProbe(needle, Caseless);
        const Probe& use = probe ? *probe : made;
#ifdef __x86_64__
        if (kHaveAvx2 && n - from >= m - 1 + Avx2Block::kWidth)
            return Caseless ? scanCaselessAvx2(p, n, from, needle, use) : scanAvx2(p, n, from, needle, use);
#endif
        return scan<Sse2Block, Caseless>(p, n, from, needle, use);
    }
#else
    (void)probe;
#endif
    for (std::size_t i = from; i + m <= n; ++i) {
        if (Caseless ? equalCaseless(p + i, needle) : std::memcmp(p + i, needle.data(), m) == 0)
            return i;
    }
    return npos;
}

} // namespace

std::size_t searchBytes(std::string_view text, std::string_view needle, std::size_t from)
{
    return search<false>(text, needle, from, nullptr);
}

std::size_t searchAsciiCaseless(std::string_view text, std::string_view lowerNeedle, std::size_t from)
{
    return search<true>(text, lowerNeedle, from, nullptr);
}

ByteNeedle::ByteNeedle(std::string needle, bool asciiCaseless)
    : needle_(std::move(needle)), caseless_(asciiCaseless)
{
    if (!needle_.empty())
        probe_ = probeFor(needle_, caseless_);
}

std::size_t ByteNeedle::find(std::string_view text, std::size_t from) const
{
    return caseless_ ? search<true>(text, needle_, from, &probe_)
                     : search<false>(text, needle_, from, &probe_);
}

std::size_t countByte(std::string_view text, char byte)
{
    const char* p = text.data();
    const std::size_t n = text.size();
#ifdef __x86_64__
    if (kHaveAvx2)
        return countAvx2(p, n, byte);
#endif
#ifdef __SSE2__
    return countBlocks<Sse2Block>(p, n, byte);
#else
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += p[i] == byte ? 1 : 0;
    return count;
#endif
}

std::size_t findLastByte(std::string_view text, char byte)
{
    const char* p = text.data();
    const std::size_t n = text.size();
#ifdef __x86_64__
    if (kHaveAvx2)
        return findLastAvx2(p, n, byte);
#endif
#ifdef __SSE2__
    return findLastBlocks<Sse2Block>(p, n, byte);
#else
    for (std::size_t i = n; i > 0;) {
        if (p[--i] == byte)
            return i;
    }
    return npos;
#endif
}

LineRun wholeLines(std::string_view text, bool crlf, std::size_t maxLines, std::size_t maxBytes)
{
    const std::size_t n = std::min(text.size(), maxBytes);
    if (maxLines == 0 || n == 0)
        return {};
#ifdef __x86_64__
    if (kHaveAvx2)
        return runAvx2(text.data(), n, crlf, maxLines);
#endif
#ifdef __SSE2__
    return runOf<Sse2Bits>(text.data(), n, crlf, maxLines);
#else
    return runOf<ScalarBits>(text.data(), n, crlf, maxLines);
#endif
}

} // namespace lindquay
