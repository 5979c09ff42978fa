/*
 * Describes the command line as data: a table of commands, a list of options that go with any
 * command, and lookups by name in both. The commands come from builder functions such as
 * splitCommand(), and wrappers here add the options that several of them share. Both tables are
 * constant function-local statics, built on first use, so the pointers the lookups return stay
 * valid until the program ends. Options holds the values given, keyed by option name without
 * dashes.
 */
#include "cli/CliCommand.h"

#include "commands/JobContext.h"

#include <deque>
#include <string>

namespace lindquay::cli {

// The last value wins: with "1" and then "2" stored under a name, the result is "2". The fallback
// serves both a name that is absent and one stored with no values.
std::string Options::value(const std::string& name, const std::string& fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() || it->second.empty() ? fallback : it->second.back();
}

// Returns a copy, empty for an absent name, so callers can loop over it without asking first
// whether the option was given.
std::vector<std::string> Options::values(const std::string& name) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

OptionSpec dryRunOption()
{
    OptionSpec dryRun =
        choice("dry-run", "stat", {"stat"},
               "write nothing: print the unified diff of every file (Split and Merge: the files "
               "they would write); =stat only the figures of each file");
    // Lets a bare --dry-run stand beside --dry-run=stat; without this the option would demand its
    // one choice and the full diff could not be asked for.
    dryRun.optionalValue = true;
    return dryRun;
}

namespace {

// A command that writes files may run as a preview.
CliCommand previewable(CliCommand command)
{
    command.options.push_back(dryRunOption());
    return command;
}

// A command that rewrites its files may put each result elsewhere instead.
CliCommand writingElsewhere(CliCommand command)
{
    // The usage line names the two ways; the table lives as long as the program, and so do these texts.
    static std::deque<std::string> synopses;
    // A command keeps its synopsis as a bare character pointer, so the text needs an owner that
    // outlives it. A deque does not move its elements on push_back; a vector would when it grows,
    // leaving earlier commands with dangling pointers. An empty synopsis gets no leading space. No
    // lock guards the push, since the calls come from the command table's initialiser, which runs
    // once.
    synopses.push_back(std::string(command.synopsis) + (*command.synopsis ? " " : "") +
                       "[-o FILE | --output-dir DIR]");
    // The pointer is taken from the stored string, not from the temporary that built it, which is
    // already gone.
    command.synopsis = synopses.back().c_str();
    OptionSpec output =
        valued(ValueKind::File, "output", "FILE",
               "write the one file's result into FILE (- for stdout) and leave the file as it is; FILE is "
               "made or replaced as a rewritten file is, and undo removes or restores it");
    // The short name has to be set before the push, because push_back stores a copy.
    output.shortName = 'o';
    command.options.push_back(output);
    command.options.push_back(valued(
        ValueKind::ExistingFolder, "output-dir", "DIR",
        "write each file's result under its own name into DIR (an existing folder) and leave the files "
        "as they are; two files of one name are refused"));
    return command;
}

} // namespace

const std::vector<CliCommand>& commandTable()
{
    // The inner wrapper runs first, so a command such as sort has its own options, then output and
    // output-dir, then dry-run. Split and merge get the preview alone; find and undo are taken as
    // built. The initialiser list copies each command into the vector, and the copies share the
    // synopsis texts held by the deque. A new command that writes files needs the wrappers here to
    // gain these options.
    static const std::vector<CliCommand> table = {previewable(splitCommand()),
                                                  previewable(mergeCommand()),
                                                  previewable(writingElsewhere(deleteCommand())),
                                                  findCommand(),
                                                  previewable(writingElsewhere(dedupCommand())),
                                                  previewable(writingElsewhere(sortCommand())),
                                                  previewable(writingElsewhere(headtailCommand())),
                                                  previewable(writingElsewhere(replaceCommand())),
                                                  previewable(writingElsewhere(convertCommand())),
                                                  undoCommand()};
    return table;
}

const std::vector<OptionSpec>& globalOptions()
{
    // The lambda is called on the spot, once, so that single fields can be set on options before
    // the constant vector is made from them.
    static const std::vector<OptionSpec> options = [] {
        OptionSpec encoding =
            valued(ValueKind::Encoding, "encoding", "NAME",
                   "auto (default: a byte order mark, else UTF-8 if valid, else GB18030), system, "
                   "utf-8, gb18030, utf-16le, utf-16be, or another name the converter knows");
        // Unlike the values of choice(), these names are not the full set: the usage text admits
        // any other name the converter knows.
        encoding.choices = {"auto", "system", "utf-8", "gb18030", "utf-16le", "utf-16be"};
        OptionSpec quiet =
            flag("quiet", "no progress, no file forms and no completion line; warnings still show");
        quiet.shortName = 'q';
        OptionSpec help = flag("help", "this usage; after a command, that command's usage");
        help.shortName = 'h';
        OptionSpec folder =
            valued(ValueKind::ExistingFolder, "folder", "DIR",
                   "append DIR's files whose extension matches --ext, after the listed files");
        // Several folders may be named; Options::values() gives all of them, while value() would
        // give just the last.
        folder.repeatable = true;
        OptionSpec ext =
            valued(ValueKind::Pattern, "ext", "*.EXT",
                   "extension pattern for --folder (default *.txt; may be repeated): *.tar.gz takes "
                   "only that ending, *.* every file with an extension, * every file");
        ext.repeatable = true;
        // The list copies the options built above, so their fields must be final by now. The upper
        // limit of undo-copy-limit is shifted as a 64-bit number, as an int could not hold it;
        // 2^40 mebibytes are 2^60 bytes, which still fit in a signed 64-bit count.
        return std::vector<OptionSpec>{
            encoding,
            choice("line-ending", "keep|crlf|lf", {"keep", "crlf", "lf"},
                   "line end of every written line: keep (default: each file's first, CR LF if it has none)"),
            valued(ValueKind::Folder, "data-dir", "DIR",
                   "folder of the scratch file and the line database (default: the user data folder)"),
            flag("binary", "rewrite files that look binary too (NUL bytes, or not text in the encoding); "
                           "by default they are left alone, and find says only whether they match"),
            number(
                "jobs", "N", 1, kMaxJobs,
                "delete, find, headtail, replace and convert work on up to N files at once (default: one per "
                "core)"),
            quiet,
            help,
            flag("version", "the program's name and version"),
            folder,
            ext,
            flag("recursive", "--folder walks all subfolders too"),
            valued(ValueKind::File, "files0-from", "FILE",
                   "append the files named in FILE, each name ended by NUL (find -print0); - reads stdin"),
            choice("report", "json", {"json"},
                   "the job's whole report as JSON on stdout (after Find's results), or into --report-file"),
            valued(ValueKind::File, "report-file", "FILE",
                   "write the --report into FILE instead (not a file the job writes)"),
            flag("no-undo", "keep nothing for undo (the record of the job before stays)"),
            flag("keep-links",
                 "write a file with other hard links in place, so that all its names see the new content "
                 "(default: it is replaced, and its other names keep the old content)"),
            number(
                "undo-copy-limit", "MIB", 0, std::int64_t{1} << 40,
                "copies of old content kept for undo, when the data folder is on another file system, stop "
                "at MIB mebibytes per job (default 2048)"),
        };
    }();
    return options;
}

// The match is exact, with no abbreviations and with case counting. An unknown name gives null,
// which the caller must test for.
const CliCommand* commandNamed(std::string_view name)
{
    for (const auto& command : commandTable()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// Global options are searched first, so a command's option with the same name as a global one
// would never be found; new names must differ from both lists.
const OptionSpec* optionNamed(const CliCommand* command, std::string_view name)
{
    for (const auto& option : globalOptions()) {
        if (name == option.name)
            return &option;
    }
    // A null command is allowed, for an option met before any command is known: "quiet" is still
    // found then, while "output" gives null.
    if (command) {
        for (const auto& option : command->options) {
            if (name == option.name)
                return &option;
        }
    }
    return nullptr;
}

} // namespace lindquay::cli
