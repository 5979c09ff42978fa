#pragma once

#include <string>
#include <vector>

namespace lindquay {

// The window's command line: "lindquay [FILE...]" opens the window with the files listed; --help and
// --version print and end the program before any display is needed.
struct WindowArgs
{
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::vector<std::string> files; // absolute, in the order given
    std::string error;              // for UsageError
};

WindowArgs parseWindowArgs(const std::vector<std::string>& args);

// What --help prints.
std::string windowHelpText();

} // namespace lindquay
