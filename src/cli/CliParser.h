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

// Parses the arguments (without the program name) as GNU getopt_long does, with the subcommand's name as the
// first argument that is not an option: options before and after that name and between the files;
// "--name=value" or "--name value" (a value may be empty or begin with "-"); a long name may be cut to any
// prefix that begins no other option's name, and a name given whole wins over the longer ones it begins;
// short flags may be bundled ("-qh"); "--" ends the options. Each value is checked against its ValueKind
// as it is read; the first error is the one reported, but --help and --version anywhere win over it.
ParsedArgs parseArgs(const std::vector<std::string>& args);

// The usage text of one subcommand, or of the whole program for nullptr.
std::string helpText(const CliCommand* command);

// "lindquay-cli VERSION".
std::string versionText();

} // namespace lindquay::cli
