// The real program on a pseudo-terminal, as a person at a terminal sees it: the progress line in its one
// form, and cleared before a result line or a message starts on the same terminal.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

using lindquay::test::TempDir;

namespace {

struct TerminalRun
{
    int status = -1;
    std::string screen; // everything written to the terminal, stdout and stderr together, as written
};

// Runs program with args, its stdin, stdout and stderr on one pseudo-terminal in raw mode (so that the bytes
// arrive as written, no LF turned into CR LF), and reads the terminal until the program ends.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slaveName = ::ptsname(master);
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        throw std::runtime_error("cannot open " + slaveName);
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);

    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = {"TERM=xterm", "LC_ALL=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& setting : settings)
        envp.push_back(setting.data());
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::setsid();
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
        ::close(master);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(slave);
    TerminalRun run;
    for (;;) {
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            run.screen.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the program has closed its side
    }
    ::close(master);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

const std::string kClear = "\r\033[K";

// What stands on the terminal's current line just before offset: the text since the last line end, less
// whatever a clearing of the line took away.
std::string lineBefore(const std::string& screen, std::size_t offset)
{
    const std::size_t newline = screen.rfind('\n', offset == 0 ? 0 : offset - 1);
    std::string line = screen.substr(newline == std::string::npos ? 0 : newline + 1,
                                     offset - (newline == std::string::npos ? 0 : newline + 1));
    const std::size_t cleared = line.rfind(kClear);
    return cleared == std::string::npos ? line : line.substr(cleared + kClear.size());
}

TEST(CliTerminal, ProgressLineHasItsFormAndIsClearedBeforeResultsAndMessages)
{
    TempDir dir;
    std::string content;
    for (int i = 0; i < 400000; ++i)
        content += (i % 50000 == 7 ? "ERROR at " : "line of text ") + std::to_string(i) + "\n";
    const std::string a = dir.write("a.txt", content);
    const std::string b = dir.write("b.txt", content);
    const TerminalRun run =
        runOnTerminal(LINDQUAY_CLI_PATH, {"--data-dir", dir.file("data"), "--jobs", "1", "find",
                                          "--color=never", "--key", "ERROR", a, b});
    ASSERT_EQ(run.status, 0) << run.screen.substr(0, 2000);

    // Every drawing of the line: "[N/M] NAME: FORM STEP PERCENT% RATE 剩余 TIME", the last two once known.
    const std::regex form(R"(\[[12]/2\] .+ (处理|读取)( \d{1,3}%)?)"
                          R"(( \d+(\.\d)? (B|kB|MB|GB)/s( 剩余 \d+:\d\d(:\d\d)?)?)?)");
    std::size_t drawings = 0, withPercentage = 0;
    for (std::size_t at = 0; (at = run.screen.find(kClear, at)) != std::string::npos;) {
        at += kClear.size();
        const std::size_t end = run.screen.find_first_of("\r\n", at);
        const std::string text = run.screen.substr(at, end == std::string::npos ? end : end - at);
        if (text.empty() || text[0] != '[')
            continue; // the clearing before a result or a message
        ++drawings;
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        withPercentage += text.find('%') != std::string::npos;
    }
    EXPECT_GT(drawings, 0u) << run.screen.substr(0, 2000);
    EXPECT_GT(withPercentage, 0u);

    // Each result line and the completion start on a line of their own, never behind the progress text.
    std::size_t results = 0;
    for (std::size_t at = 0; (at = run.screen.find("文件：", at)) != std::string::npos; at += 3) {
        ++results;
        EXPECT_EQ(lineBefore(run.screen, at), "") << run.screen.substr(at > 200 ? at - 200 : 0, 300);
    }
    EXPECT_EQ(results, 16u);
    const std::size_t done = run.screen.find("处理完成！");
    ASSERT_NE(done, std::string::npos);
    EXPECT_EQ(lineBefore(run.screen, done), "");
    // Nothing of the progress stays behind after the job.
    EXPECT_EQ(run.screen.find('[', done), std::string::npos);
}

} // namespace
