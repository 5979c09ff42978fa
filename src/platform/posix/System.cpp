#include "platform/System.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace lindquay::platform {

std::uint64_t randomBits() noexcept
{
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    // Early in boot the kernel's pool may not be ready; the names need to be unlikely, not secret.
    static thread_local std::mt19937_64 fallback(std::random_device{}() ^
                                                 static_cast<std::uint64_t>(::getpid()));
    return fallback();
}

std::int64_t processId() noexcept
{
    return static_cast<std::int64_t>(::getpid());
}

std::tm localTime(std::time_t time) noexcept
{
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

std::optional<std::filesystem::path> pathFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path userDataFolder(std::string_view organisation, std::string_view)
{
    if (const auto xdg = pathFromEnvironment("XDG_DATA_HOME"))
        return *xdg / organisation;
    return pathFromEnvironment("HOME").value_or("/tmp") / ".local/share" / organisation;
}

std::string localeCodeset()
{
    std::string codeset;
    if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        codeset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
    }
    return codeset;
}

} // namespace lindquay::platform
