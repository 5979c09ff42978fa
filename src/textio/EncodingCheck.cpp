#include "textio/EncodingCheck.h"

#include "textio/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

namespace lindquay {

namespace {

using Byte = unsigned char;

// How many bytes below 0x80 p starts with.
std::size_t asciiPrefix(const Byte* p, std::size_t n)
{
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

bool utf8Scalar(const Byte* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        i += asciiPrefix(p + i, n - i);
        if (i >= n)
            break;
        const std::size_t rest = std::min<std::size_t>(n - i, 4);
        int32_t k = 0;
        UChar32 c;
        U8_NEXT(p + i, k, static_cast<int32_t>(rest), c);
        if (c < 0)
            return false;
        i += static_cast<std::size_t>(k);
    }
    return true;
}

#ifdef __x86_64__
// The check of Keiser and Lemire ("Validating UTF-8 in less than one instruction per byte", 2021): each byte
// is classified with its predecessor through three 16-entry tables whose bits name the errors a pair can
// show; a byte that must be the second or third continuation is found from the lead two or three bytes
// back.
namespace avx2 {

#define LQ_AVX2 __attribute__((target("avx2")))

constexpr Byte kTooShort = 1 << 0;     // lead byte or ASCII followed by a lead byte
constexpr Byte kTooLong = 1 << 1;      // ASCII followed by a continuation
constexpr Byte kOverlong3 = 1 << 2;    // E0 80..9F
constexpr Byte kTooLarge = 1 << 3;     // F4 90..BF, F5..FF followed by 90..BF
constexpr Byte kSurrogate = 1 << 4;    // ED A0..BF
constexpr Byte kOverlong2 = 1 << 5;    // C0, C1
constexpr Byte kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr Byte kOverlong4 = 1 << 6;    // F0 80..8F
constexpr Byte kTwoConts = 1 << 7;     // a continuation followed by a continuation
constexpr Byte kCarry = kTooShort | kTooLong | kTwoConts;

LQ_AVX2 inline __m256i table(Byte t0, Byte t1, Byte t2, Byte t3, Byte t4, Byte t5, Byte t6, Byte t7, Byte t8,
                             Byte t9, Byte t10, Byte t11, Byte t12, Byte t13, Byte t14, Byte t15)
{
    return _mm256_setr_epi8(
        static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
        static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
        static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
        static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15),
        static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
        static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
        static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
        static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15));
}

LQ_AVX2 inline __m256i highNibbles(__m256i v)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The bytes of input shifted back by n, the gap filled from the end of prev.
template <int n> LQ_AVX2 inline __m256i previous(__m256i input, __m256i prev)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - n);
}

struct State
{
    __m256i error;
    __m256i prevInput;
    __m256i prevIncomplete;
};

LQ_AVX2 inline void checkBlock(State& s, __m256i input)
{
    const __m256i prev1 = previous<1>(input, s.prevInput);
    const __m256i byte1High = _mm256_shuffle_epi8(
        table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
              kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
              kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
        highNibbles(prev1));
    const Byte large = kCarry | kTooLarge | kTooLarge1000;
    const __m256i byte1Low =
        _mm256_shuffle_epi8(table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                  kCarry, kCarry | kTooLarge, large, large, large, large, large, large, large,
                                  large, large | kSurrogate, large, large),
                            _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const Byte cont = kTooLong | kOverlong2 | kTwoConts;
    const __m256i byte2High =
        _mm256_shuffle_epi8(table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                  kTooShort, cont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                  cont | kOverlong3 | kTooLarge, cont | kSurrogate | kTooLarge,
                                  cont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort),
                            highNibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);

    // A byte two after a lead of three or four bytes, or three after a lead of four, must be a continuation;
    // those are exactly the pairs of continuations that are right.
    const __m256i prev2 = previous<2>(input, s.prevInput);
    const __m256i prev3 = previous<3>(input, s.prevInput);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    s.error = _mm256_or_si256(s.error, _mm256_xor_si256(must23, special));
}

// Nonzero where the block ends inside a character: the last byte a lead, the second last a lead of three or
// four bytes, the third last one of four.
LQ_AVX2 inline __m256i incompleteAtEnd(__m256i input)
{
    const __m256i max =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, max);
}

LQ_AVX2 inline void step(State& s, __m256i input)
{
    if (_mm256_movemask_epi8(input) == 0) {
        s.error = _mm256_or_si256(s.error, s.prevIncomplete);
        s.prevIncomplete = _mm256_setzero_si256();
    } else {
        checkBlock(s, input);
        s.prevIncomplete = incompleteAtEnd(input);
    }
    s.prevInput = input;
}

LQ_AVX2 bool check(const Byte* p, std::size_t n)
{
    State s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
            s.error = _mm256_or_si256(s.error, s.prevIncomplete);
            s.prevIncomplete = _mm256_setzero_si256();
            s.prevInput = b;
            continue;
        }
        step(s, a);
        step(s, b);
        // An error anywhere decides; looking further would only cost time.
        if (!_mm256_testz_si256(s.error, s.error))
            return false;
    }
    for (; i < n; i += 32) {
        alignas(32) Byte block[32] = {};
        std::memcpy(block, p + i, std::min<std::size_t>(32, n - i));
        step(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(block)));
    }
    s.error = _mm256_or_si256(s.error, s.prevIncomplete);
    return _mm256_testz_si256(s.error, s.error) != 0;
}

#undef LQ_AVX2

} // namespace avx2

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}
#endif

// The checks that follow characters themselves keep up to three bytes of a character cut at the end of a
// piece and judge it with the next piece.
class PendingCheck : public EncodingCheck
{
public:
    void feed(std::string_view bytes) override
    {
        if (bad_ || bytes.empty())
            return;
        auto p = reinterpret_cast<const Byte*>(bytes.data());
        std::size_t n = bytes.size();
        if (!pending_.empty()) {
            // The cut character needs at most three more bytes.
            const std::size_t more = std::min<std::size_t>(n, 3);
            std::string joined = pending_;
            joined.append(bytes.data(), more);
            const std::size_t done = scan(reinterpret_cast<const Byte*>(joined.data()), joined.size());
            if (bad_)
                return;
            if (done < pending_.size()) {
                // Still incomplete, which only a piece of fewer than three bytes leaves: all of it is in
                // joined.
                pending_ = joined.substr(done);
                return;
            }
            const std::size_t used = done - pending_.size();
            pending_.clear();
            p += used;
            n -= used;
        }
        const std::size_t done = scan(p, n);
        if (!bad_)
            pending_.assign(reinterpret_cast<const char*>(p + done), n - done);
    }
    bool ok() const override { return !bad_; }
    bool finish() override
    {
        if (!pending_.empty())
            bad_ = true;
        pending_.clear();
        return !bad_;
    }

protected:
    // Judges the characters of p[0, n) that are whole and returns how many bytes they take; a character cut
    // at the end is left. Sets bad_ when something is invalid.
    virtual std::size_t scan(const Byte* p, std::size_t n) = 0;
    bool bad_ = false;

private:
    std::string pending_;
};

class Utf8Check : public PendingCheck
{
protected:
    std::size_t scan(const Byte* p, std::size_t n) override
    {
        // Back over the continuation bytes to the start of the last character; leave it when it is cut.
        std::size_t i = n;
        std::size_t conts = 0;
        while (i > 0 && conts < 3 && (p[i - 1] & 0xC0) == 0x80) {
            --i;
            ++conts;
        }
        std::size_t cut = n;
        if (i > 0 && p[i - 1] >= 0xC0) {
            const std::size_t length = p[i - 1] >= 0xF0 ? 4 : p[i - 1] >= 0xE0 ? 3 : 2;
            if (conts + 1 < length)
                cut = i - 1;
        }
        if (!checkUtf8(std::string_view(reinterpret_cast<const char*>(p), cut)))
            bad_ = true;
        return cut;
    }
};

// GB18030 (and so GBK and GB2312): ASCII; two bytes 81..FE with 40..7E or 80..FE; four bytes 81..FE 30..39
// 81..FE 30..39, of which the converter knows which stand for a character.
class Gb18030Check : public PendingCheck
{
public:
    Gb18030Check() : codec_("GB18030") {}

protected:
    std::size_t scan(const Byte* p, std::size_t n) override
    {
        std::size_t i = 0;
        while (i < n) {
            i += asciiPrefix(p + i, n - i);
            if (i >= n)
                break;
            const Byte lead = p[i];
            if (lead == 0x80 || lead == 0xFF) {
                bad_ = true;
                return i;
            }
            if (i + 1 >= n)
                return i;
            const Byte second = p[i + 1];
            if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
                i += 2;
                continue;
            }
            if (second < 0x30 || second > 0x39) {
                bad_ = true;
                return i;
            }
            if (i + 3 >= n)
                return i;
            std::size_t length = 0;
            if (codec_.decodeChar(std::string_view(reinterpret_cast<const char*>(p + i), 4), length) >=
                    TextCodec::kUndecodable ||
                length != 4) {
                bad_ = true;
                return i;
            }
            i += 4;
        }
        return n;
    }

private:
    TextCodec codec_;
};

// Any other encoding, through the converter, which keeps a cut character itself.
class ConverterCheck : public EncodingCheck
{
public:
    explicit ConverterCheck(const std::string& name)
    {
        UErrorCode err = U_ZERO_ERROR;
        conv_ = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err) || !conv_) {
            bad_ = true;
            return;
        }
        err = U_ZERO_ERROR;
        ucnv_setToUCallBack(conv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    ~ConverterCheck() override
    {
        if (conv_)
            ucnv_close(conv_);
    }
    ConverterCheck(const ConverterCheck&) = delete;
    ConverterCheck& operator=(const ConverterCheck&) = delete;

    void feed(std::string_view bytes) override { convert(bytes, false); }
    bool ok() const override { return !bad_; }
    bool finish() override
    {
        convert({}, true);
        return !bad_;
    }

private:
    void convert(std::string_view bytes, bool flush)
    {
        if (bad_)
            return;
        const char* source = bytes.data();
        const char* limit = bytes.data() + bytes.size();
        UChar units[4096];
        for (;;) {
            UErrorCode err = U_ZERO_ERROR;
            UChar* target = units;
            ucnv_toUnicode(conv_, &target, units + 4096, &source, limit, nullptr, flush, &err);
            if (err == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(err))
                bad_ = true;
            return;
        }
    }

    UConverter* conv_ = nullptr;
    bool bad_ = false;
};

} // namespace

bool checkUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const Byte*>(bytes.data());
#ifdef __x86_64__
    if (haveAvx2())
        return avx2::check(p, bytes.size());
#endif
    return utf8Scalar(p, bytes.size());
}

std::unique_ptr<EncodingCheck> EncodingCheck::forUtf8()
{
    return std::make_unique<Utf8Check>();
}

std::unique_ptr<EncodingCheck> EncodingCheck::forCodec(const TextCodec& codec)
{
    if (codec.isUtf8())
        return forUtf8();
    std::string name = codec.name();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "gb18030")
        return std::make_unique<Gb18030Check>();
    return std::make_unique<ConverterCheck>(codec.name());
}

} // namespace lindquay
