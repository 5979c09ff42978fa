#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths held as text in the core (the file list, the journal, messages) are UTF-8: on POSIX that is the file
// system's own bytes, passed through unchanged; on Windows the wide names converted. A std::string given to a
// std::filesystem::path directly is read in the ANSI code page on Windows, which loses what it cannot hold:
// every conversion between the two goes through these.
namespace lindquay::platform {

#ifdef _WIN32
inline constexpr bool kPathTextIsUtf8 = true;
#else
// Names are bytes, in the locale's encoding as far as anyone can tell.
inline constexpr bool kPathTextIsUtf8 = false;
#endif

inline std::filesystem::path pathOf(std::string_view text)
{
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string textOf(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace lindquay::platform
