#pragma once

#include "cli/CliCommand.h"
#include "commands/FieldEntries.h"

#include <string>
#include <vector>

namespace lindquay::cli {

// --field K and --separator tab|comma|space|TEXT, which sort and dedup share; column and separator are the
// entries they fill.
std::vector<OptionSpec> fieldOptions(Entry column, Entry separator);
// The panel's field entries from those options; false with error set for --separator without --field.
bool readFieldOptions(const Options& options, FieldEntries& entries, std::string& error);

} // namespace lindquay::cli
