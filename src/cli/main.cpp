#include "cli/Cli.h"

#include "platform/Signals.h"
#include "platform/System.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {
std::atomic<bool> cancelRequested{false};

void onInterrupt()
{
    cancelRequested.store(true);
}

int run(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    lindquay::platform::prepareStandardStreams();
    lindquay::platform::callOnStopRequest(onInterrupt);
    // Messages that cannot be written are lost; the job is not (runCli stops writing them).
    lindquay::platform::writeToClosedPipeFails();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args = lindquay::platform::commandLineArguments(argc, argv);
    lindquay::cli::CliEnvironment env;
    env.stderrIsTerminal = lindquay::platform::isTerminal(lindquay::platform::StandardStream::Error);
    env.stdoutIsTerminal = lindquay::platform::isTerminal(lindquay::platform::StandardStream::Output);
    if (const char* term = std::getenv("TERM"))
        env.term = term;
    env.cancel = &cancelRequested;
    env.in = &std::cin;
    env.stdinIsTerminal = lindquay::platform::isTerminal(lindquay::platform::StandardStream::Input);
    return lindquay::cli::runCli(args, std::cout, std::cerr, env);
}

int internalError(const char* what)
{
    std::cout.flush();
    std::cerr << "lindquay-cli: 程序内部错误：" << what << std::endl;
    return 70;
}
} // namespace

// runCli tells a job's own failures; whatever escapes it still ends in one line and the status for an
// internal error, not in std::terminate.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return internalError(e.what());
    } catch (...) {
        return internalError("未知的异常");
    }
}
