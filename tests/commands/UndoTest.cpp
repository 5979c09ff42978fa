/*
 * Runs whole jobs over small files in a temporary folder, then plans and performs an undo and
 * compares the files and report figures with what they should be. The usual path is: write files,
 * build a JobContext over them, call run(), optionally disturb something, then call planUndo() and
 * undo() on the same data folder. That folder is the only link between a job and its undo, so a
 * test may use a fresh context, or another process, for either half. planUndo() has to be asked
 * before undo(), since a finished undo leaves nothing more to undo. The last tests check the
 * JobReport itself against lines counted on disk and through JSON.
 */
#include "TestSupport.h"

#include "commands/Undo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

using namespace lindquay;
using lindquay::test::deleteKey;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;
using lindquay::test::undo;

namespace fs = std::filesystem;

namespace {

// What a restored file must have in common with the original. Tests take one before the job and
// one after the undo and compare the two; a plain comparison of bytes would miss a lost mode,
// owner or time.
struct Snapshot
{
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // Nanoseconds since the epoch in one number. The fixture's time, 1000000000 s and 123456789
    // ns, becomes 1000000000123456789, which fits in 64 signed bits.
    std::int64_t mtimeNs = 0;

    // Reads the attributes with stat, which follows a symbolic link, and the bytes through
    // readFile. A failed stat is recorded as a test failure but does not end the test.
    static Snapshot of(const std::string& path)
    {
        // Starts zeroed because EXPECT_EQ goes on after a failed stat, and the fields are read
        // below in either case.
        struct stat st
        {
        };
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The values must stand in the order in which the members are declared. The mask 07777
        // drops the file type but keeps the set-user-ID, set-group-ID and sticky bits beside the
        // permissions, so a change to one of those shows too.
        return {readFile(path), st.st_mode & 07777, st.st_uid, st.st_gid,
                st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    // Compares member by member, so a field added to the struct takes part in every comparison
    // without further work.
    bool operator==(const Snapshot&) const = default;
};

// Lets GoogleTest print both snapshots when a comparison fails. The mode is shown in octal; the
// stream keeps its number base, so it must be set back to decimal before the owner and the time
// are written.
std::ostream& operator<<(std::ostream& os, const Snapshot& s)
{
    return os << "{" << ::testing::PrintToString(s.bytes) << ", mode " << std::oct << s.mode << std::dec
              << ", owner " << s.uid << ":" << s.gid << ", mtime " << s.mtimeNs << "}";
}

// A file with a mode and (as root) an owner of its own, and a modification time in the past, so that a
// restore that only copies the bytes shows.
std::string fixture(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    // The file is written first because writing sets the modification time, which the last step
    // then moves into the past.
    const std::string path = dir.write(name, bytes);
    ::chmod(path.c_str(), 0640);
    // Giving a file to another owner takes privilege, so without root the file keeps the owner it
    // was made with and the test still checks the rest.
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // The first entry is the access time, the second the modification time. The odd nanoseconds on
    // the second make a restore that keeps only whole seconds fail the comparison.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

// Runs one job to its end with a user interface made just for it, which is dropped afterwards:
// these tests judge a job by its result and by the files. The context is passed by reference, so a
// test can use the same one for a second job.
JobResult run(const Panel& panel, JobContext& context)
{
    RecordingUi ui;
    return runJob(panel, context, ui);
}

// One command for the parameterised test, given as a way to build its panel and not as a finished
// panel.
struct CommandCase
{
    const char* name;
    // Called inside the test body. The cases are created before any test has made its temporary
    // folder, so paths for Merge and Split can be filled in only at that point.
    std::function<Panel(const TempDir&)> panel;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of as
// raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no set-up of its own: each case builds its folder in the test body.
class UndoEachCommand : public ::testing::TestWithParam<CommandCase>
{
};

// Every rewriting command, then undo: the listed files (and a file the command replaced) come back exactly,
// bytes, mode, owner and time, and the files it made are gone.
TEST_P(UndoEachCommand, RestoresEveryFileExactly)
{
    TempDir dir;
    // Mixes what a rewrite may normalise or drop: CR LF ends, a repeated line, an empty line, one
    // with only a space and a tab, and a last line without an end. The undo must bring back all of
    // it byte for byte.
    const std::string a = fixture(dir, "a.txt", "b x\r\n\r\na\r\nb x\r\n \t\r\nlast");
    // Uses bare LF, unlike a.txt, so one job covers both kinds of line end.
    const std::string b = fixture(dir, "b.txt", "2\n1\n\n2\n");
    // Merge's output and one of Split's pieces, there before the job.
    const std::string out = fixture(dir, "out.txt", "earlier output\n");
    // a-1.txt is the name Split gives the first piece of a.txt when pieces are numbered, so the
    // split case below has to replace this file and not merely add to the folder.
    const std::string piece = fixture(dir, "pieces/a-1.txt", "an earlier piece\n");
    // Listed before the job so that further pieces a split adds beside a-1.txt are noticed if the
    // undo leaves them.
    const std::vector<std::string> before = test::listFolder(dir.path() / "pieces");
    // Taken of all four files whatever the command. A file that a command has no business with is
    // thereby checked to have stayed the same through both job and undo.
    const Snapshot sa = Snapshot::of(a), sb = Snapshot::of(b), so = Snapshot::of(out),
                   sp = Snapshot::of(piece);

    JobContext context = test::makeContext(dir, {a, b});
    // The context is built first, but the panel only needs the folder, so the same two listed
    // files serve every command.
    const JobResult result = run(GetParam().panel(dir), context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    ASSERT_TRUE(result.report);
    EXPECT_TRUE(result.report->undoable);
    // With one file system the old content can be kept by hard links, which take no copy of the
    // data.
    EXPECT_EQ(result.report->keptCopies, 0u) << "the data folder is on the files' file system";

    const JobResult undone = undo(context.dataDir);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error;
    EXPECT_EQ(Snapshot::of(a), sa);
    EXPECT_EQ(Snapshot::of(b), sb);
    EXPECT_EQ(Snapshot::of(out), so);
    EXPECT_EQ(Snapshot::of(piece), sp);
    // The order of the checks matters little, but both listings are needed: this one finds pieces
    // left behind, the next finds stray files beside the listed ones, such as temporary files.
    EXPECT_EQ(test::listFolder(dir.path() / "pieces"), before);
    EXPECT_EQ(test::listFolder(dir.path()),
              (std::vector<std::string>{"a.txt", "b.txt", "data", "out.txt", "pieces"}));
    // Nothing left to undo, and the kept content is gone.
    EXPECT_FALSE(planUndo(context.dataDir).possible());
    // A second undo is refused and not failed. What remains in the undo folder is the lock file;
    // the record and the folder of kept content are gone.
    EXPECT_EQ(undo(context.dataDir).outcome, JobOutcome::Refused);
    EXPECT_EQ(test::listFolder(context.dataDir / "undo"), (std::vector<std::string>{".lock"}));
}

// The panel type varies from case to case, so each lambda wraps its own in Panel. The names become
// part of the test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Undo, UndoEachCommand,
    ::testing::Values(CommandCase{"delete_range",
                                  [](const TempDir&) {
                                      DeletePanel p;
                                      p.firstLine = "1";
                                      p.lastLine = "2";
                                      return Panel(p);
                                  }},
                      CommandCase{"delete_key", [](const TempDir&) { return Panel(deleteKey("x")); }},
                      CommandCase{"delete_empty",
                                  [](const TempDir&) {
                                      DeletePanel p;
                                      p.mode = DeletePanel::Mode::Empty;
                                      return Panel(p);
                                  }},
                      CommandCase{"delete_tabs_and_spaces",
                                  [](const TempDir&) {
                                      // Both characters are in the set, which matches the line of
                                      // a.txt that holds only a space and a tab.
                                      DeletePanel p;
                                      p.mode = DeletePanel::Mode::CharSet;
                                      p.tabInSet = p.spaceInSet = true;
                                      return Panel(p);
                                  }},
                      CommandCase{"dedup", [](const TempDir&) { return Panel(DistinctPanel{}); }},
                      CommandCase{"sort",
                                  [](const TempDir&) {
                                      SortPanel panel;
                                      panel.descending = true;
                                      return Panel(panel);
                                  }},
                      CommandCase{"sort_by_field",
                                  [](const TempDir&) {
                                      SortPanel panel;
                                      // Some lines have a second field, such as \"b x\", and
                                      // others, such as \"2\", have none, so the sort also meets
                                      // lines without its key.
                                      panel.field.column = "2";
                                      panel.field.separator = FieldChoice::Separator::Space;
                                      return Panel(panel);
                                  }},
                      CommandCase{"sort_reverse_file",
                                  [](const TempDir&) {
                                      SortPanel panel;
                                      panel.reverseFile = true;
                                      return Panel(panel);
                                  }},
                      CommandCase{"sort_shuffle",
                                  [](const TempDir&) {
                                      SortPanel panel;
                                      panel.shuffle = true;
                                      // A fixed seed makes the shuffled order the same in each
                                      // run, so a failure can be repeated.
                                      panel.seed = "5";
                                      return Panel(panel);
                                  }},
                      CommandCase{"dedup_unique_only_counted",
                                  [](const TempDir&) {
                                      DistinctPanel panel;
                                      // Turns on three options at once, so that the undo is tried
                                      // after a result that differs from a plain removal of
                                      // duplicates.
                                      panel.uniqueOnly = panel.count = panel.keepOrder = true;
                                      return Panel(panel);
                                  }},
                      CommandCase{"dedup_by_field_ignoring_space",
                                  [](const TempDir&) {
                                      DistinctPanel panel;
                                      panel.ignoreSpace = true;
                                      panel.field.column = "1";
                                      panel.field.separator = FieldChoice::Separator::Space;
                                      return Panel(panel);
                                  }},
                      CommandCase{"headtail",
                                  [](const TempDir&) {
                                      HeadTailPanel p;
                                      p.tailText = ";";
                                      return Panel(p);
                                  }},
                      CommandCase{"merge_over_a_file",
                                  [](const TempDir& dir) {
                                      MergePanel p;
                                      // out.txt is not among the listed files. The undo has to put
                                      // its earlier content back, not just delete the merged
                                      // output.
                                      p.outputFile = dir.file("out.txt");
                                      return Panel(p);
                                  }},
                      CommandCase{"merge_over_a_listed_file",
                                  [](const TempDir& dir) {
                                      MergePanel p;
                                      // The output is also the first input, so the job replaces a
                                      // file that it has to read as well, and the undo must return
                                      // its content from before the merge.
                                      p.outputFile = dir.file("a.txt");
                                      return Panel(p);
                                  }},
                      CommandCase{"split_over_a_piece",
                                  [](const TempDir& dir) {
                                      SplitPanel p;
                                      // Two lines to a piece with one title line, and numbered
                                      // names: the first piece of a.txt then lands on the a-1.txt
                                      // that was there before.
                                      p.linesPerPiece = "2";
                                      p.titleLines = "1";
                                      p.outputDir = dir.file("pieces");
                                      p.firstLineNaming = false;
                                      return Panel(p);
                                  }}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(Undo, LeavesAFileChangedSinceAndNamesIt)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\nkeep\n");
    const std::string b = dir.write("b.txt", "x\nkeep too\n");
    JobContext context = test::makeContext(dir, {a, b});
    ASSERT_EQ(run(deleteKey("x"), context).outcome, JobOutcome::Completed);
    // The edit comes after the job and before the plan, so the file no longer matches what the job
    // recorded of its own result.
    dir.write("b.txt", "the user's own edit\n");

    const UndoPlan plan = planUndo(context.dataDir);
    // One file to restore and one to leave: the plan has to separate them in advance, because the
    // question shown to the user is made from these counts.
    EXPECT_EQ(plan.restore, 1u);
    EXPECT_EQ(plan.leave, 1u);
    EXPECT_EQ(plan.question(),
              "将恢复 1 个文件，是否继续？\n（另有 1 个文件在处理后已被改动或无法恢复，将保持原样。）");

    const JobResult undone = undo(context.dataDir);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(a), "x\nkeep\n");
    EXPECT_EQ(readFile(b), "the user's own edit\n");
    const std::string summary = undone.report->summary();
    // Searches for fragments, since the rest of the summary, such as the time taken, differs
    // between runs.
    EXPECT_NE(summary.find("恢复 1 个文件"), std::string::npos) << summary;
    EXPECT_NE(summary.find("“" + fs::path(b).string() + "”"), std::string::npos) << summary;
    // Its old content stays where the report says until the next job.
    const auto& left = undone.report->files.at(1);
    // Index 1 is b.txt, the second listed file. The reference points into the report, so undone
    // has to stay alive while it is used.
    EXPECT_EQ(left.role, "left");
    const std::string note = left.notes.at(0);
    const auto open = note.find("保存在“") + std::string("保存在“").size();
    // The path is cut out from between the quotation marks. Positions in a std::string count bytes
    // and the marks take several bytes each in UTF-8, so the start is moved on by the marker's
    // size and not by its number of characters.
    EXPECT_EQ(readFile(note.substr(open, note.find("”", open) - open)), "x\nkeep too\n");
    // A second undo has nothing to do.
    EXPECT_EQ(undo(context.dataDir).outcome, JobOutcome::Refused);
    EXPECT_EQ(readFile(b), "the user's own edit\n");
}

// Undo gives back content, never an access that someone chose after the job: a file whose mode, owner or
// access control list changed since is left exactly as it is and named, as one whose content changed.
TEST(Undo, LeavesAFileWhoseAccessChangedSinceAndNamesIt)
{
    // One way to change access to the file without touching its content.
    struct Case
    {
        const char* name;
        const char* command; // run on the file after the job; FILE stands for its path
        // Set for the changes of owner and group, which an ordinary user cannot make to this ID.
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"mode", "chmod 600 FILE"},
        {"set-group-ID bit", "chmod g+s FILE"},
        {"owner", "chown 65534 FILE", true},
        {"group", "chgrp 65534 FILE", true},
        {"access control list", "setfacl -m u:65534:rw FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes on with the next case; GTEST_SKIP would return from the test and drop the remaining
        // ones.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        TempDir dir;
        const std::string a = dir.write("a.txt", "x\nkeep\n");
        const std::string b = dir.write("b.txt", "x\nkeep too\n");
        JobContext context = test::makeContext(dir, {a, b});
        ASSERT_EQ(run(deleteKey("x"), context).outcome, JobOutcome::Completed);
        std::string command = c.command;
        // Puts the quoted path in place of the four letters and silences the tool's errors:
        // \"chmod 600 FILE\" becomes \"chmod 600 'PATH' 2>/dev/null\". The redirection ends up
        // last because FILE is the last word of each command.
        command.replace(command.find("FILE"), 4, "'" + b + "' 2>/dev/null");
        // A missing tool or a file system without access control lists gives a non-zero status.
        // The case is then reported as skipped, because without the change there is nothing to
        // check.
        if (std::system(command.c_str()) != 0) {
            std::cout << "SKIPPED: " << c.name << ": " << c.command << " is not possible here\n";
            continue;
        }
        // Taken after the command, not before it: the undo must keep the new access together with
        // the content the job wrote.
        const Snapshot changed = Snapshot::of(b);

        EXPECT_EQ(planUndo(context.dataDir).leave, 1u);
        const JobResult undone = undo(context.dataDir);
        ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error;
        // The other file of the same job is still restored; one file left alone does not hold back
        // the rest.
        EXPECT_EQ(readFile(a), "x\nkeep\n");
        EXPECT_EQ(Snapshot::of(b), changed);
        const std::string summary = undone.report->summary();
        EXPECT_NE(summary.find("“" + fs::path(b).string() + "”"), std::string::npos) << summary;
        const auto& left = undone.report->files.at(1);
        EXPECT_EQ(left.role, "left");
        ASSERT_FALSE(left.notes.empty());
        // The note has to give access as the reason, so that the user is not told of a change in
        // content that never happened.
        EXPECT_NE(left.notes.front().find("处理后权限、所有者或访问控制列表已被修改"), std::string::npos)
            << left.notes.front();
    }
}

// The old content that a note names: "……保存在“PATH”……".
std::string keptContentNamedIn(const std::string& note)
{
    // Kept as a std::string so that size() gives the number of bytes to step over.
    const std::string mark = "保存在“";
    const auto open = note.find(mark);
    // Returns a readable text when no path is named, so that the caller's comparison fails and
    // shows why.
    if (open == std::string::npos)
        return "(no kept content named)";
    const auto from = open + mark.size();
    // The search for the closing mark starts at the path. The message may quote the file's own
    // name earlier, and a search from the beginning would stop at that name's closing mark.
    return readFile(note.substr(from, note.find("”", from) - from));
}

// Nothing to undo is a refusal whose message the caller shows: it comes as the refusal, never as a failure's
// text, and no file is touched. A file left alone is named, with where its old content is.
TEST(Undo, NothingToUndoIsARefusalThatCarriesItsMessage)
{
    // One state of the data folder in which an undo has no file to put back or remove.
    struct Case
    {
        const char* name;
        // Leaves the data folder of a job over a with nothing to undo.
        std::function<void(JobContext&, const std::string& a)> prepare;
        // True where a job's file was left alone, which makes the message longer than the bare
        // kNothingToUndo.
        bool namesTheFile;
    };
    const Case cases[] = {
        {"no job yet",
         [](JobContext& context, const std::string&) { fs::create_directories(context.dataDir); }, false},
        {"undone already",
         [](JobContext& context, const std::string&) {
             // ASSERT macros work here because the lambda returns void. A failure leaves only the
             // lambda, and the checks in the loop still run.
             ASSERT_EQ(run(deleteKey("x"), context).outcome, JobOutcome::Completed);
             ASSERT_EQ(undo(context.dataDir).outcome, JobOutcome::Completed);
         },
         false},
        {"its file changed since",
         [](JobContext& context, const std::string& a) {
             ASSERT_EQ(run(deleteKey("x"), context).outcome, JobOutcome::Completed);
             // Truncates and rewrites the same file, so its inode stays while its content differs.
             // The temporary stream closes at the end of the statement, which puts the text in the
             // file before the undo is planned.
             std::ofstream(a, std::ios::binary | std::ios::trunc) << "the user's own edit\n";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string a = dir.write("a.txt", "x\nkeep\n");
        JobContext context = test::makeContext(dir, {a});
        c.prepare(context, a);
        // Read after the preparation, so the comparison below is with the state the undo met: for
        // the last case that is the user's edit and not the original text.
        const std::string before = readFile(a);

        const UndoPlan plan = planUndo(context.dataDir);
        EXPECT_FALSE(plan.possible());
        const JobResult result = undo(context.dataDir);
        EXPECT_EQ(result.outcome, JobOutcome::Refused);
        // Both texts come from the same state of the folder, the plan's first. The user must read
        // the same message whether the window asks ahead or the undo itself refuses.
        EXPECT_EQ(result.refusal, plan.nothingToUndo()) << "the window says what the undo would";
        // A caller that shows error and refusal in different ways relies on only one of them being
        // filled here.
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(readFile(a), before);
        if (!c.namesTheFile) {
            EXPECT_EQ(result.refusal, kNothingToUndo);
            continue;
        }
        const std::string named = std::string(kNothingToUndo) + "\n“" + a + "”：处理后已被修改，保持原样；";
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // What follows contains the path of the kept content and is checked separately.
        ASSERT_EQ(result.refusal.rfind(named, 0), 0u) << result.refusal;
        EXPECT_EQ(keptContentNamedIn(result.refusal), "x\nkeep\n");
        // The old content stays until the next job, and a second undo says the same.
        EXPECT_EQ(undo(context.dataDir).refusal, result.refusal);
    }
}

// A record that no job wrote (cut short, edited, another program's) is told in the program's words, never in
// the JSON parser's; nothing is touched, and the next job's record takes its place.
TEST(Undo, ACorruptRecordIsToldInTheProgramsWords)
{
    // The first entries are not complete JSON. The later ones parse but have the wrong shape: a
    // number for the id, an object for the entries, an entry that is a number, an entry without
    // the state after the job, a device given as text. Parsing alone would let these through, so
    // the types must be checked as well.
    const char* const records[] = {
        "",
        "{\"id\":\"20260101-000000\",\"report\":{},\"entries\":[\n{\"kind\":\"replaced\"",
        "not json at all",
        "\x89PNG\r\n\x1a\n\0\0\0",
        "[1, 2, 3]",
        "{\"id\":7,\"report\":{},\"entries\":[]}",
        "{\"id\":\"x\",\"report\":{},\"entries\":{\"a\":{\"kind\":\"created\"}}}",
        "{\"id\":\"x\",\"report\":{},\"entries\":[5]}",
        "{\"id\":\"x\",\"report\":{},\"entries\":[{\"kind\":\"created\",\"path\":\"/a\"}]}",
        "{\"id\":\"x\",\"report\":{},\"entries\":[{\"kind\":\"replaced\",\"path\":\"/a\",\"after\":"
        "{\"device\":\"one\",\"inode\":1,\"size\":1,\"mtimeNs\":1}}]}",
    };
    for (const char* text : records) {
        // Printed in escaped form, because some of the texts contain bytes that a terminal cannot
        // show.
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        TempDir dir;
        const std::string a = dir.write("a.txt", "x\nkeep\n");
        const fs::path data = dir.path() / "data";
        // Written before any job has run, at the place where the undo looks for the last job's
        // record.
        const std::string record = dir.write("data/undo/record.json", text);

        EXPECT_FALSE(planUndo(data).possible());
        const JobResult undone = undo(data);
        // Failed and not Refused: an unreadable record does not mean that there was nothing to
        // undo.
        EXPECT_EQ(undone.outcome, JobOutcome::Failed);
        // Compared as a whole, so that no word of the parser's can be added before or after the
        // message.
        EXPECT_EQ(undone.error, "读取撤销记录“" + record + "”失败：" + kCorruptRecord);
        EXPECT_EQ(readFile(a), "x\nkeep\n");

        // Uses the same data folder with the bad record still in it. The job must neither stop at
        // the record nor mix it with its own, as the undo that follows shows.
        JobContext context = test::makeContext(dir, {a});
        ASSERT_EQ(run(deleteKey("x"), context).outcome, JobOutcome::Completed);
        ASSERT_EQ(undo(data).outcome, JobOutcome::Completed);
        EXPECT_EQ(readFile(a), "x\nkeep\n");
    }
}

// An undo may rely only on what is on disk, never on anything the job held in memory.
TEST(Undo, WorksAfterARestart)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "3\n1\n2\n");
    // Spelled out here because the job's context exists only in the child process.
    const fs::path data = dir.path() / "data";
    // The job runs in a process of its own that has ended when the undo begins.
    ASSERT_EQ(test::runInChild([&] {
                  JobContext context = test::makeContext(dir, {a});
                  // A failed GoogleTest check in the child would not reach the parent's results,
                  // so the outcome is passed on as the exit status: 0 for completed, 1 for
                  // anything else.
                  return run(SortPanel{}, context).outcome == JobOutcome::Completed ? 0 : 1;
              }),
              0);
    // Shows that the child really rewrote the file; without this, an undo that did nothing could
    // pass.
    ASSERT_EQ(readFile(a), "1\r\n2\r\n3\r\n");
    ASSERT_TRUE(planUndo(data).possible());
    ASSERT_EQ(undo(data).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(a), "3\n1\n2\n");
}

// A cancelled job still leaves a record, holding the files it had replaced by then.
TEST(Undo, AfterACancelRestoresTheFilesTheJobFinished)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    const std::string b = dir.write("b.txt", "x\n2\n");
    JobContext context = test::makeContext(dir, {a, b});
    context.jobs = 1; // one file after the other, so that the cancel comes between them
    std::atomic<bool> cancel{false};
    // The context holds only a pointer, so the flag has to outlive the run.
    context.cancel = &cancel;
    // Called as files are finished. Setting the flag at the first one lets a.txt complete and
    // stops the job before b.txt is replaced.
    context.onProgress = [&](std::size_t filesDone, std::size_t, std::uint64_t, std::uint64_t) {
        if (filesDone == 1)
            cancel = true;
    };
    const JobResult result = run(deleteKey("x"), context);
    ASSERT_EQ(result.outcome, JobOutcome::Cancelled);
    EXPECT_EQ(result.report->summary(), "已取消：完成 1 个文件，第 2 个文件保持原样");
    ASSERT_EQ(readFile(a), "1\r\n");
    ASSERT_EQ(readFile(b), "x\n2\n");

    const UndoPlan plan = planUndo(context.dataDir);
    // One, not two: b.txt was never replaced, so the plan must neither restore it nor report it as
    // left alone.
    EXPECT_EQ(plan.restore, 1u);
    ASSERT_EQ(undo(context.dataDir).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(a), "x\n1\n");
    EXPECT_EQ(readFile(b), "x\n2\n");
}

// The job never gets to its closing steps, so whatever the undo needs for a finished file must be
// in the data folder before progress is reported for it.
TEST(Undo, AfterAJobThatDiedRestoresTheFilesItFinished)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    const std::string b = dir.write("b.txt", "x\n2\n");
    // The process ends without a word as soon as the first file is done.
    test::runInChild([&] {
        JobContext context = test::makeContext(dir, {a, b});
        context.jobs = 1;
        context.onProgress = [](std::size_t filesDone, std::size_t, std::uint64_t, std::uint64_t) {
            // _exit ends the process without running destructors or flushing stdio buffers, so
            // nothing can be saved on the way out.
            if (filesDone == 1)
                ::_exit(9);
        };
        run(deleteKey("x"), context);
        return 0;
    });
    // Confirms that the first file was replaced before the process ended, without which the
    // restore below would prove nothing.
    ASSERT_EQ(readFile(a), "1\r\n");
    const JobResult undone = undo(dir.path() / "data");
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error;
    EXPECT_EQ(readFile(a), "x\n1\n");
    EXPECT_EQ(readFile(b), "x\n2\n");
}

// Undo reaches back one job. The next job that changes files takes over the record and removes the
// earlier kept content, so old copies do not pile up.
TEST(Undo, OnlyTheLastJobAndANewJobFreesTheOldKeptContent)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    const std::string b = dir.write("b.txt", "x\n2\n");
    JobContext first = test::makeContext(dir, {a});
    ASSERT_EQ(run(deleteKey("x"), first).outcome, JobOutcome::Completed);
    // Counts folders only; the lock and the record lie beside them as plain files and must not be
    // counted.
    const auto folders = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path() / "data" / "undo"))
            n += entry.is_directory();
        return n;
    };
    EXPECT_EQ(folders(), 1u);

    // Find reads only: it keeps no record, and the last job stays the one to undo.
    FindPanel find;
    // The key matches a line of a.txt, so this is a search with a result and not one that ends
    // early with nothing.
    find.key = "1";
    JobContext finding = test::makeContext(dir, {a, b});
    const JobResult found = run(find, finding);
    ASSERT_EQ(found.outcome, JobOutcome::Completed);
    EXPECT_FALSE(found.report->undoable);
    EXPECT_EQ(planUndo(first.dataDir).restore, 1u);

    JobContext second = test::makeContext(dir, {b});
    ASSERT_EQ(run(deleteKey("x"), second).outcome, JobOutcome::Completed);
    // Still one folder: the second job has made its own and the first job's is gone. Two would
    // mean that old content is never freed, none that the new job kept nothing.
    EXPECT_EQ(folders(), 1u);
    ASSERT_EQ(undo(second.dataDir).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(b), "x\n2\n");
    EXPECT_EQ(readFile(a), "1\r\n") << "the job before the last is not undone";
}

// fN.txt holding "x" and N, for N from 0.
std::vector<std::string> numberedFiles(TempDir& dir, int count)
{
    // The returned paths are in number order, so files[i] is the file that holds i; callers rely
    // on that to work out the expected content.
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back(dir.write("f" + std::to_string(i) + ".txt", "x\n" + std::to_string(i) + "\n"));
    return files;
}

// Checks that all of the earlier content is removed when there is much of it, and that the small
// job after it keeps just its own file.
TEST(Undo, ANewJobFreesTheKeptContentOfAJobOverManyFiles)
{
    TempDir dir;
    const std::vector<std::string> files = numberedFiles(dir, 700);
    JobContext first = test::makeContext(dir, files);
    first.jobs = 4;
    ASSERT_EQ(run(deleteKey("x"), first).outcome, JobOutcome::Completed);
    const fs::path undoDir = dir.path() / "data" / "undo";
    // Returns the number of folders and the number of kept files in them. Other files in a job's
    // folder are passed over by their name.
    const auto keptFiles = [&] {
        std::size_t folders = 0;
        std::size_t kept = 0;
        for (const auto& folder : fs::directory_iterator(undoDir)) {
            if (!folder.is_directory())
                continue;
            ++folders;
            for (const auto& entry : fs::directory_iterator(folder.path()))
                kept += entry.path().filename().string().starts_with("kept-");
        }
        return std::pair{folders, kept};
    };
    EXPECT_EQ(keptFiles(), (std::pair<std::size_t, std::size_t>{1, 700}));

    // After the first job files[0] holds just \"0\", which this job deletes, so it leaves the file
    // without lines and keeps one old content.
    JobContext second = test::makeContext(dir, {files[0]});
    ASSERT_EQ(run(deleteKey("0"), second).outcome, JobOutcome::Completed);
    EXPECT_EQ(keptFiles(), (std::pair<std::size_t, std::size_t>{1, 1}));
    ASSERT_EQ(undo(second.dataDir).outcome, JobOutcome::Completed);
    // The expected text is what the first job wrote, not the original \"x\" and \"0\": the undo
    // goes back one step.
    EXPECT_EQ(readFile(files[0]), "0\r\n");
    EXPECT_EQ(readFile(files[699]), "699\r\n") << "the job before the last is not undone";
}

// Four files are worked on at a time here, so records are added from parallel work and none may be
// lost or counted twice.
TEST(Undo, ManyFilesAtOnceAreAllRecordedAndACancelledBatchCountsOnlyWhatItReplaced)
{
    TempDir dir;
    const std::vector<std::string> files = numberedFiles(dir, 40);
    JobContext context = test::makeContext(dir, files);
    context.jobs = 4;
    const JobResult result = run(deleteKey("x"), context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed);
    EXPECT_EQ(result.report->filesDone(), 40u);
    // As many links as files: each old content is kept once, and without a copy.
    EXPECT_EQ(result.report->keptLinks, 40u);
    EXPECT_EQ(planUndo(context.dataDir).restore, 40u);
    ASSERT_EQ(undo(context.dataDir).outcome, JobOutcome::Completed);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(readFile(files[i]), "x\n" + std::to_string(i) + "\n");

    // Cancelled part way: the report counts the files replaced, and undo restores exactly those.
    std::atomic<bool> cancel{false};
    // The first undo has put all 40 files back to their original text, so the same context can run
    // the same job again, now with a way to stop it.
    context.cancel = &cancel;
    context.onProgress = [&](std::size_t filesDone, std::size_t, std::uint64_t, std::uint64_t) {
        // At least ten and not exactly ten, since several files can finish close together. Those
        // under way may still complete after the flag is set, so the test expects no fixed number.
        if (filesDone >= 10)
            cancel = true;
    };
    const JobResult cancelled = run(deleteKey("x"), context);
    ASSERT_EQ(cancelled.outcome, JobOutcome::Cancelled);
    std::size_t changed = 0;
    for (int i = 0; i < 40; ++i)
        changed += readFile(files[i]) != "x\n" + std::to_string(i) + "\n";
    // The count from the disk is the measure for both the report and the plan. If 12 files differ
    // from their original text, the report must say 12 done and the plan 12 to restore.
    EXPECT_EQ(cancelled.report->filesDone(), changed);
    EXPECT_EQ(planUndo(context.dataDir).restore, changed);
    // Covers the case of no changed file as well, where an undo is refused.
    ASSERT_EQ(undo(context.dataDir).outcome, changed > 0 ? JobOutcome::Completed : JobOutcome::Refused);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(readFile(files[i]), "x\n" + std::to_string(i) + "\n");
}

// Two rewrites of one file count as one file to restore, and the content from before the first is
// the one that counts.
TEST(Undo, AFileRewrittenTwiceInOneJobGetsItsFirstContentBack)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\ny\n1\n");
    JobContext context = test::makeContext(dir, {a, a});
    context.jobs = 1; // the second rewrite reads what the first wrote
    DeletePanel p;
    // Deletes the first line at each pass: x, y, 1 becomes y, 1 and then 1. Restoring what the
    // second pass replaced would give y, 1, which is not what the user had.
    p.firstLine = p.lastLine = "1";
    ASSERT_EQ(run(p, context).outcome, JobOutcome::Completed);
    ASSERT_EQ(readFile(a), "1\r\n");
    EXPECT_EQ(planUndo(context.dataDir).restore, 1u);
    ASSERT_EQ(undo(context.dataDir).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(a), "x\ny\n1\n");
}

// Files that a job created are removed by the undo and not restored, but only as long as they are
// as the job left them.
TEST(Undo, SplitPiecesGoAndAChangedPieceStays)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "1\n2\n3\n4\n5\n");
    JobContext context = test::makeContext(dir, {a});
    SplitPanel p;
    // Five lines at two to a piece give 2 + 2 + 1, so three pieces.
    p.linesPerPiece = "2";
    p.outputDir = dir.file("out");
    p.firstLineNaming = false;
    const JobResult result = run(p, context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed);
    ASSERT_EQ(test::listFolder(dir.path() / "out"),
              (std::vector<std::string>{"a-1.txt", "a-2.txt", "a-3.txt"}));
    dir.write("out/a-2.txt", "edited\n");
    const UndoPlan plan = planUndo(context.dataDir);
    // Of the three pieces, the edited a-2.txt is left. The source file appears in neither count
    // because Split only reads it.
    EXPECT_EQ(plan.remove, 2u);
    EXPECT_EQ(plan.question(),
              "将删除 2 个新文件，是否继续？\n（另有 1 个文件在处理后已被改动或无法恢复，将保持原样。）");
    ASSERT_EQ(undo(context.dataDir).outcome, JobOutcome::Completed);
    EXPECT_EQ(test::listFolder(dir.path() / "out"), (std::vector<std::string>{"a-2.txt"}));
    EXPECT_EQ(readFile(a), "1\n2\n3\n4\n5\n");
}

// When the file itself is written over, a hard link to it would change along with it, so the old
// content can be kept only as a real copy.
TEST(Undo, AFileRewrittenInPlaceGetsTheCopyThatGuardedTheWrite)
{
    TempDir dir;
    // A folder that takes no new file: the rewrite writes over the file in place.
    const std::string a = fixture(dir, "locked/a.txt", "x\n1\n");
    // Made after the file, which could not be created in the folder once this is in force, and
    // kept in scope until the undo is done so that the restore meets the same limit.
    const test::NoNewFiles locked(dir.path() / "locked");
    if (!locked.active())
        GTEST_SKIP() << "this file system cannot make a folder take no new file";
    const Snapshot before = Snapshot::of(a);
    JobContext context = test::makeContext(dir, {a});
    const JobResult result = run(deleteKey("x"), context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    ASSERT_EQ(readFile(a), "1\r\n");
    // One copy although both folders are on one file system: the way the file is written decides
    // this here.
    EXPECT_EQ(result.report->keptCopies, 1u);
    ASSERT_EQ(undo(context.dataDir).outcome, JobOutcome::Completed);
    // The whole snapshot is compared, so the restore must also bring back the mode, the owner
    // where it was changed, and the old modification time.
    EXPECT_EQ(Snapshot::of(a), before);
}

// A small tmpfs for the data folder, so that it is on another file system than the files. Needs root.
class OtherFileSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mount point has to exist before anything can be mounted on it.
        fs::create_directories(mountPoint());
        // Four MiB is small enough for the tests below to fill. A skip in SetUp keeps the test
        // body from running, but TearDown is still called.
        if (::mount("tmpfs", mountPoint().c_str(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); run as root to test a data folder on another file system";
        mounted_ = true;
    }
    void TearDown() override
    {
        // Unmounts only what was mounted. Detaching works even while something still has a file
        // open there, and it happens before dir_ is destroyed, as members outlive TearDown.
        if (mounted_)
            ::umount2(mountPoint().c_str(), MNT_DETACH);
    }
    // Lies inside the temporary folder, so the listed files in dir_ and the data folder below are
    // on two file systems.
    fs::path mountPoint() const { return dir_.path() / "mnt"; }
    fs::path dataDir() const { return mountPoint() / "data"; }

    TempDir dir_;
    // Set only after mount succeeds; tells TearDown whether there is anything to unmount.
    bool mounted_ = false;
};

// A hard link cannot cross file systems, so the old content is kept by a copy, and the report
// counts it as such.
TEST_F(OtherFileSystem, OldContentIsCopiedAndRestored)
{
    const std::string a = fixture(dir_, "a.txt", "x\n1\n");
    const Snapshot before = Snapshot::of(a);
    JobContext context = test::makeContext(dir_, {a});
    context.dataDir = dataDir();
    const JobResult result = run(deleteKey("x"), context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed);
    EXPECT_EQ(result.report->keptLinks, 0u);
    EXPECT_EQ(result.report->keptCopies, 1u);
    // The original text is x, line end, 1, line end: 4 bytes. The copy is counted at its size
    // before the job, not at the size of the new content.
    EXPECT_EQ(result.report->keptCopyBytes, 4u);
    EXPECT_NE(result.report->summary().find("为撤销复制了 1 个文件的原内容"), std::string::npos);
    ASSERT_EQ(undo(dataDir()).outcome, JobOutcome::Completed);
    EXPECT_EQ(Snapshot::of(a), before);
}

TEST_F(OtherFileSystem, AFileOverTheCopyLimitIsNotKeptAndTheReportSaysSo)
{
    const std::string small = dir_.write("small.txt", "x\n1\n");
    const std::string large = dir_.write("large.txt", "x\n" + std::string(1000, 'y') + "\n");
    JobContext context = test::makeContext(dir_, {small, large});
    context.dataDir = dataDir();
    // The limit lies between the two files: small.txt has 4 bytes, large.txt has 2 + 1000 + 1 =
    // 1003. One is copied, the other is rewritten without being kept.
    context.undoCopyLimit = 100;
    const JobResult result = run(deleteKey("x"), context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed);
    EXPECT_EQ(result.report->keptCopies, 1u);
    EXPECT_EQ(result.report->notKept, 1u);
    EXPECT_NE(result.report->summary().find("1 个文件的原内容未保存，不能撤销"), std::string::npos)
        << result.report->summary();
    ASSERT_EQ(result.report->notes.size(), 1u);
    // The note has to name the file, so that the user learns which one cannot be brought back.
    EXPECT_NE(result.report->notes[0].find(large), std::string::npos);

    const UndoPlan plan = planUndo(dataDir());
    EXPECT_EQ(plan.restore, 1u);
    // The file whose content was not kept still counts in the plan, as one to leave, so the user
    // hears of it before agreeing.
    EXPECT_EQ(plan.leave, 1u);
    const JobResult undone = undo(dataDir());
    ASSERT_EQ(undone.outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(small), "x\n1\n");
    // Stays as the job wrote it, and the undo still completes for the other file.
    EXPECT_EQ(readFile(large), std::string(1000, 'y') + "\r\n");
    EXPECT_NE(undone.report->summary().find(large), std::string::npos) << undone.report->summary();
}

TEST_F(OtherFileSystem, AFullDataFolderCostsUndoNotTheJob)
{
    // A little over 6 MiB, more than the 4 MiB of the data folder, so the copy cannot fit.
    const std::string a = dir_.write("a.txt", "x\n" + std::string(6 << 20, 'y') + "\n");
    JobContext context = test::makeContext(dir_, {a});
    context.dataDir = dataDir();
    const JobResult result = run(deleteKey("x"), context);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    // The 6 MiB line of y and its CR LF: the key line is gone and the rewrite is complete,
    // although its old content could not be kept.
    EXPECT_EQ(readFile(a).size(), (6u << 20) + 2);
    EXPECT_EQ(result.report->notKept, 1u);
    // The one changed file has no old content to go back to, so there is nothing that an undo
    // could do.
    EXPECT_FALSE(planUndo(dataDir()).possible());
}

// The last job's old content fills the data folder: a sort that finds no room for its line table says so in
// the program's words, naming the data folder, what fills it and how much, and how to free it.
TEST_F(OtherFileSystem, AFullDataFolderSaysWhatFillsItAndHowToFreeIt)
{
    // Just over 3 MiB is copied into the 4 MiB data folder, which leaves less than 1 MiB for the
    // sort that follows.
    const std::string big = dir_.write("big.txt", "x\n" + std::string(3 << 20, 'y') + "\n");
    JobContext first = test::makeContext(dir_, {big});
    first.dataDir = dataDir();
    const JobResult kept = run(deleteKey("x"), first);
    ASSERT_EQ(kept.outcome, JobOutcome::Completed) << kept.error;
    ASSERT_EQ(kept.report->keptCopies, 1u);

    std::string lines;
    // 7919 shares no factor with 40000, so the products modulo 40000 give each number from 0 to
    // 39999 once, in scattered order: 0, 7919, 15838 and so on. The largest product, 316752081,
    // still fits in an int.
    for (int i = 0; i < 40000; ++i)
        lines += std::to_string(i * 7919 % 40000) + " some words to sort by\n";
    const std::string toSort = dir_.write("sort.txt", lines);
    JobContext second = test::makeContext(dir_, {toSort});
    second.dataDir = dataDir();
    const JobResult sorted = run(SortPanel{}, second);
    ASSERT_EQ(sorted.outcome, JobOutcome::Failed);
    EXPECT_NE(sorted.error.find("“" + dataDir().string() + "”失败："), std::string::npos) << sorted.error;
    // The size shown is that of the copy made above, rounded to one decimal.
    EXPECT_NE(sorted.error.find("上次处理为撤销而保存的原内容占用 3.0 MiB"), std::string::npos)
        << sorted.error;
    EXPECT_NE(sorted.error.find("“" + (dataDir() / "undo").string() + "”"), std::string::npos)
        << sorted.error;
    EXPECT_NE(sorted.error.find("撤销上次处理，或删除这个文件夹"), std::string::npos) << sorted.error;
    EXPECT_EQ(sorted.error.find("full"), std::string::npos) << "the engine's own words: " << sorted.error;
    // The sort fails before it replaces anything, so the user's file is as it was.
    EXPECT_EQ(readFile(toSort), lines);
    // As the message says: once the last job is undone, the sort has room.
    ASSERT_EQ(undo(dataDir()).outcome, JobOutcome::Completed);
    // Works with the same context as before. The failed sort must not have taken the place of the
    // first job's record, or the undo above could not have freed the space.
    EXPECT_EQ(run(SortPanel{}, second).outcome, JobOutcome::Completed);
}

// The report's figures against what is in the files.
std::uint64_t countLines(const std::string& path)
{
    const std::string bytes = readFile(path);
    // Counts LF bytes, so a CR LF pair counts once and a last line without an end is not counted.
    return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// The jobs run one after the other on the same two files, so the figures expected later depend on
// what the earlier ones left; their order cannot be changed freely.
TEST(JobReport, FiguresMatchTheFiles)
{
    TempDir dir;
    std::string text;
    std::uint64_t withKey = 0;
    for (int i = 0; i < 1000; ++i) {
        // True for 0, 7, 14 up to 994, which makes 143 of the 1000 lines.
        const bool key = i % 7 == 0;
        withKey += key;
        text += (key ? "key " : "line ") + std::to_string(i % 50) + "\n";
    }
    const std::string a = dir.write("a.txt", text);
    const std::string b = dir.write("b.txt", text);

    FindPanel find;
    find.key = "key";
    JobContext finding = test::makeContext(dir, {a, b});
    const JobResult found = run(find, finding);
    ASSERT_EQ(found.outcome, JobOutcome::Completed);
    EXPECT_EQ(found.report->total(&FileFigures::linesRead), 2000u);
    EXPECT_EQ(found.report->total(&FileFigures::linesFound), 2 * withKey);
    // The total over both files is 286; the figure of a single file must be its own 143 and not a
    // running sum.
    EXPECT_EQ(found.report->files.at(1).linesFound, withKey);
    EXPECT_EQ(found.report->files.at(0).encoding, "UTF-8");
    // The files hold bare LF at this point, so this figure is not the line end found in the input.
    EXPECT_EQ(found.report->files.at(0).lineEnding, "CR LF");
    find.key = "nowhere";
    const JobResult none = run(find, finding);
    // Checks that the summary starts with the message for no match; the text after it is left
    // open.
    EXPECT_EQ(none.report->summary().rfind(kNothingFound, 0), 0u) << none.report->summary();

    JobContext deleting = test::makeContext(dir, {a});
    const JobResult deleted = run(deleteKey("key"), deleting);
    ASSERT_EQ(deleted.outcome, JobOutcome::Completed);
    EXPECT_EQ(deleted.report->files.at(0).linesRead, 1000u);
    EXPECT_EQ(deleted.report->files.at(0).linesRemoved, withKey);
    // 1000 lines less the 143 with the key leaves 857, counted from the file and not from the
    // report's other figures.
    EXPECT_EQ(deleted.report->files.at(0).linesWritten, countLines(a));

    JobContext deduping = test::makeContext(dir, {b});
    const JobResult deduped = run(DistinctPanel{}, deduping);
    EXPECT_EQ(deduped.report->files.at(0).linesWritten, countLines(b));
    // Each of \"key\" and \"line\" occurs with all 50 remainders, which gives 100 different lines.
    // For \"key\" this holds because multiples of 7 run through every remainder of 50 within the
    // first 350 numbers.
    EXPECT_EQ(deduped.report->files.at(0).linesWritten, 100u);
    EXPECT_EQ(deduped.report->files.at(0).linesRemoved, 900u);

    SplitPanel split;
    split.linesPerPiece = "30";
    split.titleLines = "1";
    split.outputDir = dir.file("pieces");
    split.firstLineNaming = false;
    JobContext splitting = test::makeContext(dir, {a});
    const JobResult pieces = run(split, splitting);
    ASSERT_EQ(pieces.outcome, JobOutcome::Completed);
    // Leaves out the title line, which is not divided among the pieces: 857 - 1 = 856.
    const std::uint64_t content = countLines(a) - 1;
    // Rounds up: (856 + 29) / 30 is 29, that is 28 full pieces and one with the remaining 16
    // lines.
    EXPECT_EQ(pieces.report->files.at(0).pieces, (content + 29) / 30);
    std::uint64_t written = 0;
    // Adds up the lines actually in the pieces, so title lines repeated in them are included in
    // what the report must state.
    for (const auto& name : test::listFolder(dir.path() / "pieces"))
        written += countLines((dir.path() / "pieces" / name).string());
    EXPECT_EQ(pieces.report->files.at(0).linesWritten, written);
    EXPECT_EQ(test::listFolder(dir.path() / "pieces").size(), pieces.report->files.at(0).pieces);

    MergePanel merge;
    merge.outputFile = dir.file("all.txt");
    merge.blankLines = "2";
    JobContext merging = test::makeContext(dir, {a, b});
    const JobResult merged = run(merge, merging);
    ASSERT_EQ(merged.outcome, JobOutcome::Completed);
    EXPECT_EQ(merged.report->filesDone(), 2u);
    // By now a.txt has 857 lines and b.txt has 100, so 957 are read.
    EXPECT_EQ(merged.report->total(&FileFigures::linesRead), countLines(a) + countLines(b));
    // Counted from the output, because the blank lines asked for between files are written without
    // having been read.
    EXPECT_EQ(merged.report->total(&FileFigures::linesWritten), countLines(dir.file("all.txt")));
}

TEST(JobReport, JsonRoundTrip)
{
    JobReport r;
    r.command = "delete";
    r.outcome = "completed";
    // Two files listed but only one with figures below; the summary must count the one that was
    // processed.
    r.listed = 2;
    r.seconds = 0.5;
    FileFigures f;
    // A name outside ASCII, which has to survive the way into JSON and back.
    f.path = "/tmp/文件.txt";
    f.linesRead = 10;
    f.linesWritten = 7;
    f.linesRemoved = 3;
    f.encoding = "GB18030";
    f.lineEnding = "LF";
    f.notes = {"a note"};
    r.files = {f};
    r.keptLinks = 1;
    const JobReport back = JobReport::fromJson(r.toJson());
    // Comparing the two texts covers every field that is written out, but a field left out by
    // toJson would go unnoticed here.
    EXPECT_EQ(back.toJson(), r.toJson());
    // Checks the values after the round trip in the form the user reads: the command's Chinese
    // name, the figures set above, and 0.5 seconds shown with two decimals.
    EXPECT_EQ(back.summary(), "特定行删除：处理 1 个文件，读取 10 行，写入 7 行，删除 3 行，用时 0.50 秒");
}

} // namespace
