// The results of the rewriting commands elsewhere: -o FILE for one file (- for stdout), --output-dir DIR for
// several; the listed files stay as they are, the outputs are recorded for undo, and what would go wrong is
// refused before any file is touched.
#include "CliRunner.h"
#include "job/JobReport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// The rows hold no expected result. The test takes that from an in-place run of the same command,
// so a new row needs only a command and an input, and the row then checks that both ways of
// writing agree.
struct WriteCase
{
    const char* name;
    // The command word comes first, then its options, with no file among them: the callers append
    // the path, or -o and the path, so one row serves both runs.
    std::vector<std::string> command;
    // Exact bytes, not text. A row with a NUL inside gives its length, as a plain literal would
    // end there: the UTF-16 rows are FF FE, b 00, 0A 00, so 6 bytes, of which only 3 would be left
    // without the 6.
    std::string input;
};

// Each rewriting command on a file it changes and on one it has nothing to change in (a copy then).
const WriteCase kWriteCases[] = {
    {"delete_changes", {"delete", "--empty"}, "b\n\na\n"},
    {"delete_nothing", {"delete", "--empty"}, "b\na\n"},
    {"dedup_changes", {"dedup", "--keep-order"}, "b\na\nb\n"},
    {"dedup_nothing", {"dedup", "--keep-order"}, "b\na\n"},
    {"sort_changes", {"sort"}, "b\r\na\r\n"},
    {"sort_nothing", {"sort"}, "a\nb"},
    {"headtail_changes", {"headtail", "--head", "> "}, "b\na\n"},
    {"headtail_utf16",
     {"headtail", "--head", "> "},
     std::string("\xFF\xFE"
                 "b\0\n\0",
                 6)},
    {"headtail_nothing_utf16",
     {"headtail", "--head", "b"},
     std::string("\xFF\xFE"
                 "b\0\n\0",
                 6)},
    {"replace_changes", {"replace", "--key", "a", "--with", "x"}, "b\na\nb\n"},
    {"replace_nothing", {"replace", "--key", "z", "--with", "x"}, "b\na\nb"},
    {"convert_changes", {"convert", "--to", "utf-16le"}, "b\na\n"},
    {"convert_nothing", {"convert", "--to", "utf-8"}, "b\r\n苹果\n"},
    {"binary_copied", {"sort"}, std::string("b\0\na\n", 5)},
};

// What the command makes of the input in place, on a file of its own.
std::string inPlaceResult(const TempDir& dir, const WriteCase& c)
{
    // A folder of its own keeps this file apart from the in.txt and out.txt the caller writes in
    // the same TempDir.
    const std::string file = dir.write("inplace/f.txt", c.input);
    // Without --no-undo this helper run could be taken for the job that the caller's later undo is
    // meant to take back.
    std::vector<std::string> args = {"-q", "--no-undo"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back(file);
    const CliRun r = runCliIn(dir, args);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    return readFile(file);
}

json reportOf(const CliRun& r)
{
    // Parses from the first brace on, so whatever the command prints before the report is skipped.
    // With no brace at all find gives npos and substr throws, which fails the test instead of
    // parsing nothing.
    return json::parse(r.out.substr(r.out.find('{')));
}

bool hasNote(const json& file, const std::string& note)
{
    // The entry must have a "notes" field: operator[] on a const json does not add a missing key,
    // so it cannot be used to ask whether the field is there.
    for (const auto& n : file["notes"])
        if (n == note)
            return true;
    return false;
}

// -o FILE, new and existing: FILE holds what the command makes in place, the listed file keeps its bytes, the
// report names the output, and undo removes the new output or gives the old one its content back.
TEST(CliOutput, EachRewritingCommandWritesItsResultToTheOutputAndUndoTakesItBack)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    for (const WriteCase& c : kWriteCases) {
        // Both rounds get a TempDir of their own, so neither the output nor the files of one round
        // can be met by the next.
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", output there before" : ", new output"));
            TempDir dir;
            const std::string expected = inPlaceResult(dir, c);
            const std::string input = dir.write("in.txt", c.input);
            // Only the path is made here. The file has to stay absent in the round for a new
            // output, since undo is later expected to leave nothing at that place.
            const std::string output = dir.file("out.txt");
            if (existing)
                dir.write("out.txt", "old output\n");
            std::vector<std::string> args = {"--report", "json"};
            args.insert(args.end(), c.command.begin(), c.command.end());
            args.insert(args.end(), {"-o", output, input});
            const CliRun r = runCliIn(dir, args);
            // Stops here on failure, as the lines below parse a report that a failed run need not
            // have printed.
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readFile(output), expected);
            EXPECT_EQ(readFile(input), c.input);
            const json report = reportOf(r);
            ASSERT_EQ(report["files"].size(), 1u);
            const json& file = report["files"][0];
            EXPECT_EQ(file["path"], input);
            EXPECT_EQ(file["outputs"], json::array({output}));
            // Nothing to change: the output is a copy, and the report says so.
            EXPECT_EQ(hasNote(file, lindquay::kOutputCopyNote), expected == c.input) << file.dump();
            EXPECT_EQ(report["undo"]["undoable"], true);

            // Run in the same TempDir, right after the job with -o, so that job is the one to be
            // undone.
            const CliRun undone = runCliIn(dir, {"-q", "undo"});
            EXPECT_EQ(undone.status, 0) << undone.err;
            if (existing)
                EXPECT_EQ(readFile(output), "old output\n");
            else
                EXPECT_FALSE(fs::exists(output));
            // Checked a second time because undo must only touch the output; restoring or removing
            // the listed file would show here.
            EXPECT_EQ(readFile(input), c.input);
        }
    }
}

// --output-dir: each file's result under its own name, also with several files worked on at once; the listed
// files keep their bytes; undo removes them all.
TEST(CliOutput, OutputDirTakesEachResultUnderItsOwnName)
{
    // The expectations are the same for one worker and for four, so the results must not depend on
    // the order in which the files are finished.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        TempDir dir;
        // The folder has to be there before the run: a missing one is refused, as
        // output_dir_missing shows below.
        fs::create_directories(dir.file("results"));
        // One of the four results replaces a file that is already there. Undo then has to do both
        // of its jobs at once: remove three new files and give this one its old content back.
        const std::string kept = dir.write("results/c.txt", "an older result\n");
        std::vector<std::string> files;
        std::map<std::string, std::string> contents;
        // Two names lie in subfolders, but the results are looked for under the last part of the
        // path only: a/a.txt becomes results/a.txt, not results/a/a.txt.
        for (const char* name : {"a/a.txt", "b/b.txt", "c.txt", "d.txt"}) {
            const std::string content = std::string("x\n\n") + name + "\n";
            files.push_back(dir.write(name, content));
            // Keyed by the path that was just written, so that each listed file and its result can
            // be checked against its own content.
            contents[files.back()] = content;
        }
        std::vector<std::string> args = {"-q",           "--jobs",           jobs, "delete", "--empty",
                                         "--output-dir", dir.file("results")};
        args.insert(args.end(), files.begin(), files.end());
        const CliRun r = runCliIn(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto& [file, content] : contents) {
            EXPECT_EQ(readFile(file), content);
            const std::string result = dir.file("results") + "/" + fs::path(file).filename().string();
            // The content starts with three characters, x and two line ends, so substr(3) is the
            // name line. For a/a.txt the input "x\n\na/a.txt\n" must become "x\na/a.txt\n": only
            // the empty line goes.
            EXPECT_EQ(readFile(result), "x\n" + content.substr(3)) << result;
        }
        ASSERT_EQ(runCliIn(dir, {"-q", "undo"}).status, 0);
        EXPECT_EQ(lindquay::test::listFolder(dir.file("results")), std::vector<std::string>{"c.txt"});
        EXPECT_EQ(readFile(kept), "an older result\n");
    }
}

struct RefusalCase
{
    const char* name;
    std::vector<std::string>
        args;        // IN (in.txt), IN2 (other/in.txt), B (b.txt), DIR (a folder) stand for paths
    // All of stderr, line end included, as it is compared for equality.
    std::string err; // the same words, the paths put in
    // No row sets another status, so each refusal in the table is expected to end with 2.
    int status = 2;
};

// Every refusal comes before any file is touched: the listed files keep their bytes, no output appears, and
// the record of the job before stays (undo still undoes that one).
TEST(CliOutput, WhatWouldGoWrongIsRefusedBeforeAnyFileIsTouched)
{
    // One folder serves all cases because the paths below are fixed once; its content is made anew
    // for each case.
    TempDir dir;
    const std::map<std::string, std::string> paths = {
        {"IN", dir.file("in.txt")},    {"IN2", dir.file("other/in.txt")}, {"B", dir.file("b.txt")},
        {"DIR", dir.file("results")},  {"LINK", dir.file("link.txt")},    {"NEW", dir.file("new.txt")},
        {"MISSING", dir.file("gone")}, {"DATA", dir.file("data")},
    };
    // Puts the paths in for the words: "DIR:/in.txt" becomes the path of results followed by
    // /in.txt. The colon keeps the words apart, as "IN2:" does not contain "IN:", and keeps a word
    // without a colon as it is.
    const auto put = [&](std::string text) {
        for (const auto& [word, path] : paths) {
            // The search starts from the front after each replacement, so a word may occur several
            // times in a message. For the same reason no path may itself contain its word with a
            // colon, or the loop would not end.
            for (std::size_t at; (at = text.find(word + ":")) != std::string::npos;)
                text.replace(at, word.size() + 1, path);
        }
        return text;
    };
    const RefusalCase cases[] = {
        {"two_inputs_of_one_name",
         {"sort", "--output-dir", "DIR:", "IN:", "IN2:"},
         "lindquay-cli: --output-dir: “IN:”和“IN2:”同名，两个结果会写到同一个文件“DIR:/in.txt”\n"},
        {"one_file_listed_twice",
         {"sort", "--output-dir", "DIR:", "B:", "B:"},
         "lindquay-cli: --output-dir: “B:”和“B:”同名，两个结果会写到同一个文件“DIR:/b.txt”\n"},
        {"output_dir_missing",
         {"sort", "--output-dir", "MISSING:", "IN:"},
         "lindquay-cli: --output-dir: 'MISSING:' does not exist\n"},
        {"output_dir_is_a_file",
         {"sort", "--output-dir", "B:", "IN:"},
         "lindquay-cli: --output-dir: 'B:' is not a folder\n"},
        {"output_dir_holds_the_input",
         {"sort", "--output-dir", "DIR:", "DIR:/in.txt"},
         "lindquay-cli: --output-dir: “DIR:/in.txt”是要读的文件，结果不能写在它上面（要原地改写，就不用 -o "
         "和 "
         "--output-dir）\n"},
        {"output_is_the_input",
         {"sort", "-o", "IN:", "IN:"},
         "lindquay-cli: --output: “IN:”是要读的文件，结果不能写在它上面（要原地改写，就不用 -o 和 "
         "--output-dir）\n"},
        {"output_is_a_link_to_the_input",
         {"sort", "-o", "LINK:", "IN:"},
         "lindquay-cli: --output: “LINK:”是要读的文件“IN:”，结果不能写在它上面（要原地改写，就不用 -o 和 "
         "--output-dir）\n"},
        {"output_is_a_folder",
         {"sort", "-o", "DIR:", "IN:"},
         "lindquay-cli: --output: 写入文件“DIR:”失败：这是一个文件夹\n"},
        {"output_folder_missing",
         {"sort", "--output", "MISSING:/x.txt", "IN:"},
         "lindquay-cli: --output: 创建文件“MISSING:/x.txt”失败：它所在的文件夹“MISSING:”不存在\n"},
        {"output_for_two_files",
         {"sort", "-o", "NEW:", "IN:", "B:"},
         "lindquay-cli: -o/--output takes one file, not 2 (use --output-dir DIR for several)\n"},
        {"both_ways_at_once",
         {"sort", "-o", "NEW:", "--output-dir", "DIR:", "IN:"},
         "lindquay-cli: -o/--output and --output-dir do not go together\n"},
        {"detect_writes_nothing",
         {"convert", "--detect", "-o", "NEW:", "IN:"},
         "lindquay-cli: --detect writes no file: -o and --output-dir do not go with it\n"},
        {"not_for_find",
         {"find", "--key", "a", "-o", "NEW:", "IN:"},
         "lindquay-cli: unknown option '-o' for find (see lindquay-cli find --help)\n"},
        {"report_over_the_output",
         {"sort", "--report-file", "NEW:", "-o", "NEW:", "IN:"},
         "lindquay-cli: --report-file: “NEW:”是这项作业要写的文件，报告会盖掉作业的结果；请另选一个文件\n"},
        {"a_missing_input_before_the_output",
         {"sort", "-o", "NEW:", "MISSING:"},
         "lindquay-cli: 打开文件“MISSING:”失败：文件或文件夹不存在\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A file that one case wrongly leaves behind must not be met by the next. This removes the
        // folder itself too; create_directories makes it again along with results.
        fs::remove_all(dir.path());
        fs::create_directories(dir.file("results"));
        const std::string in = dir.write("in.txt", "b\na\n");
        const std::string in2 = dir.write("other/in.txt", "d\nc\n");
        const std::string b = dir.write("b.txt", "f\ne\n");
        // Serves two purposes: it is the listed file in output_dir_holds_the_input, and in the
        // rows that send in.txt to this folder it is the file a result would overwrite.
        const std::string inDir = dir.write("results/in.txt", "h\ng\n");
        // Another path to the same file, so comparing the paths as text is not enough to refuse
        // this output.
        fs::create_symlink(in, dir.file("link.txt"));
        const std::string before = dir.write("before.txt", "z\ny\n");
        // Turns before.txt into "y\nz\n" and leaves a job to undo. Had the refused command
        // replaced that record, the undo at the end of the case could not bring "z\ny\n" back.
        ASSERT_EQ(runCliIn(dir, {"-q", "sort", before}).status, 0);

        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(put(arg));
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, put(c.err));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(in), "b\na\n");
        EXPECT_EQ(readFile(in2), "d\nc\n");
        EXPECT_EQ(readFile(b), "f\ne\n");
        EXPECT_EQ(readFile(inDir), "h\ng\n");
        EXPECT_FALSE(fs::exists(dir.file("new.txt")));
        // in.txt was there from the start; a second name in the list would be a result or a
        // leftover of the refused command.
        EXPECT_EQ(lindquay::test::listFolder(dir.file("results")), std::vector<std::string>{"in.txt"});
        ASSERT_EQ(runCliIn(dir, {"-q", "undo"}).status, 0);
        EXPECT_EQ(readFile(before), "z\ny\n");
    }
}

// Runs the command with the input as piped standard input. The environment holds only a pointer to
// the local stream, which is enough because runCliIn has returned before the stream goes out of
// scope.
CliRun runWithStdin(const TempDir& dir, std::vector<std::string> args, const std::string& input)
{
    std::istringstream in(input);
    lindquay::cli::CliEnvironment env;
    env.in = &in;
    env.stdinIsTerminal = false;
    return runCliIn(dir, std::move(args), env);
}

// Standard input with -o FILE: the result in FILE (recorded for undo), nothing on stdout; a file with -o -:
// the result on stdout, the file as it was and nothing recorded for undo.
TEST(CliOutput, StandardInputAndStandardOutputAsOutputs)
{
    TempDir dir;
    const std::string before = dir.write("before.txt", "z\ny\n");
    // A job to undo has to exist before the run to stdout, or the undo further down could not tell
    // "nothing recorded" from "recorded and undone".
    ASSERT_EQ(runCliIn(dir, {"-q", "sort", before}).status, 0);

    const std::string in = dir.write("in.txt", "b\na\n");
    // The report goes to a file because stdout carries the sorted lines here, and these are
    // compared byte for byte.
    const CliRun toStdout =
        runCliIn(dir, {"-q", "--report", "json", "--report-file", dir.file("r.json"), "sort", "-o", "-", in});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, "a\nb\n");
    EXPECT_EQ(readFile(in), "b\na\n");
    const json report = json::parse(readFile(dir.file("r.json")));
    EXPECT_EQ(report["files"][0]["outputs"], json::array({"(standard output)"}));
    // Nothing of it to undo: undo still undoes the job before.
    ASSERT_EQ(runCliIn(dir, {"-q", "undo"}).status, 0);
    EXPECT_EQ(readFile(before), "z\ny\n");

    const std::string output = dir.file("sorted.txt");
    // No file at all and "-" must mean the same. The undo at the end of each round removes the
    // output, so the second round starts with a new one again.
    for (const std::vector<std::string>& files : {std::vector<std::string>{}, {"-"}}) {
        SCOPED_TRACE(files.empty() ? "no file" : "-");
        std::vector<std::string> args = {"-q", "sort", "-o", output};
        args.insert(args.end(), files.begin(), files.end());
        const CliRun fromStdin = runWithStdin(dir, args, "d\nc\n");
        ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, "");
        EXPECT_EQ(readFile(output), "c\nd\n");
        ASSERT_EQ(runCliIn(dir, {"-q", "undo"}).status, 0);
        EXPECT_FALSE(fs::exists(output));
    }
    // "-o -" on standard input is the filter itself.
    const CliRun filter = runWithStdin(dir, {"-q", "sort", "-o", "-"}, "d\nc\n");
    EXPECT_EQ(filter.status, 0) << filter.err;
    EXPECT_EQ(filter.out, "c\nd\n");
    // Standard input has no name of its own for a folder of results.
    fs::create_directories(dir.file("results"));
    const CliRun named = runWithStdin(dir, {"-q", "sort", "--output-dir", dir.file("results")}, "d\nc\n");
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.err, "lindquay-cli: --output-dir: 标准输入没有文件名，它的结果在“" + dir.file("results") +
                             "”里无处可写（只读标准输入时可以用 -o FILE）\n");
    // The refusal must also come before anything is created in the folder.
    EXPECT_TRUE(lindquay::test::listFolder(dir.file("results")).empty());
}

// "-" among the listed files is standard input, once: the other files are rewritten (and recorded for undo),
// stdin's result goes to stdout, and Find names it as grep does.
TEST(CliOutput, DashAmongTheListedFilesIsStandardInputOnce)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "b\na\n");
    const std::string c = dir.write("c.txt", "d\nc\n");
    // "-" stands between two files on purpose: the files on either side are still rewritten in
    // place, and only the stdin lines reach stdout.
    const CliRun sorted = runWithStdin(dir, {"-q", "sort", a, "-", c}, "f\ne\n");
    ASSERT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_EQ(sorted.out, "e\nf\n");
    EXPECT_EQ(readFile(a), "a\nb\n");
    EXPECT_EQ(readFile(c), "c\nd\n");
    const CliRun undone = runCliIn(dir, {"--report", "json", "undo"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(readFile(a), "b\na\n");
    EXPECT_EQ(readFile(c), "d\nc\n");
    EXPECT_EQ(undone.out.find(".lindquay-"), std::string::npos) << undone.out;

    const CliRun found = runWithStdin(dir, {"-q", "find", "--key", "a", a, "-"}, "x\na\n");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "文件：" + a + " 第2行找到：a\n文件：(standard input) 第2行找到：a\n");

    // The list for --files0-from has a NUL after each entry and names a.txt and "-". The NULs are
    // added as one-character strings, since a literal would end at them. The "-" in the list
    // counts too: together with the one on the command line it makes two, hence the last refusal
    // below.
    const std::string list = dir.write("list", a + std::string(1, '\0') + "-" + std::string(1, '\0'));
    struct Refused
    {
        std::vector<std::string> args;
        std::string err;
    };
    const Refused refused[] = {
        {{"sort", "-", a, "-"}, "lindquay-cli: \"-\" (standard input) may be listed once\n"},
        {{"sort", "--folder", dir.path().string(), "-"},
         "lindquay-cli: \"-\" (standard input) does not go with --folder\n"},
        {{"sort", "--files0-from", "-", "-"},
         "lindquay-cli: \"-\" (standard input) cannot be a file when --files0-from reads it\n"},
        {{"sort", "--files0-from", list, "-"}, "lindquay-cli: \"-\" (standard input) may be listed once\n"},
    };
    for (const Refused& r : refused) {
        // The second argument names the row in a failure, so each row needs at least two.
        SCOPED_TRACE(r.args[1]);
        const CliRun run = runWithStdin(dir, r.args, std::string("f\ne\n"));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, r.err);
        EXPECT_EQ(run.out, "");
        // Sorting would have made this "a\nb\n", so a file rewritten before the refusal shows
        // here.
        EXPECT_EQ(readFile(a), "b\na\n");
    }
}

// --ext as a shell user reads it: "*" every file, "*.*" every file with an extension, "*.tar.gz" only that
// ending, letters in any case.
TEST(CliOutput, ExtPatternsOfTheFolderWalk)
{
    TempDir dir;
    // The edge cases are noext with no dot, .hidden with its only dot in front, and "ends." with
    // nothing after the dot: "*" takes these three and "*.*" does not.
    const std::vector<std::string> names = {"a.txt",   "b.TAR.GZ", "c.gz", "noext",
                                            ".hidden", "ends.",    "d.log"};
    for (const std::string& name : names)
        dir.write("folder/" + name, "x\n");
    struct ExtCase
    {
        // Each pattern is passed with an --ext of its own; an empty list passes none and so tests
        // the default.
        std::vector<std::string> patterns;
        // A set, because the order in which the folder is walked is not part of what is tested.
        std::set<std::string> taken;
    };
    // Several patterns add up: a file is taken when one of them fits, so "*.*" with "*" takes all
    // seven. b.TAR.GZ fits both "*.tar.gz" and "*.gz", while c.gz fits only the second.
    const ExtCase cases[] = {
        {{}, {"a.txt"}},
        {{"*"}, {"a.txt", "b.TAR.GZ", "c.gz", "noext", ".hidden", "ends.", "d.log"}},
        {{"*.*"}, {"a.txt", "b.TAR.GZ", "c.gz", "d.log"}},
        {{"*.tar.gz"}, {"b.TAR.GZ"}},
        {{"*.gz"}, {"b.TAR.GZ", "c.gz"}},
        {{"*.LOG", "*.txt"}, {"a.txt", "d.log"}},
        {{"*.*", "*"}, {"a.txt", "b.TAR.GZ", "c.gz", "noext", ".hidden", "ends.", "d.log"}},
    };
    for (const ExtCase& c : cases) {
        std::vector<std::string> args = {"-q", "find", "--key", "x", "--folder", dir.file("folder")};
        std::string trace;
        for (const std::string& p : c.patterns) {
            args.insert(args.end(), {"--ext", p});
            trace += p + " ";
        }
        SCOPED_TRACE(trace);
        const CliRun r = runCliIn(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> taken;
        std::istringstream lines(r.out);
        // Each file holds the single line "x", so a file that is taken gives one line of output
        // and one that is not gives none.
        for (std::string line; std::getline(lines, line);) {
            const std::string start = "文件：" + dir.file("folder") + "/";
            // rfind with position 0 only looks at the front of the line. The check has to hold
            // before the name is cut out, as the cut counts from the length of this prefix.
            ASSERT_EQ(line.rfind(start, 0), 0u) << line;
            // The name lies between the folder prefix and " 第", where the line number starts: a
            // line ending in "/a.txt 第1行找到：x" gives "a.txt".
            taken.insert(line.substr(start.size(), line.find(" 第") - start.size()));
        }
        EXPECT_EQ(taken, c.taken);
    }
    // "*." is refused as a pattern even though the folder has a file named "ends." that it might
    // seem to fit.
    const CliRun refused =
        runCliIn(dir, {"find", "--key", "x", "--folder", dir.file("folder"), "--ext", "*."});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "lindquay-cli: --ext: takes a pattern such as *.txt (no '?'), not '*.'\n");
}

} // namespace
