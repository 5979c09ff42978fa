/*
 * Runs the command line in two ways and gives back its exit status, stdout and stderr in one
 * CliRun. The first way calls cli::runCli in the test process with string streams. The second
 * forks, executes a program with its output on two pipes, reads both until they close and only
 * then waits for the child. A separate check matches stderr text against the form of a completed
 * job.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace lindquay::test {

CliRun runCliIn(const TempDir& dir, std::vector<std::string> args, const cli::CliEnvironment& env)
{
    // The option goes in front of the test's own arguments. Runs given the same dir share one data
    // folder, so a later run meets what an earlier one recorded.
    args.insert(args.begin(), {"--data-dir", dir.file("data")});
    std::ostringstream out, err;
    const int status = cli::runCli(args, out, err, env);
    return {status, out.str(), err.str()};
}

CliRun runProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnvironment)
{
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, so words must not change from here to the
    // execve. The list ends with a null pointer, as execve requires.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = extraEnvironment;
    std::vector<char*> envp;
    for (auto& setting : settings)
        envp.push_back(setting.data());
    // The extra settings stand before the inherited ones, so a getenv that takes the first match
    // sees the test's value when a name occurs twice.
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // The pipe ends close themselves at execve, while the copies dup2 makes on stdout and stderr
    // stay open. The parent must close its write ends too, or the reads below would never meet the
    // end of file.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    // Both pipes at once, so that a child filling one while we wait on the other cannot stall.
    CliRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll skips. Any event leads to a read, since a hangup
            // can arrive without POLLIN and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3, and an end by SIGKILL gives -9.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

::testing::AssertionResult completedWith(const std::string& err, const std::string& start)
{
    const std::string head = std::string("处理完成！\n") + start;
    // The first line end after head must be the last byte, so a third line fails the check.
    if (err.rfind(head, 0) == 0 && err.size() > head.size() && err.ends_with(" 秒\n") &&
        err.find('\n', head.size()) == err.size() - 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stderr: " << err;
}

} // namespace lindquay::test
