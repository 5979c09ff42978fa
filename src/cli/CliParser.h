#pragma once

#include "cli/CliCommand.h"

#include <string>
#include <vector>

namespace lindquay::cli {

struct ParsedArgs
{
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    const CliCommand* command = nullptr; // nullptr: none was named
    Options options;                     // the global options and the subcommand's, by long name
    std::vector<std::string> files;      // the listed files, in the order given
    std::string error;                   // UsageError: the line that says why
};

// Parses the arguments (without the program name) as GNU getopt_long does with subcommands: options before
// and after the subcommand's name and between the files, "--name=value" or "--name value" (a value may be
// empty or begin with "-"), "--" ends the options. Values are checked against their ValueKind.
ParsedArgs parseArgs(const std::vector<std::string>& args);

// The usage text of one subcommand, or of the whole program for nullptr.
std::string helpText(const CliCommand* command);

// "lindquay-cli VERSION".
std::string versionText();

} // namespace lindquay::cli
