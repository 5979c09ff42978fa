#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lindquay {

// An encoding that cannot be used, or text that cannot be converted: a matter of what was chosen or typed,
// not a fault of the program. It is a std::invalid_argument, as which callers catch it.
class EncodingError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The character view of a file's bytes in one encoding. Lines stay byte strings everywhere; this class only
// says where characters begin and end, and converts for display, case folding and file names.
// An undecodable byte is one character of its own and is never changed by anything that writes lines.
// Not thread-safe: give each job its own codec.
class TextCodec
{
public:
    // "system" (the locale's code set), "utf-8", "gb18030", or any ASCII-compatible encoding ICU knows.
    // Throws EncodingError for a name that cannot be used.
    explicit TextCodec(std::string_view name = "system");
    ~TextCodec();
    TextCodec(TextCodec&&) noexcept;
    TextCodec& operator=(TextCodec&&) noexcept;

    // The canonical name of the encoding in use.
    const std::string& name() const { return name_; }
    bool isUtf8() const { return utf8_; }

    // Byte length of the character that starts s (s must not be empty); 1 for an undecodable byte.
    std::size_t charLength(std::string_view s) const;
    // Number of characters in s.
    std::size_t countChars(std::string_view s) const;
    // Byte offset just past the first n characters of s, or s.size() when s has fewer.
    std::size_t prefixBytes(std::string_view s, std::size_t n) const;

    // Code point of the character at the start of s and its byte length. An undecodable byte b gives
    // kUndecodable + b, which equals no real code point.
    static constexpr char32_t kUndecodable = 0x110000;
    char32_t decodeChar(std::string_view s, std::size_t& length) const;

    // s as code points, each case-folded (simple folding, one character to one); undecodable bytes as above.
    std::u32string foldCase(std::string_view s) const;

    // s as UTF-8 for showing to a person. Undecodable bytes become U+FFFD: never write this back into a file.
    std::string toUtf8(std::string_view s) const;
    // s as UTF-8 into out, for writing into a file of another encoding; false (out unspecified) when some
    // byte of s does not decode.
    bool toUtf8Exactly(std::string_view s, std::string& out) const;
    // UTF-8 text typed by a person, in this encoding. Sets *lossless to false when some character had to be
    // replaced because the encoding cannot express it.
    std::string fromUtf8(std::string_view utf8, bool* lossless = nullptr) const;

    // The encoding of file names and terminals: the locale's code set.
    static std::string systemEncodingName();
    // The encoding of paths held as text: UTF-8 on Windows, the system's on POSIX (names are its bytes).
    static std::string pathEncodingName();
    // The encoding of text for a person at the terminal: UTF-8 on a Windows console, else the system's.
    static std::string terminalEncodingName();

private:
    struct Converter;
    std::string name_;
    bool utf8_ = false;
    std::unique_ptr<Converter> conv_;
};

// True when every byte of s is below 0x80, so that bytes and characters coincide in every encoding we accept.
bool isAscii(std::string_view s);

// The version of ICU the program runs with, e.g. "72.1".
std::string icuVersion();

} // namespace lindquay
