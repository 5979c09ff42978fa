#pragma once

// What the Windows side's files share: the system's errors as errno values, and paths in the form the wide
// calls take.

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace lindquay::platform::win {

// The errno value for a Windows error, so that callers compare with std::errc on every system. A file another
// program holds open without sharing it is ETXTBSY ("in use by another program").
int errnoOf(DWORD error) noexcept;
std::error_code errorOf(DWORD error) noexcept;
std::error_code lastError() noexcept;

// path as the wide calls take it: absolute and with the \\?\ prefix when it is longer than the classic limit
// (MAX_PATH, or what CreateDirectoryW leaves for a name), unchanged otherwise. Separators are backslashes.
std::wstring widePath(const std::filesystem::path& path);

// UTF-16 to UTF-8 and back, for the system's text that is not a path.
std::string toUtf8(const wchar_t* text, int length = -1);
std::wstring fromUtf8(const std::string& text);

} // namespace lindquay::platform::win
