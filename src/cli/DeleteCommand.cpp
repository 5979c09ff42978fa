/*
 * Describes the delete command, which works in one of four modes: a range, a key, empty lines or a
 * character set. Its function first makes sure that one mode is chosen and that no option of
 * another mode came along, then fills only the DeletePanel fields that belong to that mode.
 */
#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand deleteCommand()
{
    return {"delete",
            "delete a range of lines, lines holding a key (or all but those), empty lines or blank lines",
            "(--from FIRST [--to LAST] | --key TEXT [--count C] [--ignore-case] [--regex] [--keep-matching] "
            "| --empty | --only "
            "tab|space|tab,space|space,tab)",
            {numberFor(Entry::FirstLine, "from", "FIRST", "first line of the range to delete"),
             numberFor(Entry::LastLine, "to", "LAST", "last line of the range (default: FIRST)"),
             valued(ValueKind::Text, "key", "TEXT", "delete the lines holding TEXT").fills(Entry::DeleteKey),
             numberFor(Entry::DeleteKeyCount, "count", "C",
                       "delete only the lines holding TEXT at least C times (default 1)"),
             flag("ignore-case", "compare the key ignoring letter case"),
             flag("regex", "TEXT is a regular expression (PCRE2, as grep -P); C counts its matches"),
             flag("keep-matching", "keep only the lines holding TEXT (C times) and delete the others"),
             flag("empty", "delete the empty lines"),
             choice("only", "SET", {"tab", "space", "tab,space", "space,tab"},
                    "delete the lines made only of TABs (tab), spaces (space) or both")},
            [](const Options& o, std::string& error) -> std::optional<Panel> {
                DeletePanel panel;
                // Each bool adds 0 or 1, so modes counts the mode options given: --from with --key
                // makes 2, none makes 0, and both are refused.
                const int modes = o.has("from") + o.has("key") + o.has("empty") + o.has("only");
                if (modes != 1) {
                    error = "delete needs exactly one of --from, --key, --empty, --only";
                    return std::nullopt;
                }
                // Just one mode is on by now, so this finds options belonging to another one.
                // Without it, --empty --to 5 would drop the 5 silently, as the Empty branch never
                // reads it.
                if ((o.has("to") && !o.has("from")) ||
                    ((o.has("count") || o.has("ignore-case") || o.has("regex") || o.has("keep-matching")) &&
                     !o.has("key"))) {
                    error =
                        "--to goes with --from; --count, --ignore-case, --regex and --keep-matching go with "
                        "--key";
                    return std::nullopt;
                }
                if (o.has("from")) {
                    panel.mode = DeletePanel::Mode::Range;
                    panel.firstLine = o.value("from");
                    panel.lastLine = o.value("to"); // empty: the branch fills it from the start
                } else if (o.has("key")) {
                    panel.mode = DeletePanel::Mode::Key;
                    panel.key = o.value("key");
                    // No fallback is passed here, so the default of 1 that the help names is not
                    // filled in by this function.
                    panel.minCount = o.value("count");
                    panel.ignoreCase = o.has("ignore-case");
                    panel.regex = o.has("regex");
                    panel.keepMatching = o.has("keep-matching");
                } else if (o.has("empty")) {
                    panel.mode = DeletePanel::Mode::Empty;
                } else {
                    // Only --only is left here: modes is 1 and the other three were ruled out.
                    const std::string only = o.value("only");
                    panel.mode = DeletePanel::Mode::CharSet;
                    // Each flag is off only when the other character was named alone: "tab" gives
                    // true and false, "space" false and true, while "tab,space" and "space,tab"
                    // match neither test and turn both on.
                    panel.tabInSet = only != "space";
                    panel.spaceInSet = only != "tab";
                }
                return panel;
            }};
}

} // namespace lindquay::cli
