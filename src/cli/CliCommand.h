#pragma once

#include "commands/Branch.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lindquay::cli {

// The options given to one subcommand: each option's values in the order given (flags hold one empty value).
class Options
{
public:
    void add(const std::string& name, std::string value) { values_[name].push_back(std::move(value)); }
    bool has(const std::string& name) const { return values_.count(name) > 0; }
    // The last value given, or fallback.
    std::string value(const std::string& name, const std::string& fallback = {}) const;

private:
    std::map<std::string, std::vector<std::string>> values_;
};

struct OptionSpec
{
    const char* name; // without the leading "--"
    bool takesValue;
};

// One subcommand: its name, what it does, its options and how they become the panel's entries.
struct CliCommand
{
    const char* name;
    const char* summary;
    const char* usage;
    std::vector<OptionSpec> options;
    // Builds the panel from the options; on a usage error returns nullopt and sets error.
    std::optional<Panel> (*makePanel)(const Options& options, std::string& error);
};

// The table of subcommands, in the order of the window's command column.
const std::vector<CliCommand>& commandTable();

CliCommand splitCommand();
CliCommand mergeCommand();
CliCommand deleteCommand();
CliCommand findCommand();
CliCommand dedupCommand();
CliCommand sortCommand();
CliCommand headtailCommand();

} // namespace lindquay::cli
