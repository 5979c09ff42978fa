/*
 * Translates between Windows conventions and the portable ones: error numbers become errno values
 * and generic error codes, paths gain the long-path prefix where needed, and text goes between
 * UTF-16 and UTF-8. lastError passes the thread's last error through errorOf, which relies on
 * errnoOf, so call it before another Windows call can replace that error. The text converters ask
 * for the size first, then fill a string of that size, and return an empty string when the
 * conversion fails.
 */
#include "platform/win/WinError.h"

#include <cerrno>

namespace lindquay::platform::win {

int errnoOf(DWORD error) noexcept
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
        return EPERM;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return ETXTBSY;
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ENOTSUP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    // Reaching the end of a listing or a file is no failure: errorOf turns this 0 into an empty
    // error code.
    case ERROR_NO_MORE_FILES:
    case ERROR_HANDLE_EOF:
        return 0;
    // ERROR_SUCCESS lands here too, so a call that failed without setting an error still yields a
    // failure.
    default:
        return EIO;
    }
}

std::error_code errorOf(DWORD error) noexcept
{
    const int value = errnoOf(error);
    // The generic category: MinGW's system category takes its values for Windows error numbers.
    return value == 0 ? std::error_code() : std::error_code(value, std::generic_category());
}

std::error_code lastError() noexcept
{
    return errorOf(::GetLastError());
}

std::wstring widePath(const std::filesystem::path& path)
{
    std::wstring text = path.native();
    for (wchar_t& c : text) {
        if (c == L'/')
            c = L'\\';
    }
    // 248: the longest folder CreateDirectoryW makes without the prefix (MAX_PATH less an 8.3 name).
    if (text.size() < 248 || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\"))
        return text;
    std::error_code ec;
    // The prefix turns off the system's own handling of relative paths, "." and "..", so these
    // must be resolved before it is added.
    std::wstring absolute = std::filesystem::absolute(path, ec).lexically_normal().native();
    if (ec)
        return text;
    for (wchar_t& c : absolute) {
        if (c == L'/')
            c = L'\\';
    }
    // A share keeps its server name but loses its two leading backslashes: \\server\share\a
    // becomes \\?\UNC\server\share\a.
    if (absolute.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

std::string toUtf8(const wchar_t* text, int length)
{
    // With a length of -1 the text is read up to its null, and n counts that null as well.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    // "ab" read up to its null gives n = 3, cut to 2 here; an explicit length adds no null.
    if (length < 0 && !out.empty())
        out.pop_back(); // the terminating null
    return out;
}

std::wstring fromUtf8(const std::string& text)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered first.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

} // namespace lindquay::platform::win
