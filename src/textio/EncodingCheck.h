#pragma once

#include <memory>
#include <string_view>

namespace lindquay {

class TextCodec;

// Whether bytes are valid text in one encoding: every byte part of a character that decodes. The bytes may
// come in pieces of any size; a character cut between two pieces is judged whole.
class EncodingCheck
{
public:
    virtual ~EncodingCheck() = default;

    // The check for codec's encoding: vectorised for UTF-8, a structural loop for GB18030, the converter
    // itself for any other.
    static std::unique_ptr<EncodingCheck> forCodec(const TextCodec& codec);
    static std::unique_ptr<EncodingCheck> forUtf8();

    // Takes the next bytes. Once something invalid has been seen, further bytes are ignored.
    virtual void feed(std::string_view bytes) = 0;
    // True when nothing invalid has been seen so far (a character still incomplete does not count yet).
    virtual bool ok() const = 0;
    // At the end of the bytes: true when they were all valid, none left incomplete.
    virtual bool finish() = 0;
};

// Whether bytes are valid UTF-8 as a whole (no surrogates, nothing above U+10FFFF, no overlong forms). Runs
// at memory speed where the processor has AVX2.
bool checkUtf8(std::string_view bytes);

} // namespace lindquay
