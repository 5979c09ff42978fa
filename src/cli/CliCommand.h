#pragma once

#include "commands/Checks.h"
#include "commands/Entry.h"
#include "commands/Panel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
    // Every value given, in order.
    std::vector<std::string> values(const std::string& name) const;

private:
    std::map<std::string, std::vector<std::string>> values_;
};

// What an option's value is. Parsing checks it before any file is touched, and man pages and shell
// completion read it from here.
enum class ValueKind {
    None,           // a flag
    Text,           // any text, the empty text and texts that begin with "-" included
    Number,         // a whole number within [min, max]; blank is left to the command's own check
    Choice,         // one of choices
    Encoding,       // a converter name; choices are the usual ones, others are accepted too
    Folder,         // a folder, created when missing; an existing file is refused
    ExistingFolder, // a folder that exists and can be listed
    File,           // a file to write
    Pattern,        // an extension pattern "*.EXT" without "?"
};

struct OptionSpec
{
    const char* name; // long name, without the leading "--"
    ValueKind kind = ValueKind::None;
    const char* valueName = ""; // as shown in help: "N", "DIR", ...
    const char* help = "";
    std::vector<std::string> choices = {}; // Choice: the allowed values; Encoding: the usual values
    std::int64_t min = 0;                  // Number: the allowed range
    std::int64_t max = 0;
    char shortName = 0;              // '\0' for none
    bool repeatable = false;         // every occurrence counts (--folder, --ext); otherwise the last one
    std::optional<Entry> entry = {}; // the panel entry it fills, which the command's checks may name
    // The value may be left out: "--name" alone, or "--name=VALUE" (never the next word, as getopt_long's
    // optional arguments).
    bool optionalValue = false;

    bool takesValue() const { return kind != ValueKind::None; }
    OptionSpec fills(Entry filled) const
    {
        OptionSpec optionSpec = *this;
        optionSpec.entry = filled;
        return optionSpec;
    }
};

// Shorthands for the tables.
inline OptionSpec flag(const char* name, const char* help)
{
    return {.name = name, .help = help};
}
inline OptionSpec valued(ValueKind kind, const char* name, const char* valueName, const char* help)
{
    return {.name = name, .kind = kind, .valueName = valueName, .help = help};
}
inline OptionSpec number(const char* name, const char* valueName, std::int64_t min, std::int64_t max,
                         const char* help)
{
    return {.name = name,
            .kind = ValueKind::Number,
            .valueName = valueName,
            .help = help,
            .min = min,
            .max = max};
}
// An option that fills a number box: its range is the box's, and a value it does not take is refused with
// the box's own message (CliChecks.h).
inline OptionSpec numberFor(Entry entry, const char* name, const char* valueName, const char* help)
{
    const NumberEntry& box = numberEntry(entry);
    return number(name, valueName, box.min, box.max, help).fills(entry);
}
inline OptionSpec choice(const char* name, const char* valueName, std::vector<std::string> choices,
                         const char* help)
{
    return {.name = name,
            .kind = ValueKind::Choice,
            .valueName = valueName,
            .help = help,
            .choices = std::move(choices)};
}

// --dry-run[=stat], which every command that writes files takes.
OptionSpec dryRunOption();

// One subcommand: its name, what it does, its options and how they become the panel's entries.
struct CliCommand
{
    const char* name;
    const char* summary;
    const char* synopsis; // the options part of the usage line
    std::vector<OptionSpec> options;
    // Builds the panel from the options; on a usage error returns nullopt and sets error. Null for undo,
    // which runs no panel.
    std::optional<Panel> (*makePanel)(const Options& options, std::string& error);
    // Says why, when the job ends with nothing to do.
    const char* nothingToDo = "nothing to do";
};

// The table of subcommands, in the order of the window's command column, and undo last.
const std::vector<CliCommand>& commandTable();
// The options every subcommand takes, before or after its name: the global ones and the file list's.
const std::vector<OptionSpec>& globalOptions();
// The subcommand of that name, or nullptr.
const CliCommand* commandNamed(std::string_view name);
// The option of that long name that the subcommand takes (its own or a global one; command may be nullptr
// for the options before a subcommand), or nullptr.
const OptionSpec* optionNamed(const CliCommand* command, std::string_view name);

CliCommand splitCommand();
CliCommand mergeCommand();
CliCommand deleteCommand();
CliCommand findCommand();
CliCommand dedupCommand();
CliCommand sortCommand();
CliCommand headtailCommand();
CliCommand replaceCommand();
CliCommand convertCommand();
CliCommand undoCommand();

} // namespace lindquay::cli
