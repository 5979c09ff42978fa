// Find's results on stdout, read as a shell reads grep's: LF line ends, grep's exit statuses, marked matches
// and NUL after file names on request, and a failed stdout said so.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace {

class CliFind : public ::testing::Test
{
protected:
    // Set before the test body so that the Chinese text and the names go out as UTF-8 bytes; the
    // setting stays for the rest of the process.
    void SetUp() override { ::setenv("LC_ALL", "C.UTF-8", 1); }

    // Builds the line find prints for one match: entry("p.txt", 1, "key") gives “文件：p.txt
    // 第1行找到：key” and an LF. afterName takes the place of the space after the path, which is what
    // --null changes.
    std::string entry(const std::string& path, int line, const std::string& text, char afterName = ' ')
    {
        return "文件：" + path + afterName + "第" + std::to_string(line) + "行找到：" + text + "\n";
    }

    TempDir dir;
};

struct StatusCase
{
    const char* name;
    std::vector<std::string> args; // before the files
    bool missingFile;              // a file that does not exist is listed after the existing one
    int status;
};

// 0 means a line matched, 1 that none did and 2 that something went wrong. An error outranks a
// match: apple is in f.txt, but with the missing file listed 2 is expected. With --count 3 no line
// qualifies, as apple has two p and pear one.
TEST_F(CliFind, ExitStatusIsGrepsWhateverTheOptions)
{
    const std::string f = dir.write("f.txt", "apple\r\npear\r\n");
    const StatusCase cases[] = {
        {"a line matched", {"find", "--key", "apple"}, false, 0},
        {"no line matched", {"find", "--key", "plum"}, false, 1},
        {"no line matched quietly", {"-q", "find", "--key", "plum"}, false, 1},
        {"no line matched often enough", {"find", "--key", "p", "--count", "3"}, false, 1},
        {"pattern matched", {"find", "--key", "^p.a", "--regex"}, false, 0},
        {"pattern matched nothing", {"find", "--key", "^x", "--regex"}, false, 1},
        {"pattern refused", {"find", "--key", "a{2,1}", "--regex"}, false, 2},
        {"no key", {"find"}, false, 2},
        {"unknown option", {"find", "--key", "a", "--frobnicate"}, false, 2},
        {"a listed file is missing", {"find", "--key", "apple"}, true, 2},
        {"with a report", {"--report", "json", "find", "--key", "plum"}, false, 1},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(f);
        if (c.missingFile)
            args.push_back(dir.file("missing.txt"));
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
    EXPECT_EQ(readFile(f), "apple\r\npear\r\n");
}

TEST_F(CliFind, EntriesEndWithLfWhateverTheFilesLineEnds)
{
    const std::string crlf = dir.write("crlf.txt", "key one\r\nother\r\nkey two\r\n");
    const std::string lf = dir.write("lf.txt", "key three\n");
    // Given with its length because of the NULs: 2 bytes of BOM and five units of 2 bytes make 12.
    const std::string utf16 = dir.write("w.txt", std::string("\xFF\xFEk\0e\0y\0\r\0\n\0", 12));
    for (const char* lineEnding : {"keep", "crlf", "lf"}) {
        SCOPED_TRACE(lineEnding);
        const CliRun r =
            runCliIn(dir, {"-q", "--line-ending", lineEnding, "find", "--key", "key", crlf, lf, utf16});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, entry(crlf, 1, "key one") + entry(crlf, 3, "key two") + entry(lf, 1, "key three") +
                             entry(utf16, 1, "key"));
    }
}

TEST_F(CliFind, NullFollowsEachFileNameOnRequest)
{
    // With a newline in the name, only the NUL tells a reader where the name ends.
    const std::string odd = dir.write("a b\nc.txt", "x key\n");
    const std::string plain = dir.write("p.txt", "key\nno\n");
    const CliRun r = runCliIn(dir, {"-q", "find", "--null", "--key", "key", odd, plain});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, entry(odd, 1, "x key", '\0') + entry(plain, 1, "key", '\0'));
}

struct ColorCase
{
    const char* name;
    std::vector<std::string> args;
    const char* line;
    const char* marked; // [ and ] stand for the start and the end of the mark
};

// Only the text that matched is marked. x* can also match the empty string before a, which gets no
// mark. --count 2 selects the line, yet all three a in banana are marked. Without --regex the dot
// in a.b is an ordinary character, so axb stays plain.
TEST_F(CliFind, ColorMarksEveryMatchAsGrepDoes)
{
    const ColorCase cases[] = {
        {"key", {"--key", "ab"}, "xabyab", "x[ab]y[ab]"},
        {"key ignoring case", {"--key", "AB", "--ignore-case"}, "Ab aB", "[Ab] [aB]"},
        {"key of regex characters", {"--key", "a.b"}, "a.b axb", "[a.b] axb"},
        {"Chinese key", {"--key", "中文"}, "说中文的人", "说[中文]的人"},
        {"Chinese key ignoring case", {"--key", "Ä", "--ignore-case"}, "äÄ", "[ä][Ä]"},
        {"pattern", {"--key", "\\d+", "--regex"}, "a12b3", "a[12]b[3]"},
        {"pattern of full-width digits", {"--key", "\\d+", "--regex"}, "第２０行", "第[２０]行"},
        {"pattern with empty matches", {"--key", "x*", "--regex"}, "axxb", "a[xx]b"},
        {"count above one", {"--key", "a", "--count", "2"}, "banana", "b[a]n[a]n[a]"},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = dir.write("c.txt", std::string(c.line) + "\n");
        std::string marked;
        // Turns the readable brackets into the escape sequences for bold red and for reset, so no
        // tested line may contain brackets of its own.
        for (const char* p = c.marked; *p; ++p)
            marked += *p == '[' ? "\033[01;31m" : *p == ']' ? "\033[m" : std::string(1, *p);
        std::vector<std::string> args = {"-q", "find", "--color=always"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(f);
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, entry(f, 1, marked));
    }
}

TEST_F(CliFind, ColorAutoMarksOnlyOnATerminalThatTakesColour)
{
    const std::string f = dir.write("f.txt", "key\n");
    const std::string marked = entry(f, 1, "\033[01;31mkey\033[m");
    const std::string plain = entry(f, 1, "key");
    struct Case
    {
        const char* color; // nullptr: not given
        bool terminal;
        const char* term;
        // Refers to marked or plain above, which outlive the table.
        const std::string& out;
    };
    // Without the option the result is as with auto, which needs both a terminal and a TERM other
    // than "dumb" or empty. always marks even into a pipe, and never leaves the text plain on a
    // terminal that takes colour.
    const Case cases[] = {
        {nullptr, false, "xterm", plain},  {nullptr, true, "xterm", marked}, {"auto", true, "xterm", marked},
        {"auto", true, "dumb", plain},     {"auto", true, "", plain},        {"never", true, "xterm", plain},
        {"always", false, "dumb", marked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.color ? c.color : "(none)") + (c.terminal ? " terminal " : " pipe ") +
                     c.term);
        lindquay::cli::CliEnvironment env;
        env.stdoutIsTerminal = c.terminal;
        env.term = c.term;
        std::vector<std::string> args = {"-q", "find", "--key", "key", f};
        if (c.color)
            args.push_back(std::string("--color=") + c.color);
        const CliRun r = runCliIn(dir, args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const CliRun wrong = runCliIn(dir, {"find", "--key", "key", "--color=sometimes", f});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--color"), std::string::npos) << wrong.err;
}

// A full disk under stdout is an error, not cut-off results with status 0.
TEST_F(CliFind, AFailedStdoutEndsTheJobWithStatusTwoAndAMessage)
{
    // On Linux each write to this device fails as if the disk were full.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // The 20000 lines come to 188890 bytes and find's entries are longer still, far more than a
    // usual output buffer, so the first run can fail while it is still printing. The other two
    // runs have little to print.
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += "key " + std::to_string(i) + "\n";
    const std::string f = dir.write("f.txt", content);
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"find", "--key", "key"},
                                                  {"find", "--key", "nothing", "--report", "json"},
                                                  {"--report", "json", "sort"}}) {
        SCOPED_TRACE(extra.front() + " " + extra.back());
        // sh takes the word after the script as $0 and the rest as "$@". exec replaces the shell
        // with the program, so the status is the program's own; only stdout is redirected, which
        // leaves the message on stderr to be read.
        std::vector<std::string> args = {
            "-c", "exec \"$@\" >/dev/full", "sh", LINDQUAY_CLI_PATH, "-q", "--data-dir", dir.file("data")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(f);
        const CliRun r = lindquay::test::runProgram("/bin/sh", args);
        // For find, 1 already means that nothing matched, so a failure needs 2; sort reports it
        // with 1.
        EXPECT_EQ(r.status, extra.front() == "find" ? 2 : 1);
        EXPECT_NE(r.err.find("lindquay-cli: 结果未能全部写到标准输出"), std::string::npos) << r.err;
    }
}

// -l, --count-lines and --context against grep -l, -c and -n -C over the same files, in grep's own form once
// Find's entries are put in it.
TEST_F(CliFind, ListingsAgreeWithGrep)
{
    if (!std::filesystem::exists("/bin/grep") && !std::filesystem::exists("/usr/bin/grep"))
        GTEST_SKIP() << "no grep here";
    std::vector<std::string> files;
    for (int f = 0; f < 5; ++f) {
        std::string content;
        // A file without the key, and the key at both ends, in runs and alone elsewhere.
        for (int i = 0; i < 60; ++i)
            content +=
                (f != 2 && (i * 7 + f) % 11 < 2) || (f == 3 && (i == 0 || i == 59)) ? "x ab " : "line ";
        std::string lines;
        // Both pieces above are five characters long, so line i is the piece at i * 5, with its
        // number appended.
        for (int i = 0; i < 60; ++i)
            lines += content.substr(static_cast<std::size_t>(i) * 5, 5) + std::to_string(i) + "\n";
        files.push_back(dir.write("f" + std::to_string(f) + ".txt", lines));
    }
    // Several files are passed, so grep puts the name before each line. -F makes ab a plain
    // string, as find's key is without --regex.
    const auto grep = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-c", "LC_ALL=C exec grep \"$@\"", "sh"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-F", "ab"});
        args.insert(args.end(), files.begin(), files.end());
        return lindquay::test::runProgram("/bin/sh", args).out;
    };
    const auto find = [&](const std::vector<std::string>& options) {
        // With three jobs for five files, the output still has to come in listed order to equal
        // grep's.
        std::vector<std::string> args = {"-q", "--jobs", "3", "find", "--key", "ab"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), files.begin(), files.end());
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const auto replaced = [](std::string text, const std::regex& entry, const char* form) {
        return std::regex_replace(text, entry, form);
    };
    EXPECT_EQ(find({"-l"}), grep({"-l"}));
    // grep -c also prints files with a count of 0, so find has to list file 2, which never has the
    // key.
    EXPECT_EQ(replaced(find({"--count-lines"}), std::regex("文件：(\\S+) 找到(\\d+)行"), "$1:$2"),
              grep({"-c"}));
    for (const char* n : {"0", "1", "3", "100"}) {
        SCOPED_TRACE(n);
        std::string shown = find({"--context", n});
        // Matches take grep's colons and context lines its dashes. Separators between groups are
        // not rewritten, so find must print them as grep does.
        shown = replaced(shown, std::regex("文件：(\\S+) 第(\\d+)行找到："), "$1:$2:");
        shown = replaced(shown, std::regex("文件：(\\S+) 第(\\d+)行："), "$1-$2-");
        EXPECT_EQ(shown, grep({"-n", "-C", n}));
    }
}

} // namespace
