#include "TestSupport.h"
#include "commands/Undo.h"
#include "job/Recovery.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

std::string lines(int count, const std::string& stem)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += stem + std::to_string(i) + "\r\n";
    return out;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives the file a time long past, which any write changes; returns it.
std::int64_t agedFile(const std::string& path)
{
    const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return 1'000'000'000'123'456'789;
}

std::int64_t mtimeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec : -1;
}

// A job that rewrites every line: the first line goes, so every byte after it moves.
Panel deleteFirstLine()
{
    DeletePanel panel;
    panel.mode = DeletePanel::Mode::Range;
    panel.firstLine = "1";
    panel.lastLine = "1";
    return panel;
}

// A job whose new content is longer than the old.
Panel appendTail(const std::string& tail)
{
    HeadTailPanel panel;
    panel.lineNumbers = false;
    panel.tailText = tail;
    return panel;
}

// A file in a folder that takes no new file, so that its rewrite has to write in place.
class InPlaceFallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.write("locked/f.txt", original);
        guard = std::make_unique<test::NoNewFiles>(dir.path() / "locked");
        if (!guard->active())
            GTEST_SKIP() << "this file system cannot make a folder take no new file";
    }

    // The outcome of job in a child process that dies (SIGKILL) right after the first block of the
    // in-place write.
    int killedDuringTheCopyOver(const Panel& panel)
    {
        return test::runInChild([&] {
            testhooks::afterCopyBlock = [] { ::raise(SIGKILL); };
            JobContext context = test::makeContext(dir, {path});
            RecordingUi ui;
            return static_cast<int>(runJob(panel, context, ui).outcome);
        });
    }

    TempDir dir;
    const std::string original = lines(60000, "old content, line ");
    std::string path;
    std::unique_ptr<test::NoNewFiles> guard;
};

TEST_F(InPlaceFallback, WritesInPlaceAndLeavesNothingBehind)
{
    const ino_t inode = inodeOf(path);
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    ASSERT_EQ(runJob(deleteFirstLine(), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), original.substr(original.find('\n') + 1));
    EXPECT_EQ(inodeOf(path), inode) << "the file was written in place";
    EXPECT_EQ(test::listFolder(dir.path() / "locked"), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// With several files at once, a file written in place waits for its turn in the list as a rename does: a job
// stopped at an earlier file has not touched it, and the report names the files changed and no other.
TEST_F(InPlaceFallback, WithSeveralFilesAtOnceWaitsForItsTurnInTheList)
{
    for (const bool stopAtTheFirst : {false, true}) {
        const std::string big = dir.write("in/big.txt", lines(1000000, "big file, line "));
        dir.write("locked/f.txt", original);
        const ino_t inode = inodeOf(path);
        JobContext context = test::makeContext(dir, {big, path});
        context.jobs = 2;
        std::atomic<bool> cancel{false};
        std::atomic<bool> smallDone{false};
        context.cancel = &cancel;
        // The small file is done long before the big one: then the big one is stopped. Until then the big one
        // is held back a little at each of its reports, so that a loaded machine cannot let it finish first.
        context.onProgress = [&](std::size_t filesDone, std::size_t current, std::uint64_t, std::uint64_t) {
            if (current == 0 && !smallDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (filesDone >= 1) {
                smallDone = true;
                if (stopAtTheFirst)
                    cancel = true;
            }
        };
        RecordingUi ui;
        const JobResult result = runJob(deleteFirstLine(), context, ui);
        ASSERT_TRUE(smallDone) << "the small file was to be finished while the big one was in work";
        ASSERT_TRUE(result.report);
        std::vector<std::string> named;
        for (const auto& f : result.report->files)
            named.push_back(f.path);
        if (stopAtTheFirst) {
            EXPECT_EQ(result.outcome, JobOutcome::Cancelled) << result.error;
            // Compared whole: the difference of two files this long would take the test's memory.
            EXPECT_TRUE(readFile(path) == original) << "written before the file before it was done";
            EXPECT_EQ(named, std::vector<std::string>{});
        } else {
            ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
            EXPECT_TRUE(readFile(path) == original.substr(original.find('\n') + 1));
            EXPECT_EQ(inodeOf(path), inode) << "the file was written in place";
            EXPECT_EQ(named, (std::vector<std::string>{big, path}));
        }
        EXPECT_EQ(test::listFolder(dir.path() / "locked"), std::vector<std::string>{"f.txt"});
        EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{})
            << "stop at the first: " << stopAtTheFirst;
    }
}

TEST_F(InPlaceFallback, KillDuringTheCopyOverIsRolledBackByTheNextJob)
{
    const std::int64_t written = agedFile(path);
    ASSERT_EQ(killedDuringTheCopyOver(deleteFirstLine()), -SIGKILL);
    const std::string cut = readFile(path);
    ASSERT_NE(cut, original) << "the kill came before the file was touched";

    // The next job, on another file, puts the old content back and says so.
    const std::string other = dir.write("other.txt", "x\n");
    JobContext context = test::makeContext(dir, {other});
    FindPanel find;
    find.key = "x";
    RecordingUi ui;
    ASSERT_EQ(runJob(find, context, ui).outcome, JobOutcome::Completed);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_NE(ui.messages()[0].find(path), std::string::npos) << ui.messages()[0];
    EXPECT_NE(ui.messages()[0].find("已恢复它原来的内容"), std::string::npos) << ui.messages()[0];
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(mtimeOf(path), written) << "the file is again exactly the one the job found";
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(recoverAfterCrash(dir.path() / "data"), std::vector<std::string>{}) << "said only once";
}

// Undo after the crash, before any other job: it cleans up first as a job does, so the half-written file gets
// its old content back and the report says so, and the files the job finished before it died are undone too.
TEST_F(InPlaceFallback, KillDuringTheCopyOverIsRolledBackByUndo)
{
    const std::string before = "x\nan ordinary file\n";
    const std::string other = dir.write("other.txt", before);
    const int status = test::runInChild([&] {
        testhooks::afterCopyBlock = [] { ::raise(SIGKILL); };
        JobContext context = test::makeContext(dir, {other, path});
        context.jobs = 1;
        RecordingUi ui;
        return static_cast<int>(runJob(deleteFirstLine(), context, ui).outcome);
    });
    ASSERT_EQ(status, -SIGKILL);
    ASSERT_NE(readFile(path), original) << "the kill came before the file was touched";
    ASSERT_NE(readFile(other), before);

    JobContext undoing;
    undoing.dataDir = dir.path() / "data";
    const JobResult undone = undoLastJob(undoing);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error << undone.refusal;
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(readFile(other), before);
    ASSERT_EQ(undone.report->files.size(), 2u);
    for (const FileFigures& f : undone.report->files)
        EXPECT_EQ(f.role, "restored") << f.path;
    const FileFigures& inPlace = undone.report->files[1];
    EXPECT_EQ(inPlace.path, path);
    ASSERT_EQ(inPlace.notes.size(), 1u);
    EXPECT_NE(inPlace.notes[0].find("已恢复它原来的内容"), std::string::npos) << inPlace.notes[0];
    EXPECT_EQ(undone.report->summary().rfind("已撤销：恢复 2 个文件", 0), 0u) << undone.report->summary();
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(undoLastJob(undoing).refusal, kNothingToUndo);
}

TEST_F(InPlaceFallback, AFileChangedAfterTheCrashIsLeftAndTheUserToldWhereTheOldContentIs)
{
    ASSERT_EQ(killedDuringTheCopyOver(deleteFirstLine()), -SIGKILL);
    {
        std::ofstream edit(path, std::ios::binary | std::ios::trunc); // in place: the same inode
        edit << "edited by the user\n";
    }
    const auto messages = recoverAfterCrash(dir.path() / "data");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(readFile(path), "edited by the user\n");
    const auto left = test::workLeftovers(dir);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].rfind("kept/", 0), 0u) << left[0];
    const fs::path kept = dir.path() / "data" / left[0];
    EXPECT_NE(messages[0].find(kept.string()), std::string::npos) << messages[0];
    EXPECT_EQ(readFile(kept), original);
}

TEST_F(InPlaceFallback, AFileMovedAwayAfterTheCrashIsReportedOnce)
{
    ASSERT_EQ(killedDuringTheCopyOver(deleteFirstLine()), -SIGKILL);
    {
        const test::NoNewFiles* open = guard.release();
        delete open; // the user moves the file out of the folder
    }
    fs::rename(path, dir.file("moved.txt"));
    const auto messages = recoverAfterCrash(dir.path() / "data");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
    const auto left = test::workLeftovers(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(messages[0].find((dir.path() / "data" / left[0]).string()), std::string::npos) << messages[0];
    EXPECT_EQ(readFile(dir.path() / "data" / left[0]), original);
    EXPECT_EQ(recoverAfterCrash(dir.path() / "data"), std::vector<std::string>{}) << "said only once";
}

// The in-place write fails halfway (the target may not grow past 2 MiB): the target gets its old content
// back, nothing is left in the data folder, and no descriptor stays open.
TEST_F(InPlaceFallback, AFailedWriteIsUndoneAndClosesEveryDescriptor)
{
    auto openDescriptors = [] { return test::listFolder("/proc/self/fd").size(); };
    const int status = test::runInChild([&] {
        const std::size_t before = openDescriptors();
        try {
            WorkFiles work(dir.path() / "data");
            SafeRewrite rewrite(path, work, LineEnding::Lf);
            for (int i = 0; i < 30000; ++i)
                rewrite.out().writeLine(std::string(100, 'x'));
            // The new content is all in the data folder; only the write over the target meets the limit.
            rewrite.out().flush();
            test::limitFileSize(2 << 20); // the old content, 1.5 MB, fits
            rewrite.commit();
            return 1;
        } catch (const FileError& e) {
            if (e.reason().find("文件已恢复原来的内容") == std::string::npos)
                return 3;
        }
        return openDescriptors() == before ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: not reported, 2: a descriptor left open, 3: not restored";
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// Killed (SIGXFSZ at the file-size limit, which nothing catches) while the old content is being kept: the
// file was never touched, and the next job removes the half-made copy and the new content.
TEST_F(InPlaceFallback, KillWhileKeepingTheOldContentLeavesNothingBehind)
{
    const int status = test::runInChild([&] {
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(path, work, LineEnding::Lf);
        rewrite.out().writeLine("new");
        rewrite.out().flush();
        const rlimit limit{64 * 1024, 64 * 1024}; // the old content has 1.5 MB
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rewrite.commit();
        return 0;
    });
    ASSERT_EQ(status, -SIGXFSZ);
    const auto left = test::workLeftovers(dir);
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& f) {
        return f.rfind("kept/", 0) == 0;
    })) << "the kill came while the old content was kept";
    EXPECT_EQ(recoverAfterCrash(dir.path() / "data"), std::vector<std::string>{});
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// What a running in-place write looks like from outside: a locked journal recording it. Cleaning up leaves
// it.
TEST_F(InPlaceFallback, ARunningWriteIsLeftAlone)
{
    WorkFiles running(dir.path() / "data");
    fs::path scratch;
    ASSERT_TRUE(running.createScratch(scratch));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::string kept = dir.write("data/kept/old", "old\n");
    running.noteInPlaceWrite(kept, path, scratch, st.st_dev, st.st_ino,
                             st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "half of the new";
    EXPECT_EQ(recoverAfterCrash(dir.path() / "data"), std::vector<std::string>{});
    EXPECT_EQ(readFile(path), "half of the new");
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(scratch));
}

TEST_F(InPlaceFallback, KillBeforeAnyByteChangedLeavesTheFileAndRemovesTheCopy)
{
    // Without its last line the file's first block is written over with the same bytes: at the kill the file
    // still holds its old content.
    DeletePanel panel;
    panel.mode = DeletePanel::Mode::Range;
    panel.firstLine = panel.lastLine = "60000";
    const std::int64_t written = agedFile(path);
    ASSERT_EQ(killedDuringTheCopyOver(panel), -SIGKILL);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(recoverAfterCrash(dir.path() / "data"), std::vector<std::string>{}) << "nothing to tell";
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(mtimeOf(path), written);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// Two jobs at once in two processes, each rewriting its own file through the fallback: each file gets its
// own new content (they once shared one scratch file).
TEST_F(InPlaceFallback, TwoJobsAtOnceEachUseTheirOwnScratchFile)
{
    const std::string second = lines(30000, "second file, line ");
    const std::string secondPath = dir.path() / "locked" / "g.txt";
    {
        test::NoNewFiles* unlocked = guard.release();
        delete unlocked; // open the folder for a moment to add the second file
        dir.write("locked/g.txt", second);
        guard = std::make_unique<test::NoNewFiles>(dir.path() / "locked");
    }
    auto start = [&](const std::string& file, const std::string& tail) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (int round = 0; round < 5; ++round) {
                JobContext context = test::makeContext(dir, {file});
                RecordingUi ui;
                failures += runJob(appendTail(tail), context, ui).outcome != JobOutcome::Completed;
            }
            ::_exit(failures);
        }
        return pid;
    };
    const pid_t a = start(path, "[a]"), b = start(secondPath, "<<b>>");
    int sa = 0, sb = 0;
    ::waitpid(a, &sa, 0);
    ::waitpid(b, &sb, 0);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    std::string expectA, expectB;
    for (int i = 0; i < 60000; ++i)
        expectA += "old content, line " + std::to_string(i) + "[a]\r\n";
    for (int i = 0; i < 30000; ++i)
        expectB += "second file, line " + std::to_string(i) + "<<b>>\r\n";
    EXPECT_EQ(readFile(path), expectA);
    EXPECT_EQ(readFile(secondPath), expectB);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// The target's disk fills up during the in-place write: the old content is put back.
TEST(InPlaceFallbackDisk, FullDiskDuringTheCopyOverRestoresTheOldContent)
{
    TempDir dir;
    test::SmallDisk disk("2m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const std::string original = lines(20000, "l"); // about 130 kB
    const fs::path folder = disk.path() / "locked";
    fs::create_directory(folder);
    const std::string path = (folder / "f.txt").string();
    std::ofstream(path, std::ios::binary) << original;
    disk.fill(200 * 1024);
    test::NoNewFiles guard(folder);
    if (!guard.active())
        GTEST_SKIP() << "this file system cannot make a folder take no new file";

    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    const JobResult result = runJob(appendTail(std::string(40, '+')), context, ui); // about 930 kB
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("文件已恢复原来的内容"), std::string::npos) << result.error;
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// The data folder cannot take the copy of the old content: the file is not touched at all.
TEST(InPlaceFallbackDisk, NoRoomForTheKeptCopyLeavesTheFileUntouched)
{
    TempDir dir;
    test::SmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const std::string original =
        lines(30000, "some old content "); // about 600 kB: the new content fits, not twice that
    const std::string path = dir.write("locked/f.txt", original);
    test::NoNewFiles guard(dir.path() / "locked");
    if (!guard.active())
        GTEST_SKIP() << "this file system cannot make a folder take no new file";

    JobContext context = test::makeContext(dir, {path});
    context.dataDir = disk.path() / "data";
    RecordingUi ui;
    const JobResult result = runJob(deleteFirstLine(), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.error.rfind("把原内容保存到数据文件夹“" + context.dataDir.string() + "”失败：", 0), 0u)
        << result.error;
    EXPECT_EQ(readFile(path), original);
}

TEST(SafeRewriteNames, TheTemporaryFileFitsBesideTheLongestName)
{
    TempDir dir;
    const std::string name = std::string(251, 'n') + ".txt"; // 255 bytes, the longest a name may be here
    const std::string path = dir.write(name, "old\n");
    const ino_t inode = inodeOf(path);
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    ASSERT_EQ(runJob(appendTail("!"), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "old!\r\n");
    EXPECT_NE(inodeOf(path), inode) << "replaced by a temporary file beside it, not written in place";
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

} // namespace
