// lindquay-cli as a filter: standard input read as a file would be, the result on standard output, nothing
// kept for undo, and the commands that make files of their own refusing it.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace {

namespace fs = std::filesystem;

struct Form
{
    const char* name;
    // A std::string because UTF-16 bytes hold NULs, at which a plain literal would be cut. The
    // UTF-16LE entry therefore gives its length: 2 bytes of BOM and 26 units of 2 bytes make 54.
    std::string bytes;
};

// The same lines in each form a file may have.
const Form kForms[] = {
    {"UTF-8 LF", "pear\n\nERROR 苹果\napple\npear\n"},
    {"UTF-8 CR LF", "pear\r\n\r\nERROR 苹果\r\napple\r\npear\r\n"},
    {"GB18030", "pear\n\nERROR \xc6\xbb\xb9\xfb\napple\npear\n"},
    {"UTF-16LE BOM", std::string("\xFF\xFEp\0e\0a\0r\0\n\0\n\0E\0R\0R\0O\0R\0 "
                                 "\0\xf9\x82\x9c\x67\n\0a\0p\0p\0l\0e\0\n\0p\0e\0a\0r\0\n\0",
                                 54)},
    {"no line end at the end", "pear\napple"},
};

// split, merge and undo are not here because a later test expects them to refuse "-".
const std::vector<std::vector<std::string>> kCommands = {
    {"sort"},
    {"sort", "--descending"},
    {"dedup"},
    {"dedup", "--keep-order"},
    {"delete", "--empty"},
    {"delete", "--key", "pear"},
    {"headtail", "--head", "> "},
    {"find", "--key", "ERROR"},
};

// Runs the command with the input as a stdin that is no terminal. env holds a pointer to the local
// stream, which stays alive until the run has returned.
CliRun runFiltered(const TempDir& dir, std::vector<std::string> args, const std::string& input)
{
    std::istringstream in(input);
    lindquay::cli::CliEnvironment env;
    env.in = &in;
    env.stdinIsTerminal = false;
    args.insert(args.begin(), "-q");
    return runCliIn(dir, args, env);
}

// Each command on each form: stdout holds what the command makes of a file with the same bytes, with the
// file's own line ends; "-" is the same as no file.
TEST(CliFilter, EveryCommandReadsStdinAsAFileAndWritesStdout)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    TempDir dir;
    for (const auto& command : kCommands) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : "") + ", " + form.name);
            // Written again for each pair, as the previous run on the file may have changed it.
            const std::string file = dir.write("f.txt", form.bytes);
            std::vector<std::string> onFile = {"-q", "--no-undo"};
            onFile.insert(onFile.end(), command.begin(), command.end());
            onFile.push_back(file);
            // The run on a real file supplies the expected values. The editing commands leave
            // their result in the file, while find prints it, so the text to compare comes from
            // one or the other.
            const CliRun expected = runCliIn(dir, onFile);
            const bool find = command.front() == "find";
            std::string expectedOut = find ? expected.out : readFile(file);
            if (find) {
                // find names its input in each entry, so the path has to become the name used for
                // a stream. The replacement does not contain the path, so the loop ends.
                const std::string named = "文件：" + file + " ";
                for (std::size_t at; (at = expectedOut.find(named)) != std::string::npos;)
                    expectedOut.replace(at, named.size(), "文件：(standard input) ");
            }
            for (const bool dash : {false, true}) {
                std::vector<std::string> args = command;
                if (dash)
                    args.push_back("-");
                const CliRun r = runFiltered(dir, args, form.bytes);
                // Compared with the file's run and not with 0: find looks for ERROR, which
                // "pear\napple" lacks, so its status there is 1.
                EXPECT_EQ(r.status, expected.status) << r.err;
                EXPECT_EQ(r.out, expectedOut) << (dash ? "with -" : "without a file");
                EXPECT_EQ(r.err, expected.err);
            }
        }
    }
    // The temporary file that held the stream is gone.
    for (const auto& entry : fs::recursive_directory_iterator(dir.file("data"))) {
        // The iterator throws if the data folder is not there, so the runs above must have made
        // it.
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".lindquay-"), std::string::npos) << entry.path();
    }
}

TEST(CliFilter, LineEndingOptionAppliesAndTheFormLineNamesStdin)
{
    TempDir dir;
    std::istringstream in("b\na\n");
    lindquay::cli::CliEnvironment env;
    env.in = &in;
    env.stdinIsTerminal = false;
    const CliRun r = runCliIn(dir, {"--line-ending", "crlf", "sort"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a\r\nb\r\n");
    // Needs a run without -q. The line reports the form of the input, LF, even though the output
    // has CR LF, and it must come first on stderr.
    EXPECT_EQ(r.err.rfind("(standard input): UTF-8, LF\n", 0), 0u) << r.err;
}

TEST(CliFilter, AStreamKeepsNothingForUndo)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n\n");
    // Gives undo a job on a real file to find, done before the stream's.
    ASSERT_EQ(runCliIn(dir, {"-q", "delete", "--empty", a}).status, 0);
    const CliRun filtered = runFiltered(dir, {"sort"}, "b\na\n");
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.out, "a\nb\n");
    // Undo has nothing of the stream's to give back; whatever it finds, a.txt is the only file it may touch.
    const CliRun undone = runCliIn(dir, {"-q", "--report", "json", "undo"});
    // The report is searched for both names a stream could leave in it: the one shown to the user
    // and that of a temporary file.
    EXPECT_EQ(undone.out.find("(standard input)"), std::string::npos) << undone.out;
    EXPECT_EQ(undone.out.find(".lindquay-"), std::string::npos) << undone.out;
}

struct RefusedCase
{
    std::vector<std::string> args;
    const char* err;
};

// Input is supplied in each case, so a refusal cannot come from an empty stream. The files are
// checked once after the loop, which covers all the cases: a.txt still unsorted and neither output
// made.
TEST(CliFilter, CommandsThatMakeFilesOfTheirOwnAndListsWithTwoDashesRefuseStdin)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "b\na\n");
    const RefusedCase cases[] = {
        {{"split", "--lines", "1", "--out", dir.file("out"), "-"},
         "lindquay-cli: split does not read standard input (\"-\")\n"},
        {{"merge", "--out", dir.file("m.txt"), "-"},
         "lindquay-cli: merge does not read standard input (\"-\")\n"},
        {{"sort", "-", a, "-"}, "lindquay-cli: \"-\" (standard input) may be listed once\n"},
        {{"undo", "-"},
         "lindquay-cli: undo takes no files: it undoes the last job, whichever files it changed\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::istringstream in("x\n");
        lindquay::cli::CliEnvironment env;
        env.in = &in;
        env.stdinIsTerminal = false;
        const CliRun r = runCliIn(dir, c.args, env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readFile(a), "b\na\n");
    EXPECT_FALSE(fs::exists(dir.file("out")));
    EXPECT_FALSE(fs::exists(dir.file("m.txt")));
}

// As a user types it: the real program in a pipe, with grep's status at the end.
TEST(CliFilter, APipelineOfTheRealProgram)
{
    TempDir dir;
    const std::string log = dir.write("log.txt", "ERROR a\ninfo\nERROR a\nERROR b\ninfo\n");
    const std::string cli = LINDQUAY_CLI_PATH;
    const std::string data = " --data-dir '" + dir.file("data") + "'";
    const std::string pipeline = "'" + cli + "'" + data + " dedup --keep-order < '" + log + "' | '" + cli +
                                 "'" + data + " -q find --key ERROR";
    const CliRun r = lindquay::test::runProgram("/bin/sh", {"-c", pipeline});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "文件：(standard input) 第1行找到：ERROR a\n文件：(standard input) 第3行找到：ERROR b\n");
    EXPECT_EQ(readFile(log), "ERROR a\ninfo\nERROR a\nERROR b\ninfo\n");
    // The shell returns the status of the last program in a pipeline, here find's 1 for no match.
    const CliRun none = lindquay::test::runProgram(
        "/bin/sh", {"-c", "printf 'x\\n' | '" + cli + "'" + data + " -q find --key ERROR"});
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_EQ(none.out, "");
}

} // namespace
