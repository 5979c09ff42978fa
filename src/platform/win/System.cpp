/*
 * Answers questions about the system: random bits, process and user numbers, local time, folders,
 * code pages and arguments. The functions share no state; only randomBits keeps a generator, one
 * per thread, for when the system's random source fails. userDataFolder falls back on
 * pathFromEnvironment, and names and arguments pass between UTF-8 and the wide calls through the
 * win helpers.
 */
#include "platform/System.h"

#include "platform/win/WinError.h"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <random>
#include <time.h>

namespace lindquay::platform {

std::uint64_t randomBits() noexcept
{
    std::uint64_t value = 0;
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return value;
    // The names need to be unlikely, not secret.
    static thread_local std::mt19937_64 fallback(std::random_device{}() ^ ::GetCurrentProcessId());
    return fallback();
}

std::int64_t processId() noexcept
{
    return static_cast<std::int64_t>(::GetCurrentProcessId());
}

std::uint32_t currentUserId() noexcept
{
    // Windows names users by SIDs, not numbers; status() gives every file owner 0 to match.
    return 0;
}

std::tm localTime(std::time_t time) noexcept
{
    std::tm local{};
    ::localtime_s(&local, &time);
    return local;
}

std::optional<std::filesystem::path> pathFromEnvironment(const char* name)
{
    const std::wstring wide = win::fromUtf8(name);
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // The size counts the terminating null: 0 means unset and 1 means set but empty, and neither
    // gives a path.
    if (n <= 1)
        return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    // On success the count leaves out the null, so a four-character value has n = 5 and got = 4. A
    // count of n or more means the variable grew between the two calls.
    if (got == 0 || got >= n)
        return std::nullopt;
    value.resize(got);
    return std::filesystem::path(value);
}

std::filesystem::path userDataFolder(std::string_view organisation, std::string_view application)
{
    std::filesystem::path base;
    PWSTR known = nullptr;
    // The buffer is released whether or not the call succeeds; CoTaskMemFree ignores null.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)))
        base = known;
    ::CoTaskMemFree(known);
    if (base.empty())
        base = pathFromEnvironment("LOCALAPPDATA").value_or(std::filesystem::temp_directory_path());
    return base / win::fromUtf8(std::string(organisation)) / win::fromUtf8(std::string(application));
}

std::string localeCodeset()
{
    // The ANSI code page, in which Windows programs write their text files, by ICU's names for it.
    switch (const UINT cp = ::GetACP()) {
    case CP_UTF8:
        return "UTF-8";
    case 936:
        return "windows-936-2000";
    case 54936:
        return "GB18030";
    case 20127:
        return "US-ASCII";
    default:
        // For example, 1252 gives "windows-1252" and 932 gives "cp932".
        return (cp >= 1250 && cp <= 1258 ? "windows-" : "cp") + std::to_string(cp);
    }
}

std::string terminalCodeset()
{
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so redirected output gets the empty name.
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? "UTF-8" : "";
}

std::vector<std::string> commandLineArguments(int, char**)
{
    std::vector<std::string> args;
    int n = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (!wide)
        return args;
    // Argument 0 is the program's name and is left out.
    for (int i = 1; i < n; ++i)
        args.push_back(win::toUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

} // namespace lindquay::platform
