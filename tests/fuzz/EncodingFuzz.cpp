// Holds the fast encoding checks to the converter's verdict and the UTF-16 decoder and encoder to a
// byte-exact round trip, on arbitrary bytes fed in pieces whose size the first byte picks.
#include "textio/EncodingCheck.h"
#include "textio/TextCodec.h"
#include "textio/Utf16.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

namespace {

// Aborts because a fuzzer recognises a failing input by the crash; unlike assert, this also works
// in builds with NDEBUG.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "EncodingFuzz: %s\n", what);
        std::abort();
    }
}

// U8_NEXT moves i past one sequence and sets c negative if it is ill-formed, a sequence cut off by
// the end included. Empty input counts as valid.
bool icuUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

bool icuGb18030(std::string_view s)
{
    static UConverter* conv = [] {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open("GB18030", &err);
        // By default the converter replaces bad bytes and reports success; stopping instead turns
        // them into an error that the result can show.
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        return c;
    }();
    ucnv_reset(conv);
    // Two units per byte and four spare, so 4 bytes get 12. A buffer that is too small would set
    // an error too, and valid input would look invalid.
    std::vector<UChar> out(s.size() * 2 + 4);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), s.data(),
                  static_cast<int32_t>(s.size()), &err);
    return U_SUCCESS(err);
}

// A piece of 0 would loop forever. substr shortens the last piece by itself, and finish() gives
// the verdict on a character left incomplete at the end.
bool fed(lindquay::EncodingCheck& c, std::string_view s, std::size_t piece)
{
    for (std::size_t i = 0; i < s.size(); i += piece)
        c.feed(s.substr(i, piece));
    return c.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Gives 1 to 67: a first byte of 0 gives 1, 66 gives 67, and 67 gives 1 again. Small pieces
    // split characters between two calls.
    const std::size_t piece = 1 + data[0] % 67;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    check(lindquay::checkUtf8(bytes) == icuUtf8(bytes), "checkUtf8 disagrees with ICU");
    auto utf8 = lindquay::EncodingCheck::forUtf8();
    check(fed(*utf8, bytes, piece) == icuUtf8(bytes), "the UTF-8 check in pieces disagrees with ICU");
    static const lindquay::TextCodec gb("GB18030");
    auto gbCheck = lindquay::EncodingCheck::forCodec(gb);
    check(fed(*gbCheck, bytes, piece) == icuGb18030(bytes), "the GB18030 check disagrees with ICU");

    // Arbitrary bytes include unpaired surrogates, so these too have to survive the way there and
    // back in both byte orders.
    for (const bool bigEndian : {false, true}) {
        lindquay::Utf16Decoder decoder(bigEndian);
        std::string inner;
        for (std::size_t i = 0; i < bytes.size(); i += piece) {
            const std::size_t n = std::min(piece, bytes.size() - i);
            // The buffer gets the largest size the decoder may need for n bytes, then shrinks to
            // what was written.
            std::string part(lindquay::Utf16Decoder::maxOutput(n), '\0');
            part.resize(decoder.decode(bytes.data() + i, n, part.data()));
            inner += part;
        }
        // Collects what the decoder still held back after the last piece; maxOutput(0) is the room
        // for that.
        std::string rest(lindquay::Utf16Decoder::maxOutput(0), '\0');
        rest.resize(decoder.finish(rest.data()));
        inner += rest;
        check(decoder.trailing().size() == bytes.size() % 2, "the odd byte is not left over");

        lindquay::Utf16Encoder encoder(bigEndian);
        std::string back;
        // The pieces now count bytes of the decoded text, so the cuts fall in other places than
        // they did while decoding.
        for (std::size_t i = 0; i < inner.size(); i += piece) {
            const std::size_t n = std::min(piece, inner.size() - i);
            std::string part(lindquay::Utf16Encoder::maxOutput(n), '\0');
            part.resize(encoder.encode(inner.data() + i, n, part.data()));
            back += part;
        }
        std::string end(lindquay::Utf16Encoder::maxOutput(0), '\0');
        end.resize(encoder.finish(end.data()));
        back += end;
        // A byte without a partner cannot pass through the encoder. With 5 bytes of input the
        // fifth is added here, after the encoder's last output, to complete the comparison.
        back += decoder.trailing();
        check(back == bytes, "UTF-16 does not come back byte for byte");
    }
    return 0;
}
