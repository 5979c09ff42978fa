#include "cli/CliCommand.h"

#include <cstdint>

namespace lindquay::cli {

CliCommand findCommand()
{
    return {
        "find",
        "list the lines holding a key, with file and line number, on stdout",
        "--key TEXT [--count C] [--ignore-case] [--regex]",
        {valued(ValueKind::Text, "key", "TEXT", "list the lines holding TEXT").fills(Entry::SearchKey),
         // Fewer than one occurrence would list nothing.
         number("count", "C", 1, INT32_MAX, "list only the lines holding TEXT at least C times (default 1)")
             .fills(Entry::SearchCount),
         flag("ignore-case", "compare the key ignoring letter case"),
         flag("regex", "TEXT is a regular expression (PCRE2, as grep -P); C counts its matches")},
        [](const Options& o, std::string&) -> std::optional<Panel> {
            FindPanel panel;
            panel.key = o.value("key");
            panel.minCount = o.value("count", "1");
            panel.ignoreCase = o.has("ignore-case");
            panel.regex = o.has("regex");
            return panel;
        },
        "--count below 1 lists no line"};
}

} // namespace lindquay::cli
