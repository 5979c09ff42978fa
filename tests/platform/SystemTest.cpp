/*
 * Checks what the platform layer reports about the process and its user: random bits, process id,
 * local time, data folder, paths from variables and the locale's codeset. Most cases change an
 * environment variable through a guard, call the function, and let the guard put the old value
 * back. The environment belongs to the whole process, so the guards must end in reverse order of
 * their making, which block scope ensures.
 */
#include "platform/System.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

using namespace lindquay;
namespace fs = std::filesystem;

namespace {

// Sets (or, with nullptr, unsets) an environment variable for the scope.
class ScopedEnv
{
public:
    // Only the pointer to the name is kept, so the name must outlive the guard; the callers here
    // pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied before the change, since setenv() may invalidate what getenv() returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    // Empty when the variable was unset, which differs from one set to an empty string.
    std::optional<std::string> old_;
};

TEST(System, RandomBitsDoNotRepeatWithinAProcessOrAcrossOnes)
{
    // A set drops duplicates, so a single repeat among the 1000 draws leaves its size below 1000.
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(platform::randomBits());
    EXPECT_EQ(seen.size(), 1000u);
    // A forked child must not draw the parent's next values.
    const std::uint64_t mine = platform::randomBits();
    const int status = test::runInChild([&] { return platform::randomBits() == mine ? 1 : 0; });
    EXPECT_EQ(status, 0);
}

TEST(System, ProcessIdIsTheOneOthersSee)
{
    EXPECT_EQ(platform::processId(), static_cast<std::int64_t>(::getpid()));
    // Asked in the parent first, so an id remembered across the fork would come back equal and
    // give 1.
    const std::int64_t parent = platform::processId();
    EXPECT_EQ(test::runInChild([&] { return platform::processId() != parent ? 0 : 1; }), 0);
}

TEST(System, LocalTimeFollowsTheTimeZone)
{
    struct Case
    {
        const char* zone;
        int hour;
        int day;
    };
    // POSIX zones count hours west of UTC as positive. Time 0 is therefore 08:00 on 1 January in
    // CST-8, and 19:00 on 31 December in EST5.
    for (const Case& c : {Case{"UTC0", 0, 1}, Case{"CST-8", 8, 1}, Case{"EST5", 19, 31}}) {
        // The C library takes up a new TZ at tzset(), so one follows each change, and one more
        // follows the loop once the last guard has restored the old zone.
        const ScopedEnv tz("TZ", c.zone);
        ::tzset();
        const std::tm t = platform::localTime(0);
        EXPECT_EQ(t.tm_hour, c.hour) << c.zone;
        EXPECT_EQ(t.tm_mday, c.day) << c.zone;
    }
    ::tzset();
}

struct DataFolderCase
{
    const char* name;
    // nullptr leaves the variable unset and "" sets it to nothing; the cases need both.
    const char* xdg;
    const char* home;
    const char* expected; // under the account's home folder when it is relative
};

void PrintTo(const DataFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserDataFolder : public ::testing::TestWithParam<DataFolderCase>
{
};

TEST_P(UserDataFolder, FollowsTheDesktopsRules)
{
    const DataFolderCase& c = GetParam();
    const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    fs::path expected = c.expected;
    if (expected.is_relative()) {
        // Read from the account database, which does not depend on HOME. With a home of /home/u,
        // ".local/share/Org" becomes /home/u/.local/share/Org.
        const passwd* account = ::getpwuid(::geteuid());
        ASSERT_TRUE(account && account->pw_dir) << "the test's user has no account";
        expected = fs::path(account->pw_dir) / expected;
    }
    EXPECT_EQ(platform::userDataFolder("Org", "App"), expected);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    System, UserDataFolder,
    ::testing::Values(DataFolderCase{"xdg_data_home", "/x/data", "/home/u", "/x/data/Org"},
                      DataFolderCase{"home", nullptr, "/home/u", "/home/u/.local/share/Org"},
                      DataFolderCase{"empty_xdg_data_home", "", "/home/u", "/home/u/.local/share/Org"},
                      // XDG_DATA_HOME holds only an absolute path; a relative one is ignored.
                      DataFolderCase{"relative_xdg_data_home", "data", "/home/u", "/home/u/.local/share/Org"},
                      // Without HOME, the account's own home folder: never one anyone may make first.
                      DataFolderCase{"no_home", nullptr, nullptr, ".local/share/Org"},
                      DataFolderCase{"empty_home", nullptr, "", ".local/share/Org"},
                      DataFolderCase{"no_home_relative_xdg", "x", nullptr, ".local/share/Org"}),
    [](const auto& info) { return info.param.name; });

TEST(System, PathFromEnvironmentIsTheWholeValueWhenThereIsOne)
{
    {
        // The space, the semicolon and the non-ASCII letters show that the value is neither split
        // nor altered.
        const ScopedEnv set("LINDQUAY_TEST_PATH", "/数据/a b;c");
        EXPECT_EQ(platform::pathFromEnvironment("LINDQUAY_TEST_PATH"), fs::path("/数据/a b;c"));
    }
    {
        // A variable set to nothing counts as no path at all, not as an empty one.
        const ScopedEnv empty("LINDQUAY_TEST_PATH", "");
        EXPECT_EQ(platform::pathFromEnvironment("LINDQUAY_TEST_PATH"), std::nullopt);
    }
    const ScopedEnv unset("LINDQUAY_TEST_PATH", nullptr);
    EXPECT_EQ(platform::pathFromEnvironment("LINDQUAY_TEST_PATH"), std::nullopt);
}

TEST(System, LocaleCodesetIsTheUsersLocales)
{
    {
        // LC_ALL outranks LC_CTYPE and LANG, so it alone settles the locale whatever else the user
        // has set.
        const ScopedEnv all("LC_ALL", "C");
        EXPECT_EQ(platform::localeCodeset(), "ANSI_X3.4-1968");
    }
    const ScopedEnv all("LC_ALL", "C.UTF-8");
    // Made only to learn whether the system has this locale, and freed at once.
    if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0)))
        ::freelocale(loc);
    else
        GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    EXPECT_EQ(platform::localeCodeset(), "UTF-8");
}

} // namespace
