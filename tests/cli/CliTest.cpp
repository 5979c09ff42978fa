#include "cli/Cli.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace {

struct CliRun
{
    int status;
    std::string out;
    std::string err;
};

CliRun cli(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), {"--data-dir", dir.file("data")});
    std::ostringstream out, err;
    const int status = lindquay::cli::runCli(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(Cli, SplitsAndReportsCompletion)
{
    TempDir dir;
    const std::string src = dir.write("s.txt", "t\na\nb\nc\n");
    const CliRun r = cli(dir, {"split", "--lines", "2", "--title-lines", "1", "--out", dir.file("out"), src});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "处理完成！\n");
    EXPECT_EQ(readFile(dir.file("out/s-1.txt")), "t\r\na\r\nb\r\n");
    EXPECT_EQ(readFile(dir.file("out/s-2.txt")), "t\r\nc\r\n");
}

TEST(Cli, MergesWithLfEndingsAndQuietly)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "a\r\n");
    const std::string b = dir.write("b.txt", "b");
    const CliRun r = cli(
        dir, {"-q", "--line-ending", "lf", "merge", "--out", dir.file("m.txt"), "--blank-lines", "1", a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.file("m.txt")), "a\n\nb\n\n");
}

TEST(Cli, FolderOptionsAppendMatchingFilesAfterTheListedOnes)
{
    TempDir dir;
    const std::string listed = dir.write("first.txt", "0\n");
    dir.write("in/one.log", "1\n");
    dir.write("in/skip.txt", "x\n");
    dir.write("in/sub/two.log", "2\n");
    const CliRun flat = cli(
        dir, {"merge", "--out", dir.file("flat.txt"), listed, "--folder", dir.file("in"), "--ext", "*.log"});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(readFile(dir.file("flat.txt")), "0\r\n1\r\n");
    const CliRun deep = cli(dir, {"merge", "--out", dir.file("deep.txt"), "--folder", dir.file("in"), "--ext",
                                  "*.log", "--recursive"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(readFile(dir.file("deep.txt")), "1\r\n2\r\n");
}

struct ExitCase
{
    const char* name;
    std::vector<std::string> args; // "@" stands for an existing input file
    int status;
    std::string errContains;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliExit : public ::testing::TestWithParam<ExitCase>
{
};

TEST_P(CliExit, GivesTheStatusAndMessage)
{
    TempDir dir;
    const std::string input = dir.write("in.txt", "a\n");
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args) {
        if (a == "@")
            a = input;
        else if (a == "@out")
            a = dir.file("out");
        else if (a == "@missing")
            a = dir.file("missing.txt");
    }
    const CliRun r = cli(dir, args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().errContains), std::string::npos) << r.err;
    EXPECT_EQ(readFile(input), "a\n") << "no input changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliExit,
    ::testing::Values(
        ExitCase{"empty_list", {"split", "--lines", "2", "--out", "@out"}, 2, "没有需要处理的文件！"},
        ExitCase{"check_refuses", {"split", "--out", "@out", "@"}, 2, "请输入以多少行作为一个拆分单元？"},
        ExitCase{"missing_out_dir", {"split", "--lines", "2", "@"}, 2, "请选择分拆后新文件输出目录？"},
        ExitCase{"refusal_names_the_option",
                 {"merge", "--out", "@out", "--blank-lines", "x", "@"},
                 2,
                 "（对应选项 --blank-lines）"},
        ExitCase{"unknown_command", {"frobnicate", "@"}, 2, "unknown command"},
        ExitCase{"unknown_option", {"split", "--bogus", "@"}, 2, "unknown option '--bogus'"},
        ExitCase{"option_without_value", {"merge", "@", "--out"}, 2, "needs a value"},
        ExitCase{"bad_line_ending", {"--line-ending", "cr", "merge", "--out", "@out", "@"}, 2, "crlf or lf"},
        ExitCase{"bad_pattern", {"merge", "--out", "@out", "--folder", "@out", "--ext", "*.t?t"}, 2, "--ext"},
        ExitCase{"unknown_encoding", {"--encoding", "klingon", "merge", "--out", "@out", "@"}, 2, "klingon"},
        ExitCase{"delete_needs_one_mode", {"delete", "--empty", "--from", "1", "@"}, 2, "exactly one"},
        ExitCase{"missing_file_fails", {"merge", "--out", "@out", "@missing"}, 1, "missing.txt"}),
    [](const auto& info) { return info.param.name; });

TEST(Cli, HelpListsEveryCommandAndEachCommandsOptions)
{
    TempDir dir;
    const CliRun all = cli(dir, {"--help"});
    EXPECT_EQ(all.status, 0);
    for (const char* name : {"split", "merge", "delete", "find", "dedup", "sort", "headtail"})
        EXPECT_NE(all.out.find(std::string("\n  ") + name), std::string::npos) << name;
    const CliRun one = cli(dir, {"split", "--help"});
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("--lines N"), std::string::npos);
}

TEST(Cli, RealBinaryRunsAJob)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\ny\n");
    const std::string command = std::string(LINDQUAY_CLI_PATH) + " --data-dir '" + dir.file("data") +
                                "' merge --out '" + dir.file("m.txt") + "' '" + a + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[256];
    std::string output;
    while (std::fgets(buf, sizeof buf, pipe))
        output += buf;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "处理完成！\n");
    EXPECT_EQ(readFile(dir.file("m.txt")), "x\r\ny\r\n");
}

} // namespace
