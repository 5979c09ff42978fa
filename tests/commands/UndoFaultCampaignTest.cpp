// A fault campaign: jobs over many files killed (SIGKILL) at random moments, then undone, the undo itself
// sometimes killed too. Whatever the moment, undo finds every file the job changed: afterwards every file
// holds the bytes it had before the job, and no file the job made is left.
#include "TestSupport.h"
#include "commands/Undo.h"
#include "job/WorkFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <random>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;
using lindquay::test::undo;

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 200;

// The user's files: 24 files of a few lines to some thousands in in/, three of them with a second name in
// links/ (so their old content is kept by a copy), two in locked/, a folder that takes no new file (written
// in place) where the file system allows it, and out/ for Split's pieces and Merge's file.
struct Files
{
    explicit Files(const TempDir& dir)
    {
        for (int i = 0; i < 24; ++i) {
            std::string text;
            const int lines = 1 + (i * 613) % 4000;
            for (int n = 0; n < lines; ++n)
                text +=
                    (n % 3 == 0 ? "x line " : "line ") + std::to_string(i) + "-" + std::to_string(n) + "\n";
            listed.push_back(dir.write("in/f" + std::to_string(i) + ".txt", text));
            before.push_back(text);
        }
        fs::create_directories(dir.path() / "links");
        for (int i = 0; i < 3; ++i)
            fs::create_hard_link(listed[static_cast<std::size_t>(i) * 7],
                                 dir.path() / "links" / ("f" + std::to_string(i * 7) + ".txt"));
        for (int i = 0; i < 2; ++i) {
            const std::string text =
                "x locked\n" + std::string(static_cast<std::size_t>(3000 + i), 'z') + "\n";
            listed.push_back(dir.write("locked/g" + std::to_string(i) + ".txt", text));
            before.push_back(text);
        }
        fs::create_directories(dir.path() / "out");
        locked = std::make_unique<test::NoNewFiles>(dir.path() / "locked");
    }

    std::vector<std::string> listed;
    std::vector<std::string> before;
    std::unique_ptr<test::NoNewFiles> locked;
};

struct Scenario
{
    const char* name;
    unsigned jobs;
    std::function<Panel(const TempDir&)> panel;
};

const Scenario kScenarios[] = {
    {"delete, several at once", 4,
     [](const TempDir&) {
         DeletePanel p;
         p.mode = DeletePanel::Mode::Key;
         p.key = "x";
         return Panel(p);
     }},
    {"delete, one at a time", 1,
     [](const TempDir&) {
         DeletePanel p;
         p.mode = DeletePanel::Mode::Key;
         p.key = "x";
         return Panel(p);
     }},
    {"head and tail, several at once", 4,
     [](const TempDir&) {
         HeadTailPanel p;
         p.headText = "[";
         p.lineNumbers = true;
         return Panel(p);
     }},
    {"split", 1,
     [](const TempDir& dir) {
         SplitPanel p;
         p.linesPerPiece = "500";
         p.outputDir = dir.file("out");
         p.firstLineNaming = false;
         return Panel(p);
     }},
    {"merge", 1,
     [](const TempDir& dir) {
         MergePanel p;
         p.outputFile = dir.file("out/all.txt");
         return Panel(p);
     }},
};

// Runs body in a child process that a timer kills (SIGKILL) after delay; returns how the child ended.
int runKilledAfter(std::chrono::microseconds delay, const std::function<void()>& body)
{
    return test::runInChild([&] {
        std::signal(SIGALRM, [](int) { ::kill(::getpid(), SIGKILL); });
        itimerval timer{};
        timer.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000000);
        timer.it_value.tv_usec = static_cast<suseconds_t>(delay.count() % 1000000);
        if (delay.count() > 0)
            ::setitimer(ITIMER_REAL, &timer, nullptr);
        else
            ::kill(::getpid(), SIGKILL);
        body();
        return 0;
    });
}

void runJobOf(const Scenario& s, const TempDir& dir, const Files& files)
{
    JobContext context = test::makeContext(dir, files.listed);
    context.jobs = s.jobs;
    RecordingUi ui;
    runJob(s.panel(dir), context, ui);
}

// How long a job and its undo take here, unhindered (the least of three runs: the machine may be busy): the
// range the kills are drawn from.
std::chrono::microseconds timeOf(const Scenario& s)
{
    std::chrono::microseconds least = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        TempDir dir;
        const Files files(dir);
        const auto start = std::chrono::steady_clock::now();
        test::runInChild([&] {
            runJobOf(s, dir, files);
            undo(dir.path() / "data");
            return 0;
        });
        least = std::min(least, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start));
    }
    return least;
}

TEST(UndoFaultCampaign, UndoFindsEveryFileWhereverTheJobWasKilled)
{
    std::vector<std::chrono::microseconds> spans;
    for (const Scenario& s : kScenarios)
        spans.push_back(timeOf(s));
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    int killedJobs = 0;
    int killedUndos = 0;
    for (int run = 0; run < kRuns; ++run) {
        const std::size_t which = static_cast<std::size_t>(run) % std::size(kScenarios);
        const Scenario& s = kScenarios[which];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " + s.name);
        TempDir dir;
        const Files files(dir);
        const fs::path data = dir.path() / "data";
        std::uniform_int_distribution<long long> when(0, spans[which].count());
        killedJobs += runKilledAfter(std::chrono::microseconds(when(random)),
                                     [&] { runJobOf(s, dir, files); }) == -SIGKILL;
        // Every other time the first undo is killed too.
        if (run % 2 == 1)
            killedUndos +=
                runKilledAfter(std::chrono::microseconds(when(random) / 2), [&] { undo(data); }) == -SIGKILL;

        const JobResult undone = undo(data);
        ASSERT_TRUE(undone.outcome == JobOutcome::Completed || undone.outcome == JobOutcome::Refused)
            << undone.error;
        if (undone.outcome == JobOutcome::Refused)
            EXPECT_EQ(undone.refusal, kNothingToUndo) << "no file is named as left";
        else
            for (const FileFigures& f : undone.report->files)
                EXPECT_NE(f.role, "left") << f.path << ": " << ::testing::PrintToString(f.notes);
        for (std::size_t i = 0; i < files.listed.size(); ++i)
            ASSERT_EQ(readFile(files.listed[i]), files.before[i]) << files.listed[i] << " missed by undo";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(readFile(dir.path() / "links" / ("f" + std::to_string(i * 7) + ".txt")),
                      files.before[static_cast<std::size_t>(i) * 7]);
        EXPECT_EQ(test::listFolder(dir.path() / "out"), std::vector<std::string>{});
        for (const char* folder : {"in", "locked"}) {
            for (const std::string& name : test::listFolder(dir.path() / folder))
                EXPECT_FALSE(isWorkFileName(name)) << folder << "/" << name;
        }
        EXPECT_FALSE(planUndo(data).possible());
        if (::testing::Test::HasFailure())
            break;
    }
    // The draws reach into the jobs, not only before or after them.
    EXPECT_GT(killedJobs, kRuns / 8);
    EXPECT_GT(killedUndos, 0);
    std::cout << "killed " << killedJobs << " jobs and " << killedUndos << " undos of " << kRuns << " runs\n";
}

} // namespace
