#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace lindquay::cli {

struct CliEnvironment
{
    bool stderrIsTerminal = false;
    bool stdoutIsTerminal = false; // Find quotes odd names and --color=auto marks matches only there
    std::string term;              // $TERM: unset or "dumb" takes no colour
    const std::atomic<bool>* cancel = nullptr; // set by SIGINT in the real binary
    std::istream* in = nullptr;                // stdin, for --files0-from - and as a filter's input
    bool stdinIsTerminal = true;               // no file and stdin not a terminal: a filter
};

// Runs lindquay-cli with args (without the program name). Output and messages go to out and err.
// Returns the exit status: 0 completed, 1 a file or database operation failed, 2 refused or wrong usage,
// 70 an internal error, 130 stopped. Find answers as grep does: 0 a line matched, 1 none did, 2 an error.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& env = {});

} // namespace lindquay::cli
