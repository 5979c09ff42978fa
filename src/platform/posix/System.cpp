/*
 * Answers questions about the process and its surroundings: random bits, user, local time, data
 * folder, character encoding and arguments. The data folder is sought in the environment first and
 * in the user database only when HOME gives nothing.
 */
#include "platform/System.h"

#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

namespace lindquay::platform {

std::uint64_t randomBits() noexcept
{
    std::uint64_t value = 0;
    // GRND_NONBLOCK makes the call fail rather than wait; anything but all 8 bytes leads to the
    // fallback.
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

std::uint32_t currentUserId() noexcept
{
    return static_cast<std::uint32_t>(::geteuid());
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
    // A variable set to nothing counts as not set.
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path(value);
}

namespace {

// The home folder of the account this process acts as, from the user database.
std::optional<std::filesystem::path> accountHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no size, hence the 16384 to start from.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found);
        // Doubles while the entry does not fit, up to 1 MiB: 16384 gets there in six steps.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // An unknown user gives rc 0 with found null, so both are tested.
        if (rc != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
            return std::nullopt;
        // pw_dir points into buf, so the path has to be built before buf goes.
        return std::filesystem::path(found->pw_dir);
    }
}

} // namespace

// Only names the folder and creates nothing; an empty path means that no home was found.
std::filesystem::path userDataFolder(std::string_view organisation, std::string_view)
{
    // A relative XDG_DATA_HOME is passed over, as it would depend on the current folder.
    if (const auto xdg = pathFromEnvironment("XDG_DATA_HOME"); xdg && xdg->is_absolute())
        return *xdg / organisation;
    std::optional<std::filesystem::path> home = pathFromEnvironment("HOME");
    if (!home)
        home = accountHome();
    if (!home)
        return {};
    return *home / ".local/share" / organisation;
}

std::string localeCodeset()
{
    std::string codeset;
    // The empty name takes the locale from the environment, and a separate object leaves the
    // process's own locale unchanged. If it cannot be made, the result is empty.
    if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        // The text belongs to loc, so it is copied before loc is freed.
        codeset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
    }
    return codeset;
}

std::string terminalCodeset()
{
    return {};
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // argv[0] is left out. The test also covers an argc of 0, where argv + 1 would lie past the
    // end of the range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

} // namespace lindquay::platform
