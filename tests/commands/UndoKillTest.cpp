// A job or an undo killed (SIGKILL) at the points where a file changes: the next undo still finds every file
// the job changed, and nothing it did not.
#include "TestSupport.h"
#include "commands/Undo.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>

using namespace lindquay;
using lindquay::test::deleteKey;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;
using lindquay::test::undo;

namespace fs = std::filesystem;

namespace {

std::atomic<int> hookCalls{0};
int killAtCall = 0;

void killAtTheCallAsked()
{
    if (++hookCalls == killAtCall)
        ::kill(::getpid(), SIGKILL);
}

enum class Point { BeforeRename, AfterRename };

// Runs the job in a child process that kills itself at the n-th rename of a file into its place (just before
// or just after it); returns how the child ended.
int killedAtRename(Point point, int n, const Panel& panel, JobContext& context)
{
    return test::runInChild([&] {
        hookCalls = 0;
        killAtCall = n;
        (point == Point::BeforeRename ? testhooks::beforeRename : testhooks::afterRename) =
            killAtTheCallAsked;
        RecordingUi ui;
        runJob(panel, context, ui);
        return 0;
    });
}

struct KillCase
{
    const char* name;
    Point point;
    int rename; // the n-th rename of the job
    unsigned jobs;
    // The job over the listed files in dir; out is where Split and Merge write.
    std::function<Panel(const TempDir& dir)> panel;
    // Files that the kill leaves changed, which undo puts back or removes.
    std::size_t changed;
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class UndoAfterAKill : public ::testing::TestWithParam<KillCase>
{
};

// The user's files: six listed files, and the folder Split and Merge write into.
TEST_P(UndoAfterAKill, FindsEveryFileTheJobChangedAndNoOther)
{
    const KillCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> files;
    std::vector<std::string> before;
    for (int i = 0; i < 6; ++i) {
        before.push_back("x\n" + std::to_string(i) + "\n" +
                         std::string(static_cast<std::size_t>(i) * 50, 'y') + "\n");
        files.push_back(dir.write("f" + std::to_string(i) + ".txt", before.back()));
    }
    fs::create_directory(dir.path() / "out");
    JobContext context = test::makeContext(dir, files);
    context.jobs = c.jobs;
    ASSERT_EQ(killedAtRename(c.point, c.rename, c.panel(dir), context), -SIGKILL) << "the kill came";
    // A temporary file that the kill left is no file of the user's: the undo's clean-up removes it.
    std::size_t changed = 0;
    for (const std::string& name : test::listFolder(dir.path() / "out"))
        changed += !isWorkFileName(name);
    for (std::size_t i = 0; i < files.size(); ++i)
        changed += readFile(files[i]) != before[i];
    ASSERT_EQ(changed, c.changed) << "the kill came where the case says";

    const UndoPlan plan = planUndo(context.dataDir);
    EXPECT_EQ(plan.restore + plan.remove, c.changed);
    EXPECT_EQ(plan.leave, 0u) << ::testing::PrintToString(plan.left);
    const JobResult undone = undo(context.dataDir);
    if (c.changed == 0) {
        EXPECT_EQ(undone.outcome, JobOutcome::Refused);
        EXPECT_EQ(undone.refusal, kNothingToUndo) << "no file is named as changed since";
    } else {
        ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error << undone.refusal;
        for (const FileFigures& f : undone.report->files)
            EXPECT_NE(f.role, "left") << f.path << ": " << ::testing::PrintToString(f.notes);
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(readFile(files[i]), before[i]) << files[i];
    EXPECT_EQ(test::listFolder(dir.path() / "out"), std::vector<std::string>{});
    EXPECT_EQ(test::userFiles(dir),
              (std::vector<std::string>{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "out"}));
    EXPECT_EQ(undo(context.dataDir).refusal, kNothingToUndo);
}

Panel deleteX(const TempDir&)
{
    return deleteKey("x");
}

Panel splitIntoOut(const TempDir& dir)
{
    SplitPanel p;
    p.linesPerPiece = "1";
    p.outputDir = dir.file("out");
    p.firstLineNaming = false;
    return p;
}

Panel mergeIntoOut(const TempDir& dir)
{
    MergePanel p;
    p.outputFile = dir.file("out/all.txt");
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Undo, UndoAfterAKill,
    ::testing::Values(
        KillCase{"right_after_the_first_rename", Point::AfterRename, 1, 1, deleteX, 1},
        KillCase{"right_after_the_third_rename_of_several_at_once", Point::AfterRename, 3, 4, deleteX, 3},
        KillCase{"right_before_the_first_rename", Point::BeforeRename, 1, 1, deleteX, 0},
        KillCase{"right_before_the_second_rename_of_several_at_once", Point::BeforeRename, 2, 4, deleteX, 1},
        KillCase{"split_right_after_the_first_piece", Point::AfterRename, 1, 1, splitIntoOut, 1},
        KillCase{"split_right_before_the_second_piece", Point::BeforeRename, 2, 1, splitIntoOut, 1},
        KillCase{"merge_right_after_its_output", Point::AfterRename, 1, 1, mergeIntoOut, 1}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// The same over a data folder on another file system, where the old content is kept by a copy.
TEST(UndoAfterAKill, KeptByACopyOnAnotherFileSystem)
{
    test::SmallDisk disk("8m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\nfirst\n");
    const std::string b = dir.write("b.txt", "x\nsecond\n");
    JobContext context = test::makeContext(dir, {a, b});
    context.dataDir = disk.path() / "data";
    context.jobs = 1;
    ASSERT_EQ(killedAtRename(Point::AfterRename, 1, deleteKey("x"), context), -SIGKILL);
    ASSERT_EQ(readFile(a), "first\r\n");
    const JobResult undone = undo(context.dataDir);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error << undone.refusal;
    EXPECT_EQ(readFile(a), "x\nfirst\n");
    EXPECT_EQ(readFile(b), "x\nsecond\n");
}

// An undo killed part way: the next one finds the files already restored (as restored, not as changed since,
// with old content that is gone) and restores the rest.
struct UndoKillCase
{
    const char* name;
    bool otherFileSystem; // the old content kept by copies, written back through the safe rewrite
    bool atRename;        // killed just after the first copy written back is named, else after two files
};

void PrintTo(const UndoKillCase& c, std::ostream* os)
{
    *os << c.name;
}

class UndoKilled : public ::testing::TestWithParam<UndoKillCase>
{
};

TEST_P(UndoKilled, TheNextUndoFinishesIt)
{
    const UndoKillCase& c = GetParam();
    std::unique_ptr<test::SmallDisk> disk;
    if (c.otherFileSystem) {
        disk = std::make_unique<test::SmallDisk>("8m");
        if (!disk->mounted())
            GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(dir.write("f" + std::to_string(i) + ".txt", "x\n" + std::to_string(i) + "\n"));
    JobContext context = test::makeContext(dir, files);
    if (disk)
        context.dataDir = disk->path() / "data";
    RecordingUi ui;
    ASSERT_EQ(runJob(deleteKey("x"), context, ui).outcome, JobOutcome::Completed);

    const int status = test::runInChild([&] {
        JobContext undoing;
        undoing.dataDir = context.dataDir;
        hookCalls = 0;
        killAtCall = 1;
        if (c.atRename)
            testhooks::afterRename = killAtTheCallAsked;
        else
            undoing.onProgress = [](std::size_t done, std::size_t, std::uint64_t, std::uint64_t) {
                if (done == 2)
                    ::kill(::getpid(), SIGKILL);
            };
        undoLastJob(undoing);
        return 0;
    });
    ASSERT_EQ(status, -SIGKILL);
    std::size_t restored = 0;
    for (int i = 0; i < 5; ++i)
        restored += readFile(files[i]) == "x\n" + std::to_string(i) + "\n";
    ASSERT_EQ(restored, c.atRename ? 1u : 2u) << "the kill came where the case says";

    EXPECT_EQ(planUndo(context.dataDir).leave, 0u);
    const JobResult undone = undo(context.dataDir);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error << undone.refusal;
    ASSERT_EQ(undone.report->files.size(), 5u);
    for (const FileFigures& f : undone.report->files)
        EXPECT_EQ(f.role, "restored") << f.path << ": " << ::testing::PrintToString(f.notes);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(readFile(files[i]), "x\n" + std::to_string(i) + "\n");
    EXPECT_EQ(undo(context.dataDir).refusal, kNothingToUndo);
    EXPECT_EQ(test::listFolder(context.dataDir / "undo"), std::vector<std::string>{".lock"});
}

INSTANTIATE_TEST_SUITE_P(
    Undo, UndoKilled,
    ::testing::Values(UndoKillCase{"kept_by_links", false, false},
                      UndoKillCase{"kept_by_copies", true, false},
                      UndoKillCase{"kept_by_copies_right_after_a_copy_is_back", true, true}),
    [](const ::testing::TestParamInfo<UndoKillCase>& info) { return std::string(info.param.name); });

} // namespace
