#include "cli/Cli.h"

#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <iostream>

namespace {
std::atomic<bool> cancelRequested{false};

extern "C" void onInterrupt(int)
{
    cancelRequested.store(true);
}
} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    lindquay::cli::CliEnvironment env;
    env.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    env.cancel = &cancelRequested;
    return lindquay::cli::runCli(args, std::cout, std::cerr, env);
}
