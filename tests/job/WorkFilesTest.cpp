/*
 * Exercises the temporary files a job makes while it writes, the journal under data/jobs that
 * names them, and the clean-up that follows a job's end or death. Some tests call WorkFiles
 * directly, others go through runJob, SafeRewrite or recoverInterruptedJobs, and then compare
 * folder listings and file contents. Each test works in its own TempDir, so none depends on what
 * another left behind.
 */
#include "job/WorkFiles.h"

#include "TestSupport.h"
#include "job/Recovery.h"
#include "job/SafeRewrite.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// Filters the listing through isWorkFileName, so a test's own files, such as f.txt, do not count
// as leftovers.
std::vector<std::string> workFileNamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& name : test::listFolder(folder)) {
        if (isWorkFileName(name))
            names.push_back(name);
    }
    return names;
}

TEST(WorkFiles, NamesAreShortAndOurOwn)
{
    TempDir dir;
    WorkFiles work(dir.path() / "data");
    fs::path a, b;
    std::error_code ec;
    const FileDescriptor fa = work.createTemp(dir.path(), a, ec), fb = work.createTemp(dir.path(), b, ec);
    ASSERT_TRUE(fa && fb);
    EXPECT_NE(a, b);
    EXPECT_TRUE(isWorkFileName(a.filename().string())) << a;
    EXPECT_LE(a.filename().string().size(), 32u);
    // Near misses that must be refused: upper-case hex digits, only four digits, another prefix
    // and ending, and one character after the .tmp.
    for (const char* name : {"notes.txt", ".lindquay-0123456789ABCDEF.tmp", ".lindquay-0123.tmp",
                             ".f.txt.lindquay-AbC123", ".lindquay-0123456789abcdef.tmp~"})
        EXPECT_FALSE(isWorkFileName(name)) << name;
}

// A job killed while writing (SIGXFSZ at the file-size limit, which nothing catches) leaves its temporary
// file beside the target; the next job, whatever it works on, removes it. The folder's name has the
// characters that separate records in the job's journal.
TEST(WorkFiles, ATemporaryFileOfAKilledJobIsRemovedByTheNextJob)
{
    TempDir dir;
    const std::string original = std::string(300000, 'a') + "\n";
    const std::string path = dir.write("odd\tname\n%0A/f.txt", original);
    const fs::path folder = fs::path(path).parent_path();
    // The job runs in a child process because the size limit and the signal would otherwise hit
    // the test program itself. A child ended by a signal is reported as the negative signal
    // number.
    const int status = test::runInChild([&] {
        // The source has 300,001 bytes and the limit is 65,536, so the write is cut off well
        // before the output is complete.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        JobContext context = test::makeContext(dir, {path});
        HeadTailPanel panel;
        panel.lineNumbers = false;
        panel.tailText = "!";
        RecordingUi ui;
        runJob(panel, context, ui);
        return 0;
    });
    ASSERT_EQ(status, -SIGXFSZ);
    // Without this check, the empty listing further down would also pass if no temporary file had
    // ever been made.
    ASSERT_EQ(workFileNamesIn(folder).size(), 1u) << "the killed job's temporary file is there";

    // This target is in a different folder from the leftover, so a job that only looked beside its
    // own target would not find it.
    const std::string other = dir.write("other.txt", "b\na\n");
    JobContext context = test::makeContext(dir, {other});
    RecordingUi ui;
    ASSERT_EQ(runJob(SortPanel{}, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(workFileNamesIn(folder), std::vector<std::string>{});
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

TEST(WorkFiles, CleaningUpLeavesRunningJobsAndOtherFilesAlone)
{
    TempDir dir;
    const fs::path data = dir.path() / "data";
    WorkFiles running(data);
    fs::path live;
    std::error_code ec;
    // The object `running` stays in scope until the test ends, so its job is still going when the
    // recovery looks at the data folder.
    ASSERT_TRUE(running.createTemp(dir.path(), live, ec));
    // Named like ours, but no job made it.
    const std::string lookalike = dir.write(".lindquay-0123456789abcdef.tmp", "user's");
    // A dead job's journal that names files that are not ours to remove.
    const std::string notOurs = dir.write("notes.txt", "keep me");
    fs::create_directory(dir.path() / ".lindquay-00000000000000aa.tmp");
    // Four records, the last without a newline, like a write that stopped midway. Only the file
    // ending in bb.tmp has both a work file's name and is a plain file: notes.txt has the wrong
    // name and aa.tmp is a folder. The lookalike above is in no record.
    const std::string journal = dir.write(
        "data/jobs/1-dead.job", "T\t" + notOurs + "\nT\t" + dir.file(".lindquay-00000000000000aa.tmp") +
                                    "\nT\t" + dir.file(".lindquay-00000000000000bb.tmp") + "\nT\tcut off");
    const std::string gone = dir.write(".lindquay-00000000000000bb.tmp", "left by the dead job");

    // The list is empty although one file is removed, so it does not report removed temporary
    // files.
    EXPECT_EQ(recoverInterruptedJobs(data), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(live)) << "a running job's file stays";
    EXPECT_EQ(readFile(lookalike), "user's");
    EXPECT_EQ(readFile(notOurs), "keep me");
    EXPECT_TRUE(fs::is_directory(dir.path() / ".lindquay-00000000000000aa.tmp"));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(journal));
}

TEST(WorkFiles, AJobEndsWithoutTraces)
{
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::path beside, scratch;
    {
        WorkFiles work(data);
        std::error_code ec;
        EXPECT_TRUE(work.createTemp(dir.path(), beside, ec));
        EXPECT_TRUE(work.createScratch(scratch));
        EXPECT_TRUE(fs::exists(beside));
        // Two files have been made by now, yet jobs holds one entry: a file does not get an entry
        // of its own.
        EXPECT_EQ(test::listFolder(data / "jobs").size(), 1u);
    }
    EXPECT_FALSE(fs::exists(beside));
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

TEST(WorkFiles, WithoutADataFolderOnlyTheCleanUpAfterACrashIsLost)
{
    TempDir dir;
    const std::string blocker = dir.write("not-a-folder", "");
    const std::string path = dir.write("f.txt", "old\n");
    // A path that runs through a plain file cannot be created by any user, root included, which a
    // read-only folder would not guarantee.
    WorkFiles work(fs::path(blocker) / "data");
    SafeRewrite rewrite(path, work, LineEnding::Lf);
    rewrite.out().writeLine("new");
    rewrite.commit();
    EXPECT_EQ(readFile(path), "new\n");
}

// Where a temporary file cannot be made, the caller hears why from the system, and the job keeps nothing of
// it.
TEST(WorkFiles, ATemporaryFileThatCannotBeMadeSaysWhy)
{
    TempDir dir;
    WorkFiles work(dir.path() / "data");
    fs::path made;
    std::error_code ec;
    EXPECT_FALSE(work.createTemp(dir.path() / "missing", made, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
    EXPECT_TRUE(made.empty());
    const fs::path frozenFolder = dir.path() / "frozen";
    fs::create_directory(frozenFolder);
    // Declared after dir, so it is destroyed first, while the folder still exists.
    const test::NoNewFiles frozen(frozenFolder);
    if (!frozen.active())
        GTEST_SKIP() << "chattr +i is not available here (needs root and a file system that has it)";
    EXPECT_FALSE(work.createTemp(frozenFolder, made, ec));
    EXPECT_EQ(ec, std::errc::operation_not_permitted) << ec.message();
    EXPECT_EQ(test::listFolder(frozenFolder), std::vector<std::string>{});
}

// An in-place write may begin only once it is recorded: without a journal it is refused, with the reason.
TEST(WorkFiles, AnInPlaceWriteThatCannotBeRecordedIsRefusedWithTheReason)
{
    TempDir dir;
    const std::string blocker = dir.write("not-a-folder", "");
    WorkFiles work(fs::path(blocker) / "data");
    try {
        // None of these three paths exists. Touching one of them would give "no such file", so the
        // ENOTDIR expected below shows that the refusal comes from the data folder.
        work.noteInPlaceWrite(dir.path() / "kept", dir.path() / "a.txt", dir.path() / "new", 1, 2, 3);
        FAIL() << "the write was let go unrecorded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.operation(), "把原内容保存到数据文件夹");
        EXPECT_EQ(e.reason(), systemErrorText(ENOTDIR)) << e.what();
    }
}

} // namespace
