#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lindquay {

// The first place at or after from where the bytes of needle occur in text, or npos; an empty needle is found
// at from. Built for texts that mostly do not hold the needle: many positions at a time (16 with SSE2, 32
// where the processor has AVX2, chosen at run time) are tested for the needle's first and last byte together,
// and only positions where both agree are compared in full.
std::size_t searchBytes(std::string_view text, std::string_view needle, std::size_t from = 0);

// The same search with ASCII letters of either case taken as equal: needle holds ASCII only, its letters in
// lower case; a letter of text matches its own lower or upper case, every other byte only itself.
std::size_t searchAsciiCaseless(std::string_view text, std::string_view lowerNeedle, std::size_t from = 0);

// A needle prepared once for many searches (which two of its bytes are tested first): searchBytes, or with
// asciiCaseless searchAsciiCaseless (the needle's letters in lower case), without the preparation each time.
class ByteNeedle
{
public:
    ByteNeedle() = default;
    explicit ByteNeedle(std::string needle, bool asciiCaseless = false);
    std::size_t find(std::string_view text, std::size_t from = 0) const;
    const std::string& bytes() const { return needle_; }

    // The two places tested first and the byte each must hold once ORed with its mask.
    struct Probe
    {
        std::size_t first = 0;
        std::size_t second = 0;
        char firstByte = 0;
        char secondByte = 0;
        char firstMask = 0;
        char secondMask = 0;
    };

private:
    std::string needle_;
    bool caseless_ = false;
    Probe probe_;
};

// How many bytes of text are byte (a count of line ends, over many bytes at a time).
std::size_t countByte(std::string_view text, char byte);

// The last place of byte in text, or npos.
std::size_t findLastByte(std::string_view text, char byte);

// Whole lines at the start of a text: how many, and the bytes they take, terminators included.
struct LineRun
{
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

// The longest run of whole lines at the start of text, at most maxLines of them in at most maxBytes bytes, of
// which each ends with CR LF when crlf, else with an LF that no CR comes before: a line ended otherwise ends
// the run before it. Reads 64 bytes at a time (SSE2 or AVX2 where the processor has it).
LineRun wholeLines(std::string_view text, bool crlf, std::size_t maxLines, std::size_t maxBytes);

} // namespace lindquay
