#include "CliRunner.h"
#include "commands/JobRunner.h"
#include "commands/Undo.h"
#include "job/JobReport.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;
using nlohmann::json;

namespace {

TEST(CliUndo, UndoesTheLastJobOnceAndThenHasNothingToDo)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    const std::string b = dir.write("b.txt", "x\n2\n");
    ASSERT_EQ(runCliIn(dir, {"delete", "--key", "x", a, b}).status, 0);

    const CliRun dry = runCliIn(dir, {"undo", "--dry-run"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, "特定行删除：将恢复 2 个文件。\n");
    EXPECT_EQ(readFile(a), "1\n");

    const CliRun undone = runCliIn(dir, {"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.err, "已撤销：恢复 2 个文件\n  撤销的作业：特定行删除\n");
    EXPECT_EQ(readFile(a), "x\n1\n");
    EXPECT_EQ(readFile(b), "x\n2\n");

    const CliRun again = runCliIn(dir, {"undo"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, std::string(lindquay::kNothingToUndo) + "\n");
    EXPECT_EQ(runCliIn(dir, {"undo", a}).status, 2);
}

// A data folder that others may write to is refused by every command and by undo, before any file is touched:
// exit status 1 (2 for find) and the message naming the folder and the fix.
TEST(CliUndo, ADataFolderOthersMayWriteToIsRefusedByEveryCommand)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    ASSERT_EQ(runCliIn(dir, {"delete", "--key", "x", a}).status, 0);
    std::filesystem::permissions(dir.file("data"), std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    const std::string fix = "chmod 700 '" + dir.file("data") + "'";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"delete", "--key", "1", a},
                                                 {"find", "--key", "1", a},
                                                 {"sort", a},
                                                 {"undo"},
                                                 {"undo", "--dry-run"}}) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const CliRun run = runCliIn(dir, args);
        // Find's error is grep's status 2.
        EXPECT_EQ(run.status, args.front() == "find" ? 2 : 1);
        EXPECT_NE(run.err.find("“" + dir.file("data") + "”"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(fix), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(a), "1\n");
    }
}

TEST(CliUndo, AJobWithoutUndoLeavesTheRecordBefore)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    const std::string b = dir.write("b.txt", "x\n2\n");
    ASSERT_EQ(runCliIn(dir, {"delete", "--key", "x", a}).status, 0);
    ASSERT_EQ(runCliIn(dir, {"--no-undo", "delete", "--key", "x", b}).status, 0);
    ASSERT_EQ(runCliIn(dir, {"undo"}).status, 0);
    EXPECT_EQ(readFile(a), "x\n1\n");
    EXPECT_EQ(readFile(b), "2\n");
}

// A file the undo left alone is named, with -q too, and the undo did not do all it was asked: status 1.
TEST(CliUndo, NamesTheFileItLeftAlone)
{
    for (const bool quiet : {false, true}) {
        TempDir dir;
        const std::string a = dir.write("a.txt", "x\n1\n");
        const std::string b = dir.write("b.txt", "x\n2\n");
        ASSERT_EQ(runCliIn(dir, {"delete", "--key", "x", a, b}).status, 0);
        dir.write("b.txt", "mine\n");
        const CliRun undone =
            runCliIn(dir, quiet ? std::vector<std::string>{"-q", "undo"} : std::vector<std::string>{"undo"});
        EXPECT_EQ(undone.status, 1) << "quiet: " << quiet;
        EXPECT_NE(undone.err.find("  " + b + "：处理后已被修改，保持原样"), std::string::npos) << undone.err;
        EXPECT_EQ(undone.err.find(a), std::string::npos) << "a restored file is no warning: " << undone.err;
        EXPECT_EQ(readFile(b), "mine\n");
        EXPECT_EQ(readFile(a), "x\n1\n");
    }
}

// -q hides the progress, the forms and the completion, not what the user must know about the job: that it
// cannot be undone, or which file's old content was not kept. The job did what it was asked: status 0.
TEST(CliUndo, QuietStillSaysWhatCannotBeUndone)
{
    {
        TempDir dir;
        const std::string a = dir.write("a.txt", "x\n1\n");
        // A file with a second name is kept by a copy, which a limit of 0 refuses.
        std::filesystem::create_hard_link(a, dir.file("other-name.txt"));
        const CliRun r = runCliIn(dir, {"-q", "--undo-copy-limit", "0", "delete", "--key", "x", a});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("“" + a + "”的原内容超过了撤销副本的大小上限，未保存，不能撤销\n", 0), 0u)
            << r.err;
        EXPECT_EQ(r.err.find("处理完成"), std::string::npos) << r.err;
    }
    {
        TempDir dir;
        const std::string a = dir.write("a.txt", "x\n1\n");
        // An undo folder as the program makes it, which takes no new folder for the job's old content.
        for (const char* folder : {"data", "data/undo"}) {
            std::filesystem::create_directory(dir.file(folder));
            std::filesystem::permissions(dir.file(folder), std::filesystem::perms::owner_all);
        }
        dir.write("data/undo/.lock", "");
        std::filesystem::permissions(dir.file("data/undo/.lock"), std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::owner_write);
        const lindquay::test::NoNewFiles full(dir.path() / "data/undo");
        if (!full.active())
            GTEST_SKIP() << "this file system cannot make a folder take no new file";
        const CliRun r = runCliIn(dir, {"-q", "delete", "--key", "x", a});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(a), "1\n");
        EXPECT_EQ(r.err.rfind("无法在数据文件夹中保存撤销所需的内容，这项作业不能撤销：", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("处理完成"), std::string::npos) << r.err;
    }
}

// Every file changed since: nothing to undo, and each file left is named with where its old content waits,
// with -q too; the undo did not do what it was asked (status 1).
TEST(CliUndo, NothingToUndoNamesEachFileLeftAndItsOldContent)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n1\n");
    const std::string b = dir.write("b.txt", "x\n2\n");
    ASSERT_EQ(runCliIn(dir, {"delete", "--key", "x", a, b}).status, 0);
    dir.write("a.txt", "mine\n");
    dir.write("b.txt", "mine too\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"undo", "--dry-run"},
                                                 {"undo"},
                                                 {"-q", "undo"},
                                                 {"-q", "undo", "--dry-run"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CliRun undone = runCliIn(dir, args);
        EXPECT_EQ(undone.status, 1);
        ASSERT_EQ(undone.err.rfind(std::string(lindquay::kNothingToUndo) + "\n", 0), 0u) << undone.err;
        for (const std::string& file : {b, a}) {
            const std::string line = "\n“" + file + "”：处理后已被修改，保持原样；原来的内容保存在“";
            const auto at = undone.err.find(line);
            ASSERT_NE(at, std::string::npos) << undone.err;
            const auto from = at + line.size();
            const std::string kept = undone.err.substr(from, undone.err.find("”", from) - from);
            EXPECT_EQ(readFile(kept), file == a ? "x\n1\n" : "x\n2\n");
        }
    }
    EXPECT_EQ(readFile(a), "mine\n");
}

// undo's status: 0 when it undid every file, 1 when it left a file alone or could undo none (it names them),
// 2 when there was no job to undo.
TEST(CliUndo, ItsStatusSaysWhetherEveryFileWasUndone)
{
    struct Case
    {
        const char* name;
        // Runs the job (and what came after it) over a and b in dir.
        std::function<void(TempDir& dir, const std::string& a, const std::string& b)> prepare;
        int status;
        const char* left; // how undo names a as left alone; empty when it names no file
        // The report's outcome and counts, for an undo that had a job to undo.
        const char* outcome = "";
        int restored = 0;
        int leftAlone = 0;
    };
    const auto deleteX = [](TempDir& dir, const std::string& a, const std::string& b) {
        ASSERT_EQ(runCliIn(dir, {"delete", "--key", "x", a, b}).status, 0);
    };
    const Case cases[] = {
        {"no job yet", [](TempDir&, const std::string&, const std::string&) {}, 2, ""},
        {"every file undone", deleteX, 0, "", "completed", 2, 0},
        {"undone already",
         [&](TempDir& dir, const std::string& a, const std::string& b) {
             deleteX(dir, a, b);
             ASSERT_EQ(runCliIn(dir, {"undo"}).status, 0);
         },
         2, ""},
        {"one file changed since",
         [&](TempDir& dir, const std::string& a, const std::string& b) {
             deleteX(dir, a, b);
             dir.write("a.txt", "mine\n");
         },
         1, "处理后已被修改，保持原样；原来的内容保存在", "completed", 1, 1},
        {"every file gone since",
         [&](TempDir& dir, const std::string& a, const std::string& b) {
             deleteX(dir, a, b);
             std::filesystem::remove(a);
             std::filesystem::remove(b);
         },
         1, "处理后已被删除或移走，保持原样；原来的内容保存在", "refused", 0, 2},
        {"its new files removed since: nothing left to undo",
         [](TempDir& dir, const std::string& a, const std::string&) {
             ASSERT_EQ(runCliIn(dir, {"split", "--lines", "1", "--out", dir.file("p"), a}).status, 0);
             std::filesystem::remove_all(dir.file("p"));
         },
         2, ""},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? " -q" : ""));
            TempDir dir;
            const std::string a = dir.write("a.txt", "x\n1\n");
            const std::string b = dir.write("b.txt", "x\n2\n");
            c.prepare(dir, a, b);
            std::vector<std::string> args = {"--report", "json", "undo"};
            if (quiet)
                args.insert(args.begin(), "-q");
            const CliRun undone = runCliIn(dir, args);
            EXPECT_EQ(undone.status, c.status) << undone.err;
            // Quoted in the refusal's lines, plain in the lines under a report's summary.
            const bool named = undone.err.find(a + "：" + c.left) != std::string::npos ||
                               undone.err.find(a + "”：" + c.left) != std::string::npos;
            EXPECT_EQ(named, *c.left != '\0') << undone.err;
            if (c.status == 0) {
                EXPECT_EQ(readFile(a), "x\n1\n");
            }
            if (c.restored > 0) {
                EXPECT_EQ(readFile(b), "x\n2\n");
            }
            if (c.status == 2) {
                EXPECT_EQ(undone.err, std::string(lindquay::kNothingToUndo) + "\n");
                continue;
            }
            // A script reads the same from the report.
            const json report = json::parse(undone.out);
            EXPECT_EQ(report["outcome"], c.outcome);
            EXPECT_EQ(report["undone"]["restored"], c.restored);
            EXPECT_EQ(report["undone"]["left"], c.leftAlone);
        }
    }
}

// Every file under dir but the data folder, with its bytes and modification time.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> userFilesIn(const TempDir& dir)
{
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && path.rfind(dir.file("data"), 0) != 0)
            files[path] = {readFile(path), std::filesystem::last_write_time(entry.path())};
    }
    return files;
}

int renamesSeen = 0;

// Kills the process at the second rename of a file into its place.
void killAtTheSecondRename()
{
    if (++renamesSeen == 2)
        ::kill(::getpid(), SIGKILL);
}

// undo --dry-run after a job that died: it says what undo's clean-up after that job would do, and what undo
// would restore, and changes no file; the undo then does it.
TEST(CliUndo, DryRunAfterAKilledJobSaysWhatTheCleanUpWouldDoAndChangesNothing)
{
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(dir.write("f" + std::to_string(i) + ".txt", "x\n" + std::to_string(i) + "\n"));
    // Killed just before the second file takes its new content: the first has it, the second's is a
    // temporary file beside it.
    const int status = lindquay::test::runInChild([&] {
        renamesSeen = 0;
        lindquay::testhooks::beforeRename = killAtTheSecondRename;
        lindquay::JobContext context = lindquay::test::makeContext(dir, files);
        context.jobs = 1;
        lindquay::test::RecordingUi ui;
        lindquay::runJob(lindquay::test::deleteKey("x"), context, ui);
        return 0;
    });
    ASSERT_EQ(status, -SIGKILL);
    std::string temporary;
    for (const std::string& name : lindquay::test::userFiles(dir)) {
        if (lindquay::isWorkFileName(name))
            temporary = dir.file(name);
    }
    ASSERT_FALSE(temporary.empty()) << "the kill left the second file's new content";
    ASSERT_NE(readFile(files[0]), "x\n0\n");
    const auto before = userFilesIn(dir);

    const CliRun dry = runCliIn(dir, {"undo", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "将删除中断的作业留下的临时文件“" + temporary + "”\n特定行删除：将恢复 1 个文件。\n");
    EXPECT_EQ(userFilesIn(dir), before) << "the dry run changed a file";

    const CliRun undone = runCliIn(dir, {"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(files[static_cast<std::size_t>(i)]), "x\n" + std::to_string(i) + "\n");
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// The same for a job killed while it wrote a file in place (its folder takes no new file): the dry run names
// the half-written file, which it leaves as it is, and the undo gives it back its old content.
TEST(CliUndo, DryRunNamesAFileAJobThatDiedWasWritingInPlace)
{
    TempDir dir;
    std::string original;
    for (int i = 0; i < 60000; ++i)
        original += "old content, line " + std::to_string(i) + "\r\n";
    const std::string path = dir.write("locked/f.txt", original);
    const lindquay::test::NoNewFiles guard(dir.path() / "locked");
    if (!guard.active())
        GTEST_SKIP() << "this file system cannot make a folder take no new file";
    const int status = lindquay::test::runInChild([&] {
        lindquay::testhooks::afterCopyBlock = [] { ::raise(SIGKILL); };
        lindquay::JobContext context = lindquay::test::makeContext(dir, {path});
        lindquay::DeletePanel panel;
        panel.mode = lindquay::DeletePanel::Mode::Range;
        panel.firstLine = "1";
        panel.lastLine = "1";
        lindquay::test::RecordingUi ui;
        lindquay::runJob(panel, context, ui);
        return 0;
    });
    ASSERT_EQ(status, -SIGKILL);
    const std::string cut = readFile(path);
    ASSERT_NE(cut, original) << "the kill came before the file was touched";
    const auto before = userFilesIn(dir);

    for (const bool quiet : {false, true}) {
        const CliRun dry = runCliIn(dir, quiet ? std::vector<std::string>{"-q", "undo", "--dry-run"}
                                               : std::vector<std::string>{"undo", "--dry-run"});
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_EQ(dry.out.rfind("上次的作业在改写文件“" + path + "”时中断，将恢复它原来的内容\n", 0), 0u)
            << dry.out;
        EXPECT_NE(dry.out.find("：将恢复 1 个文件。\n"), std::string::npos) << dry.out;
        EXPECT_TRUE(userFilesIn(dir) == before) << "the dry run changed a file";
    }

    const CliRun undone = runCliIn(dir, {"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(readFile(path) == original);
}

// A job from a working folder deeper than the system's path limit (4096 bytes) records its file by its whole
// path, which undo cannot name to the system: it leaves the file, names it with its whole path and the
// reason, and says where its old content is (status 1). In a child: the working folder is the process's.
TEST(CliUndo, AFileDeeperThanThePathLimitIsNamedWholeWithWhereItsOldContentIs)
{
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string said = dir.file("said.txt");
    const int status = lindquay::test::runInChild([&] {
        if (::chdir(dir.path().c_str()) != 0)
            return 100;
        const std::string step(200, 'd');
        for (int i = 0; i < 25; ++i) {
            if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0)
                return 101;
        }
        std::ofstream("a.txt", std::ios::binary) << "x\n1\n";
        std::ostringstream out, err;
        if (lindquay::cli::runCli({"-q", "--data-dir", data, "delete", "--key", "x", "a.txt"}, out, err) != 0)
            return 102;
        std::ostringstream undoOut, undoErr;
        const int undone = lindquay::cli::runCli({"--data-dir", data, "undo"}, undoOut, undoErr);
        std::ifstream in("a.txt", std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char cwd[8192];
        std::ofstream(said, std::ios::binary) << (::getcwd(cwd, sizeof cwd) ? cwd : "") << '\n'
                                              << now << undoErr.str();
        return undone;
    });
    ASSERT_LT(status, 100) << "the deep folder or the job failed";
    EXPECT_EQ(status, 1);
    const std::string text = readFile(said);
    const std::string cwd = text.substr(0, text.find('\n'));
    ASSERT_GT(cwd.size(), 4096u);
    const std::string rest = text.substr(cwd.size() + 1);
    EXPECT_EQ(rest.rfind("1\n", 0), 0u) << "the file keeps what the job left: " << rest;
    const std::string whole = cwd + "/a.txt";
    const std::string line = "“" + whole + "”：完整路径长 " + std::to_string(whole.size()) +
                             " 字节，超过了系统对路径长度的上限，撤销无法处理它，保持原样；原来的内容保存在“";
    const auto at = rest.find(line);
    ASSERT_NE(at, std::string::npos) << rest;
    const auto from = at + line.size();
    EXPECT_EQ(readFile(rest.substr(from, rest.find("”", from) - from)), "x\n1\n");
}

TEST(CliReport, JsonParsesAndHoldsTheFiguresAfterFindsResults)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "apple\npear\napple pie\n");
    const std::string b = dir.write("b.txt", "plum\n");
    const CliRun found = runCliIn(dir, {"-q", "--report", "json", "find", "--key", "apple", a, b});
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.err, "");
    const std::string results = "文件：" + a + " 第1行找到：apple\n文件：" + a + " 第3行找到：apple pie\n";
    ASSERT_EQ(found.out.rfind(results, 0), 0u) << found.out;
    const json report = json::parse(found.out.substr(results.size()));
    EXPECT_EQ(report["command"], "find");
    EXPECT_EQ(report["outcome"], "completed");
    EXPECT_EQ(report["filesDone"], 2);
    EXPECT_EQ(report["totals"]["linesRead"], 4);
    EXPECT_EQ(report["totals"]["linesFound"], 2);
    EXPECT_EQ(report["files"][0]["path"], a);
    EXPECT_EQ(report["files"][0]["linesFound"], 2);
    EXPECT_EQ(report["files"][1]["linesFound"], 0);
    EXPECT_EQ(report["files"][1]["lineEnding"], "LF"); // its own, which the default keeps
    EXPECT_EQ(report["files"][1]["encoding"], "UTF-8");
    EXPECT_FALSE(report["undo"]["undoable"]);
    EXPECT_TRUE(report["seconds"].is_number());

    const CliRun none = runCliIn(dir, {"find", "--key", "cherry", a, b});
    EXPECT_NE(none.err.find(lindquay::kNothingFound), std::string::npos) << none.err;
}

TEST(CliReport, IntoAFileAndTheUndoReportToo)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "1\n\n2\n\n");
    const std::string file = dir.file("report.json");
    const CliRun run = runCliIn(dir, {"delete", "--empty", "--report", "json", "--report-file", file, a});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const json report = json::parse(readFile(file));
    EXPECT_EQ(report["files"][0]["linesRead"], 4);
    EXPECT_EQ(report["files"][0]["linesRemoved"], 2);
    EXPECT_EQ(report["files"][0]["linesWritten"], 2);
    EXPECT_TRUE(report["undo"]["undoable"]);
    EXPECT_EQ(report["undo"]["keptLinks"], 1);

    const CliRun undone = runCliIn(dir, {"-q", "--report", "json", "undo"});
    ASSERT_EQ(undone.status, 0);
    const json undo = json::parse(undone.out);
    EXPECT_EQ(undo["command"], "undo");
    EXPECT_EQ(undo["files"][0]["role"], "restored");
    EXPECT_EQ(readFile(a), "1\n\n2\n\n");
}

// A report into a file that the job writes would put the report over the job's work: refused before the job.
TEST(CliReport, IntoAFileTheJobWritesIsRefusedBeforeTheJob)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args; // REPORT stands for the --report-file value
        const char* report;            // relative to the test's folder
        const char* named;             // the file the refusal names
    };
    const Case cases[] = {
        {"a listed file", {"delete", "--empty", "a.txt"}, "a.txt", "a.txt"},
        {"a listed file through a link", {"delete", "--empty", "a.txt"}, "link.txt", "a.txt"},
        {"a listed file by another path", {"delete", "--empty", "a.txt"}, "sub/../a.txt", "a.txt"},
        {"Merge's output, not there yet", {"merge", "--out", "all.txt", "a.txt"}, "all.txt", "all.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string a = dir.write("a.txt", "1\n\n2\n");
        dir.write("sub/keep", "");
        std::filesystem::create_symlink(a, dir.file("link.txt"));
        std::vector<std::string> args = {"--report", "json", "--report-file", dir.file(c.report)};
        for (const std::string& arg : c.args)
            args.push_back(arg == "a.txt" || arg == "all.txt" ? dir.file(arg) : arg);
        const CliRun run = runCliIn(dir, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("--report-file: “" + dir.file(c.named) + "”"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(a), "1\n\n2\n") << "the job did not run";
        EXPECT_FALSE(std::filesystem::exists(dir.file("all.txt")));
    }
    // A file of its own is fine.
    TempDir dir;
    const std::string a = dir.write("a.txt", "1\n\n2\n");
    const CliRun run =
        runCliIn(dir, {"--report", "json", "--report-file", dir.file("report.json"), "delete", "--empty", a});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(readFile(dir.file("report.json")))["files"][0]["linesRemoved"], 1);
}

// What a script reads from a report: its form's version, why a job was refused, Split's pieces by name and
// what undo did.
TEST(CliReport, NamesTheRefusalThePiecesAndWhatUndoDid)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "1\n2\n3\n");
    struct RefusedCase
    {
        std::vector<std::string> args;
        const char* begins; // the refusal's text, as on stderr
    };
    const RefusedCase refused[] = {
        {{"find", "--key", "a{2,1}", "--regex", a}, "正则表达式有误"},
        {{"delete", "--key", "(", "--regex", a}, "正则表达式有误"},
        {{"split", "--lines", "2", a}, "请选择分拆后新文件输出目录"},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = {"-q", "--report", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, 2);
        const json report = json::parse(r.out);
        EXPECT_EQ(report["version"], lindquay::kReportVersion);
        EXPECT_EQ(report["outcome"], "refused");
        const std::string error = report["error"];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.rfind(c.begins, 0), 0u) << error;
        EXPECT_EQ(r.err, error + "\n");
        const std::string summary = report["summary"];
        EXPECT_EQ(summary.find(lindquay::kNothingFound), std::string::npos) << summary;
        EXPECT_NE(summary.find(error), std::string::npos) << summary;
    }
    EXPECT_EQ(readFile(a), "1\n2\n3\n");

    const CliRun split =
        runCliIn(dir, {"-q", "--report", "json", "split", "--lines", "2", "--out", dir.file("p"), a});
    ASSERT_EQ(split.status, 0) << split.err;
    const json pieces = json::parse(split.out)["files"][0]["outputs"];
    EXPECT_EQ(pieces, json::array({dir.file("p") + "/a-1.txt", dir.file("p") + "/a-2.txt"}));
    for (const auto& piece : pieces)
        EXPECT_TRUE(std::filesystem::exists(piece.get<std::string>())) << piece;

    const CliRun undone = runCliIn(dir, {"-q", "--report", "json", "undo"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(json::parse(undone.out)["undone"], json({{"restored", 0}, {"removed", 2}, {"left", 0}}));

    // a holds no "x": the job leaves it as it is, so only b has something to restore.
    const std::string b = dir.write("b.txt", "x\n1\n");
    ASSERT_EQ(runCliIn(dir, {"-q", "delete", "--key", "x", a, b}).status, 0);
    const CliRun restored = runCliIn(dir, {"-q", "--report", "json", "undo"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(json::parse(restored.out)["undone"], json({{"restored", 1}, {"removed", 0}, {"left", 0}}));
    EXPECT_EQ(readFile(b), "x\n1\n");
}

TEST(CliReport, ACancelledJobSaysWhichFilesWereFinished)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "1\n");
    std::atomic<bool> cancel{true};
    lindquay::cli::CliEnvironment env;
    env.cancel = &cancel;
    const CliRun r = runCliIn(dir, {"sort", a, a}, env);
    EXPECT_EQ(r.status, 130);
    // The first file's form came before the cancel was seen.
    EXPECT_EQ(r.err, a + ": UTF-8, LF\n已取消：完成 0 个文件，第 1 个文件保持原样\n");
}

} // namespace
