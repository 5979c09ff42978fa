#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace lindquay::cli {

struct CliEnvironment
{
    bool stderrIsTerminal = false;
    bool stdoutIsTerminal = false; // Find's entries name files with control characters quoted there
    const std::atomic<bool>* cancel = nullptr; // set by SIGINT in the real binary
};

// Runs lindquay-cli with args (without the program name). Output and messages go to out and err.
// Returns the exit status: 0 completed, 1 a file or database operation failed, 2 refused or wrong usage.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& env = {});

} // namespace lindquay::cli
