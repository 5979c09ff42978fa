#include "textio/ByteSearch.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace lindquay {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The positions of a block (at - at + width - 1) whose byte is first and whose byte m - 1 further on is last,
// as bits: one type per instruction set, each with the same shape.
#ifdef __SSE2__
struct Sse2Block
{
    static constexpr std::size_t kWidth = 16;
    static unsigned candidates(const char* at, std::size_t m, char first, char last)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m - 1));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(first)), _mm_cmpeq_epi8(b, _mm_set1_epi8(last)))));
    }
};
#endif

#ifdef __x86_64__
struct Avx2Block
{
    static constexpr std::size_t kWidth = 32;
    __attribute__((target("avx2"))) static unsigned candidates(const char* at, std::size_t m, char first,
                                                               char last)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m - 1));
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(a, _mm256_set1_epi8(first)), _mm256_cmpeq_epi8(b, _mm256_set1_epi8(last)))));
    }
};

// Initialised before main, possibly before the compiler's own processor check has run: ask it to run first.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The first candidate of mask (positions j, j + 1, ... as bits) at which the whole needle occurs.
inline std::size_t verify(const char* p, std::size_t j, unsigned mask, std::string_view needle)
{
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = j + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(p + at + 1, needle.data() + 1, needle.size() - 2) == 0)
            return at;
    }
    return npos;
}

// The block search, written once for every block type: whole blocks from i on, then one block that ends at
// the text's end, without the positions already tested. Needs m >= 2 and n - i >= m - 1 + Block::kWidth.
// Inlined into each caller so that the caller's instruction set applies to the block's code.
template <typename Block>
__attribute__((always_inline)) inline std::size_t scan(const char* p, std::size_t n, std::size_t i,
                                                       std::string_view needle)
{
    const std::size_t m = needle.size();
    const char first = needle.front();
    const char last = needle.back();
    constexpr std::size_t w = Block::kWidth;
    for (; i + m - 1 + w <= n; i += w) {
        if (const unsigned mask = Block::candidates(p + i, m, first, last); mask != 0) {
            if (const std::size_t at = verify(p, i, mask, needle); at != npos)
                return at;
        }
    }
    if (i <= n - m) {
        const std::size_t j = n - m + 1 - w;
        return verify(p, j, Block::candidates(p + j, m, first, last) & (~0u << (i - j)), needle);
    }
    return npos;
}

#ifdef __x86_64__
__attribute__((target("avx2"))) std::size_t scanAvx2(const char* p, std::size_t n, std::size_t i,
                                                     std::string_view needle)
{
    return scan<Avx2Block>(p, n, i, needle);
}
#endif

} // namespace

std::size_t searchBytes(std::string_view text, std::string_view needle, std::size_t from)
{
    const std::size_t m = needle.size();
    const std::size_t n = text.size();
    if (n < m || from > n - m)
        return npos;
    if (m == 0)
        return from;
    const char* p = text.data();
    if (m == 1) {
        const void* hit = std::memchr(p + from, needle[0], n - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : npos;
    }
#ifdef __x86_64__
    if (kHaveAvx2 && n - from >= m - 1 + Avx2Block::kWidth)
        return scanAvx2(p, n, from, needle);
#endif
#ifdef __SSE2__
    if (n - from >= m - 1 + Sse2Block::kWidth)
        return scan<Sse2Block>(p, n, from, needle);
#endif
    const char first = needle.front();
    const char last = needle.back();
    for (std::size_t i = from; i + m <= n; ++i) {
        if (p[i] == first && p[i + m - 1] == last && std::memcmp(p + i + 1, needle.data() + 1, m - 2) == 0)
            return i;
    }
    return npos;
}

} // namespace lindquay
