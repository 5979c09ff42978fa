#include "textio/SafeRewrite.h"
#include "TestSupport.h"
#include "textio/FileDescriptor.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const TempDir& dir)
{
    return test::listFolder(dir.path());
}

// What the copy over a target leaves in the data folder once it is done: its lock file, nothing else.
const std::vector<std::string> kOnlyTheLock{"~backup.lock"};

std::size_t openDescriptors()
{
    return test::listFolder("/proc/self/fd").size();
}

// A name whose temporary sibling (".NAME.lindquay-XXXXXX") is too long for the folder, so the rewrite goes
// through the scratch file and copies over the target in place.
std::string nameWithoutRoomForATemporary()
{
    return std::string(240, 'n') + ".txt";
}

// A rewrite held in a batch leaves its target old until the batch replaces it; one never replaced is
// removed with the batch.
TEST(ReplaceBatch, HeldRewritesReplaceTheirTargetsOnlyWhenTold)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "old a\n");
    const std::string b = dir.write("b.txt", "old b\n");
    ::chmod(b.c_str(), 0600);
    {
        ReplaceBatch batch;
        const std::pair<std::string, const char*> files[] = {{a, "new a"}, {b, "new b"}};
        for (std::size_t i = 0; i < 2; ++i) {
            SafeRewrite rewrite(files[i].first, dir.path() / "data", LineEnding::Lf);
            rewrite.holdIn(&batch, i);
            rewrite.out().writeLine(files[i].second);
            rewrite.commit();
        }
        EXPECT_EQ(readFile(a), "old a\n");
        EXPECT_EQ(readFile(b), "old b\n");
        EXPECT_EQ(namesIn(dir).size(), 4u) << "two held temporary files beside the targets";
        batch.replace(1);
        batch.replace(7); // nothing held: nothing done
        batch.syncFolders();
        EXPECT_EQ(readFile(b), "new b\n");
        struct stat st
        {
        };
        ASSERT_EQ(::stat(b.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(readFile(a), "old a\n");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(ReplaceBatch, AFailingReplaceNamesTheFileAndRemovesItsTemporary)
{
    TempDir dir;
    const std::string a = dir.write("sub/a.txt", "old\n");
    ReplaceBatch batch;
    {
        SafeRewrite rewrite(a, dir.path() / "data", LineEnding::Lf);
        rewrite.holdIn(&batch, 0);
        rewrite.out().writeLine("new");
        rewrite.commit();
    }
    // The target became a folder meanwhile: the rename cannot put a file over it.
    fs::remove(a);
    fs::create_directories(fs::path(a) / "x");
    try {
        batch.replace(0);
        FAIL() << "the replace should have failed";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("a.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::listFolder(dir.path() / "sub"), (std::vector<std::string>{"a.txt"}));
}

TEST(SafeRewrite, CommitReplacesTheContentAndKeepsTheMode)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    ::chmod(path.c_str(), 0640);
    {
        SafeRewrite rewrite(path, dir.path() / "data", LineEnding::CrLf);
        rewrite.out().writeLine("new");
        EXPECT_EQ(readFile(path), "old\n") << "the target changes only at commit";
        rewrite.commit();
    }
    EXPECT_EQ(readFile(path), "new\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.txt"}));
}

TEST(SafeRewrite, WithoutCommitTheTargetStaysWholeAndNoTemporaryFileRemains)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    try {
        SafeRewrite rewrite(path, dir.path() / "data", LineEnding::CrLf);
        rewrite.out().writeLine(std::string(3 << 20, 'x'));
        throw std::runtime_error("stop halfway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.txt"}));
}

TEST(SafeRewrite, SymlinkKeepsPointingAtItsTargetWhichGetsTheContent)
{
    TempDir dir;
    const std::string real = dir.write("sub/real.txt", "old\n");
    const std::string link = dir.file("link.txt");
    fs::create_symlink("sub/real.txt", link);
    SafeRewrite rewrite(link, dir.path() / "data", LineEnding::Lf);
    rewrite.out().writeLine("new");
    rewrite.commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "sub/real.txt");
    EXPECT_EQ(readFile(real), "new\n");
}

TEST(SafeRewrite, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    EXPECT_THROW(SafeRewrite(dir.path(), dir.path() / "data", LineEnding::CrLf), FileError);
    EXPECT_THROW(SafeRewrite("/dev/null", dir.path() / "data", LineEnding::CrLf), FileError);
}

TEST(SafeRewrite, CreatesATargetThatDoesNotExistYet)
{
    TempDir dir;
    SafeRewrite rewrite(dir.file("new.txt"), dir.path() / "data", LineEnding::CrLf);
    rewrite.out().writeLine("x");
    rewrite.commit();
    EXPECT_EQ(readFile(dir.file("new.txt")), "x\r\n");
}

TEST(SafeRewrite, MissingFolderIsAFileErrorNamingTheTarget)
{
    TempDir dir;
    try {
        SafeRewrite rewrite(dir.file("no/such/out.txt"), dir.path() / "data", LineEnding::CrLf);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("out.txt"), std::string::npos);
    }
}

// A file-size limit makes the writes fail halfway, as a full disk does.
TEST(SafeRewrite, FailedWriteLeavesTheFileWholeAndNoTemporaryFile)
{
    TempDir dir;
    const std::string original = "line one\r\nline two\r\n";
    const std::string path = dir.write("a.txt", original);
    const int status = test::runInChild([&] {
        test::limitFileSize(1 << 20);
        try {
            SafeRewrite rewrite(path, dir.path() / "data", LineEnding::CrLf);
            for (int i = 0; i < 100000; ++i)
                rewrite.out().writeLine(std::string(100, 'x'));
            rewrite.commit();
        } catch (const FileError&) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 3) << "the failed write must be reported";
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.txt"}));
}

TEST(SafeRewrite, CopyOverTheTargetReplacesItsContent)
{
    TempDir dir;
    const std::string path = dir.write(nameWithoutRoomForATemporary(), "old\n");
    ::chmod(path.c_str(), 0640);
    SafeRewrite rewrite(path, dir.path() / "data", LineEnding::Lf);
    rewrite.out().writeLine("new");
    rewrite.commit();
    EXPECT_EQ(readFile(path), "new\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"data", nameWithoutRoomForATemporary()}));
    EXPECT_EQ(test::listFolder(dir.path() / "data"), kOnlyTheLock);
}

// The copy over the target fails halfway (its file may not grow past 1 MiB, the new content has 3 MiB): the
// target gets its old content back, nothing is left in the data folder, and no descriptor stays open.
TEST(SafeRewrite, FailedCopyOverTheTargetIsUndoneAndClosesEveryDescriptor)
{
    TempDir dir;
    std::string original;
    for (int i = 0; i < 1000; ++i)
        original += "old line " + std::to_string(i) + "\n";
    const std::string path = dir.write(nameWithoutRoomForATemporary(), original);
    const fs::path data = dir.path() / "data";
    const int status = test::runInChild([&] {
        const std::size_t before = openDescriptors();
        try {
            SafeRewrite rewrite(path, data, LineEnding::Lf);
            for (int i = 0; i < 30000; ++i)
                rewrite.out().writeLine(std::string(100, 'x'));
            // The scratch file holds all of it; only the copy over the target meets the limit.
            rewrite.out().flush();
            test::limitFileSize(1 << 20);
            rewrite.commit();
            return 1;
        } catch (const FileError&) {
        }
        return openDescriptors() == before ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: the failed copy was not reported, 2: a descriptor was left open";
    EXPECT_TRUE(readFile(path) == original) << "the target must hold its old content";
    EXPECT_EQ(test::listFolder(data), kOnlyTheLock);
}

// The process dies (SIGXFSZ, whose default is to end it) halfway through the copy over the target: the target
// is left cut short, and the next job's recovery puts its old content back.
TEST(SafeRewrite, CopyOverCutShortByACrashIsUndoneByTheNextJob)
{
    TempDir dir;
    std::string original;
    for (int i = 0; i < 1000; ++i)
        original += "old line " + std::to_string(i) + "\n";
    const std::string path = dir.write(nameWithoutRoomForATemporary(), original);
    const fs::path data = dir.path() / "data";
    const int status = test::runInChild([&] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        SafeRewrite rewrite(path, data, LineEnding::Lf);
        for (int i = 0; i < 30000; ++i)
            rewrite.out().writeLine(std::string(100, 'x'));
        rewrite.out().flush();
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rewrite.commit();
        return 0;
    });
    ASSERT_EQ(status, -SIGXFSZ) << "the copy was to be cut short by the signal";
    ASSERT_FALSE(readFile(path) == original) << "the crash left the target cut short";

    recoverInterruptedCopy(data);
    EXPECT_TRUE(readFile(path) == original) << "the target must have its old content back";
    EXPECT_FALSE(fs::exists(data / "~backup.tmp"));
    EXPECT_FALSE(fs::exists(data / "~backup.target"));
    recoverInterruptedCopy(data);
    EXPECT_TRUE(readFile(path) == original) << "a second recovery finds nothing to do";
}

TEST(SafeRewrite, RecoveryThatCannotPutTheContentBackKeepsItAndSaysWhereOnce)
{
    TempDir dir;
    const fs::path data = dir.path() / "data";
    dir.write("data/~backup.tmp", "old\n");
    dir.write("data/~backup.target", dir.file("folder gone since/a.txt"));
    std::string message;
    try {
        recoverInterruptedCopy(data);
    } catch (const FileError& e) {
        message = e.what();
    }
    ASSERT_NE(message.find("a.txt"), std::string::npos) << message;
    const auto at = message.find("原内容保存在“");
    ASSERT_NE(at, std::string::npos) << message;
    const std::string kept = message.substr(at + std::string("原内容保存在“").size());
    EXPECT_EQ(readFile(kept.substr(0, kept.find("”"))), "old\n");
    EXPECT_FALSE(fs::exists(data / "~backup.target"));
    EXPECT_NO_THROW(recoverInterruptedCopy(data)) << "reported once; later jobs are not held up";
}

TEST(SafeRewrite, RecoveryLeavesACopyThatIsStillRunningAlone)
{
    TempDir dir;
    const std::string path = dir.write(nameWithoutRoomForATemporary(), "new, being written\n");
    const fs::path data = dir.path() / "data";
    // What a running copy over path looks like from outside: the old content, the record and the held lock.
    dir.write("data/~backup.tmp", "old\n");
    dir.write("data/~backup.target", path);
    const FileDescriptor lock = FileDescriptor::open(data / "~backup.lock", O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    recoverInterruptedCopy(data);
    EXPECT_EQ(readFile(path), "new, being written\n");
    EXPECT_EQ(test::listFolder(data),
              (std::vector<std::string>{"~backup.lock", "~backup.target", "~backup.tmp"}));
}

TEST(SafeRewrite, ReadOnlyFileIsRefusedAndKeepsItsContent)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    // Root may write anything, so the attempt runs as an ordinary user in a child process.
    const int status = test::runInChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 4;
        try {
            SafeRewrite rewrite(path, "/nonexistent-data-dir", LineEnding::CrLf);
            rewrite.out().writeLine("new");
            rewrite.commit();
        } catch (const FileError&) {
            return 3;
        }
        return 0;
    });
    if (status == 4)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(status, 3);
    EXPECT_EQ(readFile(path), "old\n");
}

} // namespace
