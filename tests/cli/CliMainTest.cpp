#include "CliRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ThrowCase
{
    const char* thrown; // what the stand-in for runCli throws
    int status;
    std::string err; // the whole of stderr
};

void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.thrown;
}

class CliMain : public ::testing::TestWithParam<ThrowCase>
{
};

// lindquay-cli's main() over a runCli that throws: one line on stderr, status 70, and what was written to
// stdout before still comes out.
TEST_P(CliMain, AnExceptionThatEscapesEndsInOneLineAndStatus70)
{
    const lindquay::test::CliRun r =
        lindquay::test::runProgram(LINDQUAY_CLI_THROWING_PATH, {GetParam().thrown});
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "written before\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliMain,
    ::testing::Values(ThrowCase{"runtime_error", 70, "lindquay-cli: 程序内部错误：行表已损坏\n"},
                      ThrowCase{"bad_alloc", 70, "lindquay-cli: 程序内部错误：std::bad_alloc\n"},
                      ThrowCase{"int", 70, "lindquay-cli: 程序内部错误：未知的异常\n"},
                      ThrowCase{"nothing", 0, "nothing thrown\n"}),
    [](const auto& info) { return std::string(info.param.thrown); });

// The status of program run with args, its stdout and stderr a pipe that nobody reads any more (as in
// "2>&1 | head -1" once head has its line), and SIGPIPE as a shell leaves it: ending the program.
int runWithClosedOutput(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1000;
    ::close(pipeEnds[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1000;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(CliMain, AJobWhoseMessagesCannotBeWrittenStillDoesEveryFile)
{
    lindquay::test::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i)
        files.push_back(dir.write("in/f" + std::to_string(i) + ".txt", "a\nb\n"));
    for (const std::vector<std::string>& quiet :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        std::vector<std::string> args{"--data-dir", dir.file("data"), "--jobs", "8"};
        args.insert(args.end(), quiet.begin(), quiet.end());
        args.insert(args.end(), {"headtail", "--tail", ";"});
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(runWithClosedOutput(LINDQUAY_CLI_PATH, args), 0) << "quiet: " << !quiet.empty();
        // Every file is done (a second job finds its tail in place: completed, not repeated).
        int done = 0;
        for (const auto& f : files)
            done += lindquay::test::readFile(f) == "a;\nb;\n";
        EXPECT_EQ(done, static_cast<int>(files.size())) << "quiet: " << !quiet.empty();
        // Nothing but the files: no temporary file is left.
        EXPECT_EQ(lindquay::test::listFolder(dir.path() / "in").size(), files.size());
    }
    // Results that cannot reach stdout: the job goes through, and its status says what was lost (find's
    // error status, 2, as grep's).
    std::vector<std::string> find{"--data-dir", dir.file("data"), "--jobs", "8", "find", "--key", "a"};
    find.insert(find.end(), files.begin(), files.end());
    EXPECT_EQ(runWithClosedOutput(LINDQUAY_CLI_PATH, find), 2);
}

} // namespace
