#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand dedupCommand()
{
    return {"dedup",
            "keep one copy of each different line of every file (sorted, unless --keep-order keeps the first "
            "copies where they were)",
            "[--keep-order] [--ignore-case]",
            {flag("keep-order", "keep the first copy of each line where it was, in the file's order"),
             flag("ignore-case", "lines that differ only in letter case are one; the first copy is kept")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                DistinctPanel panel;
                panel.keepOrder = o.has("keep-order");
                panel.ignoreCase = o.has("ignore-case");
                return panel;
            }};
}

} // namespace lindquay::cli
