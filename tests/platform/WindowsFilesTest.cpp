// The Windows side's promises (run under Wine by tools/windows --check). Wine is more lenient than Windows in
// a few places, noted where a case depends on them: a read inside another handle's locked range, a long path
// without the \\?\ prefix.
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/PerThread.h"
#include "platform/System.h"
#include "platform/ThreadGroup.h"
#include "textio/FileError.h"
#include "textio/TextCodec.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <fstream>
#include <string>

namespace lindquay {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

FileDescriptor makeFile(const fs::path& path, const std::string& bytes)
{
    std::error_code ec;
    FileDescriptor fd = platform::createNew(path, 0644, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(platform::writeAll(fd, bytes.data(), bytes.size()));
    return fd;
}

// A handle of another program: opened without sharing, as editors and scanners do.
HANDLE openUnshared(const fs::path& path)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

class WindowsFiles : public ::testing::Test
{
protected:
    test::TempDir dir;
    fs::path at(const std::string& name) const { return dir.path() / platform::pathOf(name); }
};

TEST_F(WindowsFiles, NamesInChineseAndBeyondMaxPathAreReachedWhole)
{
    // A folder deep enough that the path passes 260 UTF-16 units, with a Chinese name at the end.
    fs::path deep = dir.path();
    for (int i = 0; i < 12; ++i)
        deep /= platform::pathOf("文件夹-" + std::string(20, 'a' + i));
    ASSERT_GT(deep.native().size(), 300u);
    fs::path current = dir.path();
    for (const auto& part : fs::relative(deep, dir.path())) {
        current /= part;
        ASSERT_FALSE(platform::createFolder(current, 0755));
    }
    const fs::path file = deep / platform::pathOf("长路径的文件.txt");
    makeFile(file, "内容\r\n");
    std::error_code ec;
    platform::FileStatus st;
    const FileDescriptor fd = platform::openForReading(file, st, ec);
    ASSERT_TRUE(fd) << ec.message();
    EXPECT_EQ(st.kind, platform::FileKind::Regular);
    EXPECT_EQ(st.id.size, 8u);
    char buf[16] = {};
    EXPECT_EQ(platform::readAt(fd, 0, buf, sizeof buf, ec), 8u);
    EXPECT_EQ(std::string(buf, 8), "内容\r\n");
    EXPECT_EQ(platform::textOf(file.filename()), "长路径的文件.txt");
    const_cast<FileDescriptor&>(fd).reset();
    EXPECT_FALSE(platform::removeFile(file));
    EXPECT_TRUE(platform::status(file, ec).kind == platform::FileKind::Other && ec);
}

TEST_F(WindowsFiles, IdentityComesFromTheFileIndexNotFromTheName)
{
    makeFile(at("一.txt"), "a");
    makeFile(at("二.txt"), "a");
    std::error_code ec;
    const platform::FileId one = platform::status(at("一.txt"), ec).id;
    ASSERT_FALSE(ec);
    const platform::FileId two = platform::status(at("二.txt"), ec).id;
    ASSERT_FALSE(ec);
    // _wstat's st_ino is 0 for every file: two files must still be two.
    EXPECT_NE(one.inode, 0u);
    EXPECT_FALSE(one.sameFile(two));
    // Another spelling of the same name (case, separators) is the same file on a case-insensitive volume.
    const fs::path other = dir.path().generic_wstring() + L"/" + platform::pathOf("一.TXT").wstring();
    EXPECT_TRUE(platform::status(other, ec).id.sameFile(one));
    // A second link is the same file, with two names.
    ASSERT_FALSE(platform::keepSecondLink(at("一.txt"), at("link.txt")));
    const platform::FileStatus linked = platform::linkStatus(at("link.txt"), ec);
    EXPECT_TRUE(linked.id.sameFile(one));
    EXPECT_EQ(linked.links, 2u);
    // A write changes what the id says, through the size and the time.
    {
        std::error_code open;
        platform::FileStatus st;
        const FileDescriptor fd = platform::openForUpdate(at("一.txt"), st, open);
        ASSERT_FALSE(platform::writeAt(fd, 1, "bc", 2));
    }
    const platform::FileId after = platform::status(at("一.txt"), ec).id;
    EXPECT_TRUE(after.sameFile(one));
    EXPECT_FALSE(after == one);
}

TEST_F(WindowsFiles, OnlyRegularFilesAreRegular)
{
    ASSERT_FALSE(platform::createFolder(at("文件夹"), 0755));
    struct Case
    {
        fs::path path;
        platform::FileKind kind;
    };
    const Case cases[] = {
        {at("文件夹"), platform::FileKind::Folder}, {L"NUL", platform::FileKind::Other}, // a device
    };
    for (const Case& c : cases) {
        std::error_code ec;
        platform::FileStatus st;
        const FileDescriptor fd = platform::openForReading(c.path, st, ec);
        ASSERT_TRUE(fd) << c.path.string() << ": " << ec.message();
        EXPECT_EQ(st.kind, c.kind) << c.path.string();
    }
    std::error_code ec;
    platform::FileStatus st;
    EXPECT_FALSE(platform::openForUpdate(at("文件夹"), st, ec));
    EXPECT_EQ(ec, std::errc::is_a_directory);
}

TEST_F(WindowsFiles, ReplacingWaitsBrieflyForAnotherProgramThenSaysItIsInUse)
{
    makeFile(at("目标.txt"), "old");
    makeFile(at("新.txt"), "new");
    HANDLE other = openUnshared(at("目标.txt"));
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Held throughout: the replace gives up and names the reason.
    std::error_code ec = platform::renameOver(at("新.txt"), at("目标.txt"));
    EXPECT_EQ(ec, std::errc::text_file_busy);
    EXPECT_EQ(systemErrorText(ec), "文件正被其他程序使用");
    // The new file waits under its own name (the old one cannot be read now: the other program holds it).
    EXPECT_EQ(contentOf(at("新.txt")), "new");
    // Let go during the retries: the replace goes through.
    platform::ThreadGroup closer;
    closer.start([other] {
        ::Sleep(300);
        ::CloseHandle(other);
    });
    EXPECT_FALSE(platform::renameOver(at("新.txt"), at("目标.txt")));
    closer.join();
    EXPECT_EQ(contentOf(at("目标.txt")), "new");
    EXPECT_FALSE(fs::exists(at("新.txt")));
}

TEST_F(WindowsFiles, OurOwnHandleOnTheTargetIsClosedForTheReplace)
{
    makeFile(at("目标.txt"), "old");
    makeFile(at("新.txt"), "new");
    std::error_code ec;
    FileDescriptor held = platform::openForReading(at("目标.txt"), ec);
    ASSERT_TRUE(platform::tryLockExclusive(held, ec));
    EXPECT_FALSE(platform::renameOverHeld(at("新.txt"), at("目标.txt"), held));
    EXPECT_FALSE(held.valid());
    EXPECT_EQ(contentOf(at("目标.txt")), "new");
}

TEST_F(WindowsFiles, NoReplaceRefusesATakenName)
{
    makeFile(at("甲.txt"), "a");
    makeFile(at("乙.txt"), "b");
    EXPECT_EQ(platform::renameNoReplace(at("甲.txt"), at("乙.txt")), std::errc::file_exists);
    EXPECT_EQ(contentOf(at("乙.txt")), "b");
    EXPECT_FALSE(platform::renameNoReplace(at("甲.txt"), at("丙.txt")));
    EXPECT_EQ(contentOf(at("丙.txt")), "a");
}

TEST_F(WindowsFiles, TheReadOnlyAttributeIsHonoured)
{
    makeFile(at("只读.txt"), "keep");
    ASSERT_TRUE(::SetFileAttributesW(at("只读.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(platform::checkWritable(at("只读.txt")), std::errc::permission_denied);
    std::error_code ec;
    EXPECT_EQ(platform::status(at("只读.txt"), ec).access.mode & 0200, 0u);
    makeFile(at("新.txt"), "new");
    EXPECT_TRUE(platform::renameOver(at("新.txt"), at("只读.txt")));
    EXPECT_EQ(contentOf(at("只读.txt")), "keep");
    // A new file that takes a read-only file's access is read-only too; a writable one's stays writable.
    platform::takeAccess(at("新.txt"), platform::status(at("只读.txt"), ec).access);
    EXPECT_EQ(platform::checkWritable(at("新.txt")), std::errc::permission_denied);
    platform::takeAccess(at("新.txt"), platform::FileAccess{0, 0, 0644});
    EXPECT_FALSE(platform::checkWritable(at("新.txt")));
    EXPECT_FALSE(platform::removeFile(at("只读.txt")));
}

TEST_F(WindowsFiles, LocksKeepOurProcessesApartAndNobodyFromTheData)
{
    makeFile(at("锁.txt"), "data");
    std::error_code ec;
    const FileDescriptor first = platform::openOrCreate(at("锁.txt"), 0600, ec);
    const FileDescriptor second = platform::openOrCreate(at("锁.txt"), 0600, ec);
    ASSERT_TRUE(platform::tryLockExclusive(first, ec));
    EXPECT_FALSE(platform::tryLockExclusive(second, ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(platform::tryLockShared(second, ec));
    EXPECT_FALSE(ec);
    // The lock lies beyond the data: another handle reads it (Windows refuses reads in a locked range, so
    // this holds on Windows only because of where the lock lies).
    char buf[4] = {};
    EXPECT_EQ(platform::readAt(second, 0, buf, 4, ec), 4u);
    EXPECT_FALSE(ec);
    {
        const FileDescriptor reader = platform::openOrCreate(at("锁.txt"), 0600, ec);
        ASSERT_FALSE(platform::tryLockExclusive(reader, ec));
    }
    // Shared locks go together once the exclusive one is gone with its handle.
    const FileDescriptor third = platform::openOrCreate(at("锁.txt"), 0600, ec);
    const_cast<FileDescriptor&>(first).reset();
    EXPECT_TRUE(platform::tryLockShared(second, ec));
    EXPECT_TRUE(platform::tryLockShared(third, ec));
}

TEST_F(WindowsFiles, ReadsAtAnOffsetLeaveThePositionForTheWrites)
{
    std::error_code ec;
    const FileDescriptor fd = platform::createNew(at("位置.txt"), 0644, ec);
    ASSERT_FALSE(platform::writeAll(fd, "abc", 3));
    char c = 0;
    EXPECT_EQ(platform::readAt(fd, 0, &c, 1, ec), 1u);
    EXPECT_EQ(c, 'a');
    ASSERT_FALSE(platform::writeAt(fd, 0, "A", 1));
    ASSERT_FALSE(platform::writeAll(fd, "def", 3));
    EXPECT_EQ(contentOf(at("位置.txt")), "Abcdef");
    ASSERT_FALSE(platform::setSize(fd, 2));
    ASSERT_FALSE(platform::syncData(fd));
    EXPECT_EQ(contentOf(at("位置.txt")), "Ab");
}

TEST_F(WindowsFiles, AJournalOnlyAppends)
{
    std::error_code ec;
    {
        const FileDescriptor fd = platform::createNewAppending(at("journal"), 0600, ec);
        ASSERT_TRUE(fd) << ec.message();
        ASSERT_FALSE(platform::writeAll(fd, "one\n", 4));
        ASSERT_FALSE(platform::writeAll(fd, "two\n", 4));
        ASSERT_FALSE(platform::syncData(fd));
        EXPECT_TRUE(platform::tryLockExclusive(fd, ec));
    }
    EXPECT_EQ(contentOf(at("journal")), "one\ntwo\n");
    EXPECT_FALSE(platform::createNewAppending(at("journal"), 0600, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
}

TEST_F(WindowsFiles, TheModifiedTimeIsSetToTheNanosecondsFileTimesHold)
{
    makeFile(at("时间.txt"), "t");
    const std::int64_t when = 1700000000123456700; // FILETIME counts 100 ns
    ASSERT_FALSE(platform::setModifiedTime(at("时间.txt"), when));
    std::error_code ec;
    EXPECT_EQ(platform::status(at("时间.txt"), ec).id.mtimeNs, when);
}

// Granting everyone the right to write to a folder (an explicit entry in its list).
bool openToEveryone(const fs::path& folder)
{
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(folder.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &old, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESS_W everyone{};
    everyone.grfAccessPermissions = GENERIC_ALL;
    everyone.grfAccessMode = GRANT_ACCESS;
    everyone.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    everyone.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    everyone.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    wchar_t name[] = L"Everyone";
    everyone.Trustee.ptstrName = name;
    PACL widened = nullptr;
    const bool made = ::SetEntriesInAclW(1, &everyone, old, &widened) == ERROR_SUCCESS;
    std::wstring path = folder.wstring();
    const bool set = made && ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                     nullptr, nullptr, widened, nullptr) == ERROR_SUCCESS;
    ::LocalFree(widened);
    ::LocalFree(sd);
    return set;
}

// The data folder's check: a folder of the user's own is trusted, one everyone may write to is not, and the
// fix named is the one cmd takes.
TEST_F(WindowsFiles, AFolderEveryoneMayWriteToIsNotTrusted)
{
    const fs::path mine = dir.path() / L"数据";
    fs::create_directory(mine);
    std::error_code ec;
    EXPECT_EQ(platform::folderTrust(mine, platform::LastLink::Refuse, ec), platform::FolderTrust::Private);
    EXPECT_FALSE(ec);
    EXPECT_EQ(platform::folderTrust(dir.path() / "missing", platform::LastLink::Refuse, ec),
              platform::FolderTrust::Missing);
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_EQ(platform::folderTrust(dir.path() / "file", platform::LastLink::Refuse, ec),
              platform::FolderTrust::NotAFolder);

    const fs::path open = dir.path() / L"公用";
    fs::create_directory(open);
    ASSERT_TRUE(openToEveryone(open));
    EXPECT_EQ(platform::folderTrust(open, platform::LastLink::Refuse, ec),
              platform::FolderTrust::OpenToOthers);
    EXPECT_FALSE(ec);
    const std::string fix = platform::trustFix(platform::FolderTrust::OpenToOthers, open);
    EXPECT_EQ(fix.rfind("icacls \"", 0), 0U) << fix;
    EXPECT_NE(fix.find(platform::textOf(open)), std::string::npos) << fix;
}

TEST(WindowsSystem, TheSystemEncodingIsTheAnsiCodePage)
{
    const UINT cp = ::GetACP();
    const std::string name = platform::localeCodeset();
    if (cp == 936) {
        EXPECT_EQ(name, "windows-936-2000");
    }
    // ICU opens it, and as a GBK converter when the code page is 936.
    const TextCodec codec("system");
    if (cp == 936) {
        EXPECT_EQ(codec.fromUtf8("中文"), "\xd6\xd0\xce\xc4");
    }
    EXPECT_EQ(TextCodec::pathEncodingName(), "UTF-8");
}

TEST(WindowsSystem, TheDataFolderIsInLocalAppData)
{
    const auto local = platform::pathFromEnvironment("LOCALAPPDATA");
    ASSERT_TRUE(local);
    const fs::path folder = platform::userDataFolder("Quorvane", "Lindquay");
    EXPECT_EQ(folder, *local / "Quorvane" / "Lindquay");
}

struct Counted
{
    static inline std::atomic<int> alive{0};
    std::string text = std::string(1000, 'x'); // on the heap
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

TEST(WindowsSystem, PerThreadObjectsAreDestroyedWhenTheirThreadEnds)
{
    for (int round = 0; round < 20; ++round) {
        platform::ThreadGroup group;
        for (int i = 0; i < 4; ++i)
            group.start([] { platform::perThread<Counted, Counted>().text += "y"; });
    }
    EXPECT_EQ(Counted::alive.load(), 0);
}

} // namespace
} // namespace lindquay
