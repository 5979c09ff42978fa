/*
 * Builds the table entry of the headtail command, whose function turns the parsed options into a
 * HeadTailPanel. Two combinations are refused before any option is copied into the panel. Empty
 * texts for the beginning and end are not refused by the function; the last string of the entry
 * words the case where nothing is asked for.
 */
#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand headtailCommand()
{
    return {
        "headtail",
        "give every line a common beginning (text or line number) and end, blanks trimmed first if asked",
        "[--trim-start] [--trim-end] [--head TEXT | --number tab|space [--title]] [--tail TEXT]",
        {valued(ValueKind::Text, "head", "TEXT", "begin every line with TEXT (completed, not repeated)")
             .fills(Entry::HeadText),
         choice("number", "SEP", {"tab", "space"},
                "begin every line with its number and a TAB (tab) or a space (space)"),
         flag("title", "with --number: head the first line 行号 and number from the second")
             .fills(Entry::TitleRow),
         valued(ValueKind::Text, "tail", "TEXT", "end every line with TEXT (completed, not repeated)")
             .fills(Entry::TailText),
         flag("trim-start", "first remove the spaces, TABs and full-width spaces at the start of every line"),
         flag("trim-end", "first remove the spaces, TABs and full-width spaces at the end of every line")},
        [](const Options& o, std::string& error) -> std::optional<Panel> {
            HeadTailPanel panel;
            // Both would supply the beginning of the line, and the panel is not to hold two
            // answers for it.
            if (o.has("head") && o.has("number")) {
                error = "--head and --number exclude each other";
                return std::nullopt;
            }
            // The title only changes how numbering starts, so it means nothing without numbers.
            if (o.has("title") && !o.has("number")) {
                error = "--title goes with --number";
                return std::nullopt;
            }
            // One option fills two fields: its presence turns numbering on here, and its value
            // picks the separator below.
            panel.lineNumbers = o.has("number");
            panel.headText = o.value("head");
            panel.tailText = o.value("tail");
            panel.titleRow = o.has("title");
            panel.trimStart = o.has("trim-start");
            panel.trimEnd = o.has("trim-end");
            // "--number space" gives Space and "--number tab" gives Tab. Without --number this is
            // Tab as well, but lineNumbers is then false.
            panel.separator = o.value("number") == "space" ? HeadTailPanel::Separator::Space
                                                           : HeadTailPanel::Separator::Tab;
            return panel;
        },
        "nothing to do: --head and --tail are empty, and neither --number nor --trim-start nor --trim-end is "
        "given"};
}

} // namespace lindquay::cli
