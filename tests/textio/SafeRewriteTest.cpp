#include "textio/SafeRewrite.h"
#include "TestSupport.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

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
