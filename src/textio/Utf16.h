#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lindquay {

// UTF-16 bytes to the UTF-8 that the commands see, piece by piece. Nothing is lost: an unpaired surrogate
// becomes the three bytes of its code point (ED A0 80 .. ED BF BF, which valid UTF-8 never holds), and
// Utf16Encoder turns them back into the same unit. A byte left over at the end of an odd-sized file is not
// part of the text; trailing() holds it.
class Utf16Decoder
{
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    // The most UTF-8 bytes that decode() makes of n bytes.
    static constexpr std::size_t maxOutput(std::size_t n) { return n / 2 * 3 + 32; }

    // Decodes in[0, n) into out (room for maxOutput(n)) and returns the bytes written. A unit cut at the end,
    // or a high surrogate whose partner may follow, waits for the next piece.
    std::size_t decode(const char* in, std::size_t n, char* out);
    // At the end of the bytes: what still waits (at most maxOutput(0) bytes).
    std::size_t finish(char* out);

    // False once an unpaired surrogate or an odd byte has been seen.
    bool valid() const { return valid_; }
    std::string_view trailing() const { return trailing_; }

private:
    std::size_t put(unsigned unit, char* out);

    bool bigEndian_;
    bool valid_ = true;
    int carryByte_ = -1;         // the first byte of a cut unit
    unsigned highSurrogate_ = 0; // a high surrogate waiting for its low one
    std::string trailing_;
};

// The UTF-8 that the commands see back to UTF-16 bytes. The three-byte forms of surrogates become those units
// again. Bytes that are no UTF-8 at all, which nothing read from a UTF-16 file contains, become the units
// DC80 .. DCFF (the byte plus DC00), as the common "surrogate escape" does.
class Utf16Encoder
{
public:
    explicit Utf16Encoder(bool bigEndian) : bigEndian_(bigEndian) {}

    static constexpr std::size_t maxOutput(std::size_t n) { return 2 * n + 32; }

    // Encodes in[0, n) into out (room for maxOutput(n)); a character cut at the end waits for the next piece.
    std::size_t encode(const char* in, std::size_t n, char* out);
    std::size_t finish(char* out);

private:
    std::size_t encodeWhole(const unsigned char* p, std::size_t n, char* out);

    bool bigEndian_;
    std::string pending_;
};

} // namespace lindquay
