#pragma once

#include "TestSupport.h"
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lindquay::test {

// What a run of lindquay-cli gave: its exit status (minus the signal's number when a signal ended it), its
// stdout and its stderr.
struct CliRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs lindquay-cli in this process with args, its data folder inside dir.
CliRun runCliIn(const TempDir& dir, std::vector<std::string> args, const cli::CliEnvironment& env = {});

// Runs program with args in a child process, with extraEnvironment ("NAME=value") added to this process's,
// and collects its stdout and stderr apart.
CliRun runProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnvironment = {});

// "处理完成！" and then the job's summary line, which begins with start and ends with the time taken.
::testing::AssertionResult completedWith(const std::string& err, const std::string& start);

} // namespace lindquay::test
