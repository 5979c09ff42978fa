#include "TestSupport.h"
#include "commands/Merge.h"
#include "commands/Split.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

SplitPanel splitPanel(const TempDir& dir, std::string lines, std::string head, std::string chars)
{
    SplitPanel panel;
    panel.linesPerPiece = std::move(lines);
    panel.titleLines = std::move(head);
    panel.outputDir = dir.file("out") + "/";
    panel.firstLineNaming = !chars.empty();
    panel.nameLength = std::move(chars);
    return panel;
}

// The files in out/ and what each holds; work files of a job are listed too, so that none goes unseen.
std::map<std::string, std::string> outFolder(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& name : test::listFolder(dir.path() / "out"))
        files[name] = readFile(dir.path() / "out" / name);
    return files;
}

struct NameCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // written before the job (path in dir, content)
    std::vector<std::string> listed;                        // paths in dir, in list order
    std::string lines, head, chars;                         // the panel; chars "" is numbered naming
    std::map<std::string, std::string> expected;            // out/ afterwards
    std::function<void(const TempDir&)> prepare = {};
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SplitNames, NoPieceReplacesAnotherPieceOrAListedFile)
{
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    for (const auto& [path, content] : c.files)
        dir.write(path, content);
    if (c.prepare)
        c.prepare(dir);
    std::vector<std::string> listed;
    for (const auto& path : c.listed)
        listed.push_back(dir.file(path));
    JobContext context = test::makeContext(dir, listed);
    RecordingUi ui;
    const JobResult result = runJob(splitPanel(dir, c.lines, c.head, c.chars), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(outFolder(dir), c.expected);
    for (const auto& [path, content] : c.files) {
        if (path.rfind("out/", 0) != 0 ||
            std::find(c.listed.begin(), c.listed.end(), path) != c.listed.end()) {
            EXPECT_EQ(readFile(dir.file(path)), content) << path << " was only to be read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Split, SplitNames,
    ::testing::Values(
        NameCase{"same_first_line_three_times",
                 {{"s.txt", "h\nsame\n1\nsame\n2\nsame\n3\n"}},
                 {"s.txt"},
                 "2",
                 "1",
                 "10",
                 {{"same.txt", "h\r\nsame\r\n1\r\n"},
                  {"same-2.txt", "h\r\nsame\r\n2\r\n"},
                  {"same-3.txt", "h\r\nsame\r\n3\r\n"}}},
        NameCase{"a_name_with_a_number_of_its_own",
                 {{"s.txt", "x\nx-2\nx\n"}},
                 {"s.txt"},
                 "1",
                 "0",
                 "10",
                 {{"x.txt", "x\r\n"}, {"x-2.txt", "x-2\r\n"}, {"x-3.txt", "x\r\n"}}},
        NameCase{
            "first_line_names_a_listed_file_not_read_yet",
            {{"s.txt", "next\nbody\n"}, {"out/next.txt", "zz\nlisted\n"}},
            {"s.txt", "out/next.txt"},
            "5",
            "0",
            "10",
            {{"s-1.txt", "next\r\nbody\r\n"}, {"next.txt", "zz\nlisted\n"}, {"zz.txt", "zz\r\nlisted\r\n"}}},
        NameCase{
            "a_hard_link_to_a_listed_file",
            {{"s.txt", "alias\nb\n"}},
            {"s.txt"},
            "5",
            "0",
            "10",
            {{"alias.txt", "alias\nb\n"}, {"s-1.txt", "alias\r\nb\r\n"}},
            [](const TempDir& dir) { fs::create_hard_link(dir.file("s.txt"), dir.file("out/alias.txt")); }},
        NameCase{
            "numbered_pieces_of_two_files_with_one_title",
            {{"a/s.txt", "a1\na2\n"}, {"b/s.txt", "b1\nb2\n"}},
            {"a/s.txt", "b/s.txt"},
            "1",
            "0",
            "",
            {{"s-1.txt", "a1\r\n"}, {"s-2.txt", "a2\r\n"}, {"s-1-2.txt", "b1\r\n"}, {"s-2-2.txt", "b2\r\n"}}},
        NameCase{"a_link_to_a_piece_written_before",
                 {{"s.txt", "h\nsame\n1\nsame\n2\n"}},
                 {"s.txt"},
                 "2",
                 "1",
                 "10",
                 {{"same.txt", "h\r\nsame\r\n1\r\n"},
                  {"same-2.txt", "h\r\nsame\r\n1\r\n"},
                  {"same-3.txt", "h\r\nsame\r\n2\r\n"}},
                 [](const TempDir& dir) { fs::create_symlink("same.txt", dir.file("out/same-2.txt")); }},
        NameCase{"a_file_there_before_the_job_is_replaced",
                 {{"s.txt", "same\n"}, {"out/same.txt", "from yesterday\n"}},
                 {"s.txt"},
                 "5",
                 "0",
                 "10",
                 {{"same.txt", "same\r\n"}}}),
    [](const auto& info) { return info.param.name; });

// What the syncs of a job made durable, seen through the platform's hooks: the files (by inode) synced, or on
// a file system synced, while they were still under a temporary name, and how often each folder was synced.
struct Durability
{
    fs::path watched; // the folder the new files go to
    std::set<ino_t> syncedUnnamed;
    std::set<ino_t> syncedNamed; // synced when already under a name of their own: too late
    std::map<std::string, int> folderSyncs;
};
Durability* durability = nullptr;

ino_t inodeOf(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool isTemporary(const std::string& name)
{
    return name.rfind(".lindquay-", 0) == 0;
}

// Every file in the watched folder now: temporary ones go to into, those under their own names to named.
void sortFiles(std::set<ino_t>& into, std::set<ino_t>* named)
{
    for (const auto& name : test::listFolder(durability->watched)) {
        if (isTemporary(name))
            into.insert(inodeOf(durability->watched / name));
        else if (named)
            named->insert(inodeOf(durability->watched / name));
    }
}

struct DurabilityHooks
{
    explicit DurabilityHooks(Durability& d)
    {
        durability = &d;
        platform::testhooks::onSyncData = [](const FileDescriptor& fd) {
            struct stat st
            {
            };
            if (::fstat(fd.get(), &st) != 0)
                return;
            std::set<ino_t> temporary, named;
            sortFiles(temporary, &named);
            if (temporary.count(st.st_ino) != 0)
                durability->syncedUnnamed.insert(st.st_ino);
            if (named.count(st.st_ino) != 0)
                durability->syncedNamed.insert(st.st_ino);
        };
        platform::testhooks::onSyncFileSystem = [](const fs::path& path) {
            if (fs::equivalent(path, durability->watched))
                sortFiles(durability->syncedUnnamed, nullptr);
        };
        platform::testhooks::onSyncFolder = [](const fs::path& folder) {
            ++durability->folderSyncs[fs::weakly_canonical(folder.empty() ? fs::path(".") : folder).string()];
        };
    }
    ~DurabilityHooks()
    {
        platform::testhooks::onSyncData = nullptr;
        platform::testhooks::onSyncFileSystem = nullptr;
        platform::testhooks::onSyncFolder = nullptr;
        durability = nullptr;
    }
};

struct DurableCase
{
    const char* name;
    int sourceLines;
    std::string linesPerPiece; // empty: Merge into out/m.txt
    bool outputExists;         // out/ holds the output (Merge) or the first piece (Split) before the job
};

void PrintTo(const DurableCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewFilesDurable : public ::testing::TestWithParam<DurableCase>
{
};

// Split's pieces and Merge's output are on disk before they take their names, and their folder is synced
// once, after the last of them.
TEST_P(NewFilesDurable, BeforeTheyAreNamedAndTheFolderOnceAtTheEnd)
{
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::string content;
    for (int i = 0; i < c.sourceLines; ++i)
        content += "line " + std::to_string(i) + "\n";
    const std::string source = dir.write("s.txt", content);
    const bool split = !c.linesPerPiece.empty();
    if (c.outputExists)
        dir.write(split ? "out/s-1.txt" : "out/m.txt", "from before\n");
    JobContext context = test::makeContext(dir, {source});
    Durability d;
    d.watched = dir.path() / "out";
    RecordingUi ui;
    JobResult result;
    {
        const DurabilityHooks hooks(d);
        if (split) {
            result = runJob(splitPanel(dir, c.linesPerPiece, "0", ""), context, ui);
        } else {
            MergePanel panel;
            panel.outputFile = dir.file("out/m.txt");
            result = runJob(panel, context, ui);
        }
    }
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    const std::vector<std::string> made = test::listFolder(dir.path() / "out");
    ASSERT_FALSE(made.empty());
    for (const auto& name : made) {
        ASSERT_FALSE(isTemporary(name)) << name;
        const ino_t inode = inodeOf(dir.path() / "out" / name);
        EXPECT_EQ(d.syncedUnnamed.count(inode), 1u) << name << " was named before it was durable";
        EXPECT_EQ(d.syncedNamed.count(inode), 0u) << name << " was synced only after it had its name";
    }
    EXPECT_EQ(d.folderSyncs[fs::canonical(dir.path() / "out").string()], 1);
}

INSTANTIATE_TEST_SUITE_P(SplitSafety, NewFilesDurable,
                         ::testing::Values(DurableCase{"split_into_a_few_pieces", 30, "10", false},
                                           DurableCase{"split_into_many_pieces", 500, "3", false},
                                           DurableCase{"split_replacing_a_file", 500, "3", true},
                                           DurableCase{"merge_into_a_new_file", 30, "", false},
                                           DurableCase{"merge_over_a_file", 30, "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A source whose second piece is large: the first piece is whole long before the second is.
std::string smallThenLargePiece()
{
    std::string content;
    for (int i = 0; i < 100; ++i)
        content += "short " + std::to_string(i) + "\n";
    for (int i = 0; i < 100; ++i)
        content += std::string(1000, 'L') + std::to_string(i) + "\n";
    return content;
}

// Killed in the middle of the second piece (SIGXFSZ at the file-size limit, which nothing catches).
TEST(SplitSafety, AKilledJobLeavesNoPieceThatLooksWholeButIsNot)
{
    TempDir dir;
    const std::string source = dir.write("s.txt", smallThenLargePiece());
    const int status = test::runInChild([&] {
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        JobContext context = test::makeContext(dir, {source});
        RecordingUi ui;
        runJob(splitPanel(dir, "100", "0", ""), context, ui);
        return 0;
    });
    ASSERT_EQ(status, -SIGXFSZ);
    auto out = outFolder(dir);
    EXPECT_EQ(out.count("s-2.txt"), 0u) << "the unfinished piece is there under its own name";
    // The finished piece is named with the pieces after it, once they are durable together; until then it
    // waits under a temporary name, as the unfinished one does.
    std::vector<std::string> named;
    for (const auto& [name, bytes] : out) {
        if (!isTemporary(name)) {
            named.push_back(name);
            EXPECT_EQ(name, "s-1.txt");
            const std::string whole = smallThenLargePiece();
            EXPECT_EQ(bytes, whole.substr(0, whole.find('L'))) << "a piece under its name is whole";
        }
    }
    EXPECT_EQ(out.size(), 2u) << "the unfinished piece under a temporary name";

    // The next job removes what the killed one left.
    JobContext context = test::makeContext(dir, {dir.write("other.txt", "x\n")});
    RecordingUi ui;
    FindPanel find;
    find.key = "x";
    ASSERT_EQ(runJob(find, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(test::listFolder(dir.path() / "out"), named);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

TEST(SplitSafety, CancelRemovesTheUnfinishedPiece)
{
    TempDir dir;
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content += std::to_string(i) + "\n";
    const std::string source = dir.write("s.txt", content);
    JobContext context = test::makeContext(dir, {source});
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    // The first report after the start comes at line 32768, inside the second piece.
    context.onProgress = [&](std::size_t, std::size_t, std::uint64_t done, std::uint64_t) {
        if (done > 0)
            cancel = true;
    };
    RecordingUi ui;
    ASSERT_EQ(runJob(splitPanel(dir, "20000", "1", ""), context, ui).outcome, JobOutcome::Cancelled);
    EXPECT_EQ(test::listFolder(dir.path() / "out"), std::vector<std::string>{"s-1.txt"});
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// A symlink planted in the output folder under a piece's name is refused, never written through: the file it
// leads to keeps its content (or is not made, for a link to nothing), the link stays, and the failure names
// the piece; the pieces before it are whole.
TEST(SplitSafety, APieceIsNeverWrittenThroughASymlinkPlantedInTheOutputFolder)
{
    for (const bool toNothing : {false, true}) {
        SCOPED_TRACE(toNothing ? "a link to nothing" : "a link to a file elsewhere");
        TempDir dir;
        const std::string source = dir.write("in.txt", "a\nb\n");
        const fs::path victim = dir.file("elsewhere/v.txt");
        fs::create_directories(victim.parent_path());
        if (!toNothing)
            dir.write("elsewhere/v.txt", "victim\n");
        fs::create_directories(dir.file("out"));
        const fs::path planted = dir.file("out/in-2.txt");
        fs::create_symlink(victim, planted);

        JobContext context = test::makeContext(dir, {source});
        RecordingUi ui;
        const JobResult result = runJob(splitPanel(dir, "1", "0", ""), context, ui);
        EXPECT_EQ(result.outcome, JobOutcome::Failed);
        EXPECT_NE(result.error.find("in-2.txt"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("符号链接"), std::string::npos) << result.error;
        if (toNothing)
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
        else
            EXPECT_EQ(readFile(victim), "victim\n");
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_EQ(fs::read_symlink(planted), victim);
        EXPECT_EQ(readFile(dir.file("out/in-1.txt")), "a\r\n");
        EXPECT_EQ(test::listFolder(dir.path() / "out"), (std::vector<std::string>{"in-1.txt", "in-2.txt"}));
        EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
    }
}

// A hard link under a piece's name is replaced by the piece, even when the job keeps hard links for the files
// it rewrites: the file elsewhere that it shares keeps its content.
TEST(SplitSafety, APieceReplacesAHardLinkInTheOutputFolderRatherThanWritingThroughIt)
{
    for (const bool keepLinks : {false, true}) {
        SCOPED_TRACE(keepLinks ? "keeping links" : "by default");
        TempDir dir;
        const std::string source = dir.write("in.txt", "a\nb\n");
        const std::string victim = dir.write("elsewhere/v.txt", "victim\n");
        fs::create_directories(dir.file("out"));
        fs::create_hard_link(victim, dir.file("out/in-1.txt"));
        JobContext context = test::makeContext(dir, {source});
        context.keepLinks = keepLinks;
        RecordingUi ui;
        const JobResult result = runJob(splitPanel(dir, "1", "0", ""), context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(victim), "victim\n");
        EXPECT_EQ(readFile(dir.file("out/in-1.txt")), "a\r\n");
        EXPECT_FALSE(fs::equivalent(victim, dir.file("out/in-1.txt")));
        // The report says so, without offering what a piece does not do.
        ASSERT_EQ(result.report->notes.size(), 1u);
        EXPECT_NE(result.report->notes[0].find("in-1.txt”另有 1 个硬链接"), std::string::npos);
        EXPECT_EQ(result.report->notes[0].find("保持硬链接"), std::string::npos) << result.report->notes[0];
    }
}

TEST(SplitSafety, WorksWithoutADataFolderUnlessTheTitleLinesAreHuge)
{
    TempDir dir;
    const std::string source = dir.write("s.txt", "t\na\nb\n");
    const std::string blocker = dir.write("blocker", "");
    for (const char* head : {"0", "1"}) {
        JobContext context = test::makeContext(dir, {source});
        context.dataDir = fs::path(blocker) / "data"; // can never be made
        RecordingUi ui;
        const JobResult result = runJob(splitPanel(dir, "1", head, ""), context, ui);
        EXPECT_EQ(result.outcome, JobOutcome::Completed) << head << ": " << result.error;
    }
    EXPECT_EQ(readFile(dir.file("out/s-1.txt")), "t\r\na\r\n");
}

TEST(SplitSafety, HugeTitleLinesGoThroughAScratchFileThatGoesWithTheJob)
{
    TempDir dir;
    const std::string title = std::string(9 << 20, 'T') + "\r\n"; // beyond what is held in memory
    const std::string source = dir.write("s.txt", title + "a\r\nb\r\n");
    JobContext context = test::makeContext(dir, {source});
    RecordingUi ui;
    ASSERT_EQ(runJob(splitPanel(dir, "1", "1", ""), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(dir.file("out/s-1.txt")), title + "a\r\n");
    EXPECT_EQ(readFile(dir.file("out/s-2.txt")), title + "b\r\n");
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// Two processes split their own files at once with one data folder: every piece has its own file's title.
TEST(SplitSafety, TwoJobsAtOnceNeverMixTheirTitleLines)
{
    TempDir dir;
    auto sources = [&](const std::string& job) {
        std::vector<std::string> files;
        for (int f = 0; f < 40; ++f) {
            const std::string name = job + std::to_string(f);
            std::string content = "title of " + name + "\n";
            for (int i = 0; i < 20; ++i)
                content += name + " " + std::to_string(i) + "\n";
            files.push_back(dir.write(name + ".txt", content));
        }
        return files;
    };
    auto start = [&](const std::vector<std::string>& files, const std::string& out) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            JobContext context = test::makeContext(dir, files);
            SplitPanel panel = splitPanel(dir, "10", "1", "");
            panel.outputDir = dir.file(out) + "/";
            RecordingUi ui;
            ::_exit(runJob(panel, context, ui).outcome == JobOutcome::Completed ? 0 : 1);
        }
        return pid;
    };
    const pid_t pa = start(sources("a"), "out-a"), pb = start(sources("b"), "out-b");
    for (const pid_t pid : {pa, pb}) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* out : {"out-a", "out-b"}) {
        const auto pieces = test::listFolder(dir.path() / out);
        EXPECT_EQ(pieces.size(), 80u);
        for (const auto& piece : pieces) {
            const std::string source = piece.substr(0, piece.rfind('-'));
            EXPECT_EQ(readFile(dir.path() / out / piece).rfind("title of " + source + "\r\n", 0), 0u)
                << out << "/" << piece;
        }
    }
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

} // namespace
