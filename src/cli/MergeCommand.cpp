#include "cli/CliCommand.h"

#include <cstdint>

namespace lindquay::cli {

CliCommand mergeCommand()
{
    return {"merge",
            "join all files, in order, into FILE",
            "--out FILE [--blank-lines B]",
            {valued(ValueKind::File, "out", "FILE", "the file written"),
             number("blank-lines", "B", 0, INT16_MAX, "empty lines after each file (default 0)")
                 .fills(Entry::BlankLines)},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                MergePanel panel;
                panel.outputFile = o.value("out");
                panel.blankLines = o.value("blank-lines", "0");
                return panel;
            }};
}

} // namespace lindquay::cli
