// Jobs over many files, several at once: the result reads as with one file at a time, and every file keeps
// its old or its new content whatever stops the job.
#include "TestSupport.h"
#include "commands/DeleteLines.h"
#include "commands/FileWalk.h"
#include "commands/JobRunner.h"
#include "commands/PerEncoding.h"
#include "commands/WorkerMatch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace lindquay;
using lindquay::test::deleteKey;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

constexpr unsigned kMany = 8;

// File i of a fixture: a few big files early in the list (so that later, small ones finish first when several
// run at once), files without a match, empty files, a last line without its end.
std::string fixtureContent(int i)
{
    int lines = 1 + (i * 37) % 300;
    if (i % 17 == 2)
        lines = 60000;
    if (i % 11 == 5)
        lines = 0;
    std::string s;
    for (int n = 1; n <= lines; ++n) {
        s += "file " + std::to_string(i) + " line " + std::to_string(n);
        if (i % 7 != 3 && n % 3 == 0)
            s += " needle 针";
        s += "\n";
    }
    if (i % 5 == 1)
        s += "needle without an end";
    return s;
}

struct Fixture
{
    std::vector<std::string> paths;
    std::vector<std::string> before;
};

Fixture writeFixture(const TempDir& dir, const std::string& folder, int count)
{
    Fixture f;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03d.txt", i);
        f.before.push_back(fixtureContent(i));
        f.paths.push_back(dir.write(folder + name, f.before.back()));
    }
    return f;
}

std::string appended(const RecordingUi& ui)
{
    std::string text;
    const std::string prefix = "append:SearchResult=";
    for (const auto& call : ui.calls) {
        if (call.rfind(prefix, 0) == 0)
            text += call.substr(prefix.size());
    }
    return text;
}

JobContext contextFor(const TempDir& dir, const Fixture& f, unsigned jobs)
{
    JobContext c = test::makeContext(dir, f.paths);
    c.jobs = jobs;
    return c;
}

// The names in the fixture's folder are the listed files alone: no temporary file is left behind.
void expectNoLeftovers(const std::filesystem::path& folder, const Fixture& f)
{
    std::vector<std::string> names;
    for (const auto& p : f.paths)
        names.push_back(std::filesystem::path(p).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::listFolder(folder), names);
}

TEST(ManyFiles, FindGivesTheSameEntriesInListOrderWithOneOrManyAtOnce)
{
    TempDir dir;
    const Fixture f = writeFixture(dir, "in", 90);
    FindPanel panel;
    panel.key = "needle";
    std::string results[2];
    const unsigned jobs[2] = {1, kMany};
    for (int k = 0; k < 2; ++k) {
        JobContext c = contextFor(dir, f, jobs[k]);
        RecordingUi ui;
        ASSERT_EQ(runJob(panel, c, ui).outcome, JobOutcome::Completed);
        results[k] = appended(ui);
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[1], results[0]);
    // In list order: the first entry of each file comes after every entry of the files before it.
    std::size_t last = 0;
    for (std::size_t i = 0; i < f.paths.size(); ++i) {
        const std::size_t at = results[0].find("文件：" + f.paths[i] + " 第");
        if (at == std::string::npos)
            continue;
        EXPECT_GE(at, last) << f.paths[i];
        last = at;
    }
}

// The rewriting commands give each file the same bytes with one or many at once.
TEST(ManyFiles, RewritesGiveTheSameFilesWithOneOrManyAtOnce)
{
    HeadTailPanel numbers;
    numbers.titleRow = true;
    HeadTailPanel headTail;
    headTail.lineNumbers = false;
    headTail.headText = "[";
    headTail.tailText = "]";
    DeletePanel empty;
    empty.mode = DeletePanel::Mode::Empty;
    ReplacePanel replace;
    replace.key = "needle 针";
    replace.replacement = "pin 钉";
    ConvertPanel convert;
    convert.target = ConvertPanel::Target::Gb18030;
    const std::vector<std::pair<const char*, Panel>> cases = {
        {"delete key", deleteKey("needle")}, {"delete empty", empty}, {"numbers", numbers},
        {"head and tail", headTail},         {"replace", replace},    {"convert", convert},
    };
    for (const auto& [name, panel] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const Fixture one = writeFixture(dir, "one", 40);
        const Fixture many = writeFixture(dir, "many", 40);
        JobContext c1 = contextFor(dir, one, 1);
        JobContext c8 = contextFor(dir, many, kMany);
        RecordingUi ui1;
        RecordingUi ui8;
        ASSERT_EQ(runJob(panel, c1, ui1).outcome, JobOutcome::Completed);
        ASSERT_EQ(runJob(panel, c8, ui8).outcome, JobOutcome::Completed);
        EXPECT_EQ(ui8.calls, ui1.calls);
        for (std::size_t i = 0; i < one.paths.size(); ++i)
            EXPECT_EQ(readFile(many.paths[i]), readFile(one.paths[i])) << many.paths[i];
        expectNoLeftovers(dir.path() / "many", many);
    }
}

// A file listed twice (or through a link) is worked on twice, one pass after the other, as with one at a
// time.
TEST(ManyFiles, AFileListedTwiceIsWorkedOnTwiceInListOrder)
{
    DeletePanel firstLine;
    firstLine.mode = DeletePanel::Mode::Range;
    firstLine.firstLine = "1";
    firstLine.lastLine = "1";
    for (const unsigned jobs : {1u, kMany}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        Fixture f = writeFixture(dir, "in", 6);
        const std::filesystem::path link = dir.path() / "link.txt";
        std::filesystem::create_symlink(f.paths[4], link);
        f.paths.insert(f.paths.begin() + 3, f.paths[2]);
        f.paths.push_back(link.string());
        JobContext c = contextFor(dir, f, jobs);
        RecordingUi ui;
        ASSERT_EQ(runJob(firstLine, c, ui).outcome, JobOutcome::Completed);
        EXPECT_EQ(readFile(f.paths[1]).rfind("file 1 line 2", 0), 0u);
        EXPECT_EQ(readFile(f.paths[2]).rfind("file 2 line 3", 0), 0u);
        EXPECT_EQ(readFile(f.paths[5]).rfind("file 4 line 3", 0), 0u);
    }
}

// Every file holds its old content or the one the job gives it, and the files replaced are the first ones of
// the list: returns how many.
std::size_t expectDonePrefix(const Fixture& f, const std::vector<std::string>& fresh)
{
    std::size_t done = 0;
    while (done < f.paths.size() && readFile(f.paths[done]) == fresh[done])
        ++done;
    for (std::size_t i = done; i < f.paths.size(); ++i)
        EXPECT_EQ(readFile(f.paths[i]), f.before[i]) << f.paths[i] << " after " << done << " files done";
    return done;
}

// What the fixture's files hold after a completed delete of the key.
std::vector<std::string> deletedFixture(int count)
{
    TempDir dir;
    const Fixture f = writeFixture(dir, "ref", count);
    JobContext c = contextFor(dir, f, 1);
    RecordingUi ui;
    EXPECT_EQ(runJob(deleteKey("needle"), c, ui).outcome, JobOutcome::Completed);
    std::vector<std::string> fresh;
    for (const auto& p : f.paths)
        fresh.push_back(readFile(p));
    return fresh;
}

TEST(ManyFiles, FailureMidListStopsTheJobNamingTheFirstFailingFile)
{
    TempDir dir;
    const int count = 60;
    const std::vector<std::string> fresh = deletedFixture(count);
    Fixture f = writeFixture(dir, "in", count);
    // Two files that cannot be read; the first of them in the list is the one named.
    const int failing[] = {20, 45};
    for (const int i : failing) {
        std::filesystem::remove(f.paths[i]);
        std::filesystem::create_directory(f.paths[i] + ".gone");
        f.paths[i] += ".gone/missing.txt";
        f.before[i].clear();
    }
    JobContext c = contextFor(dir, f, kMany);
    RecordingUi ui;
    const JobResult result = runJob(deleteKey("needle"), c, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_NE(result.error.find("f020.txt.gone/missing.txt"), std::string::npos) << result.error;
    // Every file before the failing one is done, and none after it is changed, as with one file at a time.
    for (int i = 0; i < failing[0]; ++i)
        EXPECT_EQ(readFile(f.paths[i]), fresh[i]) << f.paths[i];
    for (int i = failing[0] + 1; i < count; ++i) {
        if (i != failing[1]) {
            EXPECT_EQ(readFile(f.paths[i]), f.before[i]) << f.paths[i];
        }
    }
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& p : f.paths)
        names.push_back(std::filesystem::path(p).parent_path() == dir.path() / "in"
                            ? std::filesystem::path(p).filename().string()
                            : std::filesystem::path(p).parent_path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::listFolder(dir.path() / "in"), names);
}

TEST(ManyFiles, FindShowsTheEntriesBeforeTheFailingFile)
{
    TempDir dir;
    Fixture f = writeFixture(dir, "in", 30);
    FindPanel panel;
    panel.key = "needle";
    JobContext whole = contextFor(dir, f, 1);
    whole.files.resize(12);
    RecordingUi before;
    ASSERT_EQ(runJob(panel, whole, before).outcome, JobOutcome::Completed);
    f.paths[12] = dir.file("in/missing.txt");
    JobContext c = contextFor(dir, f, kMany);
    RecordingUi ui;
    EXPECT_EQ(runJob(panel, c, ui).outcome, JobOutcome::Failed);
    EXPECT_EQ(appended(ui), appended(before));
}

// A result box that fails: the walk lets the files in work finish, then stops with the error.
class FailingResultBox : public RecordingUi
{
public:
    void appendText(Entry, const std::string&) override { throw std::runtime_error("result box gone"); }
};

TEST(ManyFiles, AFailingResultBoxStopsTheWalkOnceTheFilesInWorkAreDone)
{
    TempDir dir;
    const Fixture f = writeFixture(dir, "in", 40);
    FindPanel panel;
    panel.key = "needle";
    JobContext c = contextFor(dir, f, kMany);
    FailingResultBox ui;
    const JobResult result = runJob(panel, c, ui);
    EXPECT_EQ(result.outcome, JobOutcome::InternalError);
    EXPECT_NE(result.error.find("result box gone"), std::string::npos) << result.error;
}

TEST(ManyFiles, CancelStopsEveryFileInWorkAndEachKeepsOldOrNewContent)
{
    TempDir dir;
    const int count = 48;
    const std::vector<std::string> fresh = deletedFixture(count);
    const Fixture f = writeFixture(dir, "in", count);
    JobContext c = contextFor(dir, f, kMany);
    std::atomic<bool> cancel{false};
    c.cancel = &cancel;
    std::uint64_t total = 0;
    for (const auto& s : f.before)
        total += s.size();
    c.onProgress = [&](std::size_t, std::size_t, std::uint64_t done, std::uint64_t) {
        if (done > total / 4)
            cancel = true;
    };
    RecordingUi ui;
    EXPECT_EQ(runJob(deleteKey("needle"), c, ui).outcome, JobOutcome::Cancelled);
    EXPECT_LT(expectDonePrefix(f, fresh), static_cast<std::size_t>(count));
    expectNoLeftovers(dir.path() / "in", f);
}

TEST(ManyFiles, ProgressCountsTheBytesOfAllFilesAndTheStatusNamesTheFilesInWork)
{
    TempDir dir;
    const Fixture f = writeFixture(dir, "in", 40);
    std::uint64_t total = 0;
    for (const auto& s : f.before)
        total += s.size();
    JobContext c = contextFor(dir, f, kMany);
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::uint64_t>> reports;
    std::uint64_t reportedTotal = 0;
    c.onProgress = [&](std::size_t filesDone, std::size_t, std::uint64_t done, std::uint64_t all) {
        const std::lock_guard lock(mutex);
        reports.emplace_back(filesDone, done);
        reportedTotal = all;
    };
    std::vector<std::string> statuses;
    c.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    RecordingUi ui;
    ASSERT_EQ(runJob(deleteKey("needle"), c, ui).outcome, JobOutcome::Completed);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reportedTotal, total);
    EXPECT_EQ(reports.back(), std::make_pair(f.paths.size(), total));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].first, reports[i - 1].first);
        EXPECT_GE(reports[i].second, reports[i - 1].second);
    }
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front().rfind("正在处理：f0", 0), 0u) << statuses.front();
}

TEST(ManyFiles, WorkersAreTheJobsOptionOrOnePerCoreAndNeverMoreThanTheFiles)
{
    EXPECT_EQ(workersFor(1, 100), 1u);
    EXPECT_EQ(workersFor(8, 100), 8u);
    EXPECT_EQ(workersFor(8, 3), 3u);
    EXPECT_EQ(workersFor(16, 0), 1u);
    EXPECT_EQ(workersFor(0, 1000), std::max(1u, std::thread::hardware_concurrency()));
}

// The system gives the walk fewer threads than it asks for (none, one, three of eight): the files go to the
// workers that started, or to the job's thread one at a time when none did, and the job ends as with every
// thread: each file rewritten, the outputs in list order, or a failing file's error with the files before it
// done and those after it untouched.
class ManyFilesDegradedStart : public ::testing::TestWithParam<std::tuple<unsigned, bool>>
{
};

TEST_P(ManyFilesDegradedStart, TheFilesGoToTheWorkersThatStarted)
{
    const auto [threadsGiven, withFailure] = GetParam();
    TempDir dir;
    const int count = 24;
    const int failing = 10;
    const std::vector<std::string> fresh = deletedFixture(count);
    Fixture f = writeFixture(dir, "in", count);
    if (withFailure) {
        std::filesystem::remove(f.paths[failing]);
        f.before[failing].clear();
    }
    JobContext c = contextFor(dir, f, kMany);
    RecordingUi ui;

    std::atomic<unsigned> asked{0};
    const platform::ThreadGroup::StartHook hook([&] { return asked++ < threadsGiven; });
    PerEncoding<WorkerMatch> match(c, [](const std::string& codecName) {
        return std::make_unique<WorkerMatch>(codecName, "needle", false, false);
    });
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<unsigned> workers;
    const FileWork work = [&](std::size_t i, FileOutput& output) {
        {
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            workers.insert(output.worker);
        }
        output.text = "file " + std::to_string(i) + "\r\n";
        DeleteKeyLines(
            c.files[i], [&](const FileForm& form) -> const KeyMatcher& { return *match(output, form).key; },
            1, c, i);
    };

    std::string thrown;
    try {
        FileWalk(c, ui, Entry::SearchResult, work).run();
    } catch (const FileError& e) {
        thrown = e.what();
    }
    EXPECT_GT(asked.load(), threadsGiven) << "the walk asked for more threads than it got";
    EXPECT_EQ(c.replaces, nullptr);
    ASSERT_FALSE(threads.empty());
    EXPECT_LE(threads.size(), std::max(threadsGiven, 1u));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), threadsGiven == 0 ? 1u : 0u)
        << "on the job's thread exactly when no worker started";
    EXPECT_LT(*workers.rbegin(), std::max(threadsGiven, 1u));

    const int done = withFailure ? failing : count;
    // What the failing file gave before it failed is shown too.
    std::string outputs;
    for (int i = 0; i < (withFailure ? failing + 1 : count); ++i)
        outputs += "file " + std::to_string(i) + "\r\n";
    EXPECT_EQ(appended(ui), outputs);
    if (withFailure) {
        EXPECT_NE(thrown.find("f010.txt"), std::string::npos) << thrown;
    } else {
        EXPECT_EQ(thrown, "");
    }
    for (int i = 0; i < count; ++i) {
        if (i != failing || !withFailure) {
            EXPECT_EQ(readFile(f.paths[i]), i < done ? fresh[i] : f.before[i]) << f.paths[i];
        }
    }
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        if (i != failing || !withFailure)
            names.push_back(std::filesystem::path(f.paths[i]).filename().string());
    }
    EXPECT_EQ(test::listFolder(dir.path() / "in"), names) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(ManyFiles, ManyFilesDegradedStart,
                         ::testing::Combine(::testing::Values(0u, 1u, 3u), ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_threads" +
                                    (std::get<1>(info.param) ? "_and_a_failing_file" : "");
                         });

// A child process runs the job over many files at once and is killed mid-way: every file holds its old or
// its new content, and the new ones are the first of the list.
class ManyFilesKill : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ManyFilesKill, KillDuringTheJobLeavesEveryFileOldOrNew)
{
    TempDir dir;
    const int count = 64;
    const std::vector<std::string> fresh = deletedFixture(count);
    const Fixture f = writeFixture(dir, "in", count);
    const std::size_t killAfter = GetParam();
    const int status = test::runInChild([&] {
        JobContext c = contextFor(dir, f, kMany);
        c.onProgress = [&](std::size_t filesDone, std::size_t, std::uint64_t, std::uint64_t) {
            if (filesDone >= killAfter)
                ::kill(::getpid(), SIGKILL);
        };
        RecordingUi ui;
        runJob(deleteKey("needle"), c, ui);
        return 0;
    });
    EXPECT_EQ(status, -SIGKILL);
    EXPECT_LT(expectDonePrefix(f, fresh), static_cast<std::size_t>(count));
}

INSTANTIATE_TEST_SUITE_P(ManyFiles, ManyFilesKill, ::testing::Values(0, 1, 9, 30),
                         [](const auto& info) { return "after_" + std::to_string(info.param) + "_files"; });

} // namespace
