#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand findCommand()
{
    return {"find",
            "list the lines holding a key, with file and line number, on stdout",
            "--key TEXT [--count C] [--ignore-case] [--regex] [--color WHEN] [--null]",
            {valued(ValueKind::Text, "key", "TEXT", "list the lines holding TEXT").fills(Entry::SearchKey),
             numberFor(Entry::SearchCount, "count", "C",
                       "list only the lines holding TEXT at least C times (default 1)"),
             flag("ignore-case", "compare the key ignoring letter case"),
             flag("regex", "TEXT is a regular expression (PCRE2, as grep -P); C counts its matches"),
             choice("color", "WHEN", {"auto", "always", "never"},
                    "mark the matches in red: auto (default) when stdout is a terminal, always or never"),
             flag("null", "follow each file name with NUL instead of a space, for xargs -0 and the like")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                FindPanel panel;
                panel.key = o.value("key");
                panel.minCount = o.value("count", "1");
                panel.ignoreCase = o.has("ignore-case");
                panel.regex = o.has("regex");
                // Entries on stdout end as a shell's lines do; the window's result box keeps CR LF.
                panel.entryForm.lineEnd = "\n";
                if (o.has("null"))
                    panel.entryForm.afterName = '\0';
                return panel;
            }};
}

} // namespace lindquay::cli
