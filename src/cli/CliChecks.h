#pragma once

#include "cli/CliCommand.h"

#include <string>

namespace lindquay::cli {

// Where the window would put the caret, the command line names the option that fills the entry:
// "（对应选项 --lines）"; "" when none of the command's options fills it.
std::string optionNote(const CliCommand& command, Entry entry);

// The line that refuses a value given to an option that fills a number box, as the command's own check
// refuses it in the window, option named; "" when every such value (each one of a repeated option) passes.
// A blank value is left to the command, whose check may ask for it or fill it in.
std::string refuseNumberValues(const CliCommand& command, const Options& options);

} // namespace lindquay::cli
