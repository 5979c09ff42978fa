#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand findCommand()
{
    return {"find",
            "list the lines holding a key, with file and line number, on stdout",
            "--key TEXT [--count C] [--ignore-case] [--regex]",
            {valued(ValueKind::Text, "key", "TEXT", "list the lines holding TEXT").fills(Entry::SearchKey),
             numberFor(Entry::SearchCount, "count", "C",
                       "list only the lines holding TEXT at least C times (default 1)"),
             flag("ignore-case", "compare the key ignoring letter case"),
             flag("regex", "TEXT is a regular expression (PCRE2, as grep -P); C counts its matches")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                FindPanel panel;
                panel.key = o.value("key");
                panel.minCount = o.value("count", "1");
                panel.ignoreCase = o.has("ignore-case");
                panel.regex = o.has("regex");
                return panel;
            }};
}

} // namespace lindquay::cli
