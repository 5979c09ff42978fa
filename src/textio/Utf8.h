#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

// UTF-8 one character at a time, over ICU's U8_ macros.
namespace lindquay::utf8 {

// A value that no decoded character has: what decode() gives for bytes that are not UTF-8.
inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// The character that starts s (s must not be empty) and its byte length. When s does not start with a
// well-formed UTF-8 sequence: kInvalid, with length 1.
inline char32_t decode(std::string_view s, std::size_t& length)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(std::min<std::size_t>(s.size(), U8_MAX_LENGTH));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {
        length = 1;
        return kInvalid;
    }
    length = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

// Appends the UTF-8 form of c to out. False, and nothing appended, when c is no Unicode scalar value.
inline bool append(std::string& out, char32_t c)
{
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (error)
        return false;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    return true;
}

// Whether s is well-formed UTF-8 throughout.
inline bool isValid(std::string_view s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        if (decode(s.substr(i), length) == kInvalid)
            return false;
        i += length;
    }
    return true;
}

} // namespace lindquay::utf8
