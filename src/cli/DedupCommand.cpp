/*
 * Describes the dedup command: its own flags, joined by the shared field options, and a function
 * that copies them into a DistinctPanel. The flags are independent and pass on in any mix; only
 * reading the field options can refuse the command.
 */
#include "cli/CliCommand.h"
#include "cli/FieldOptions.h"

namespace lindquay::cli {

CliCommand dedupCommand()
{
    std::vector<OptionSpec> options = {
        flag("keep-order", "keep the first copy of each line where it was, in the file's order"),
        flag("ignore-case", "lines that differ only in letter case are one; the first copy is kept"),
        flag("unique-only", "keep only the lines that occur once; every copy of the others is removed"),
        flag("count", "put each line's number of copies and a TAB before it (as uniq -c, in the kept order)"),
        flag("ignore-space",
             "spaces, TABs and full-width spaces at either end do not count; the first copy is "
             "kept as it is")};
    // The reference is not const so that each spec can be moved out instead of copied. The list
    // must be complete before the return below, which moves it into the command.
    for (OptionSpec& option : fieldOptions(Entry::DistinctField, Entry::DistinctSeparator))
        options.push_back(std::move(option));
    return {"dedup",
            "keep one copy of each different line of every file (sorted, unless --keep-order keeps the first "
            "copies where they were)",
            "[--keep-order] [--ignore-case] [--unique-only] [--count] [--ignore-space] [--field K "
            "[--separator SEP]]",
            std::move(options), [](const Options& o, std::string& error) -> std::optional<Panel> {
                DistinctPanel panel;
                panel.keepOrder = o.has("keep-order");
                panel.ignoreCase = o.has("ignore-case");
                panel.uniqueOnly = o.has("unique-only");
                panel.count = o.has("count");
                panel.ignoreSpace = o.has("ignore-space");
                // On false the panel filled so far is dropped, and error goes back to the caller
                // with nullopt.
                if (!readFieldOptions(o, panel.field, error))
                    return std::nullopt;
                return panel;
            }};
}

} // namespace lindquay::cli
