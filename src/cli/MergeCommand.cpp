#include "cli/CliCommand.h"
#include "platform/Paths.h"

namespace lindquay::cli {

CliCommand mergeCommand()
{
    return {"merge",
            "join all files, in order, into FILE",
            "--out FILE [--blank-lines B]",
            {valued(ValueKind::File, "out", "FILE", "the file written"),
             numberFor(Entry::BlankLines, "blank-lines", "B", "empty lines after each file (default 0)")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                MergePanel panel;
                panel.outputFile = platform::pathOf(o.value("out"));
                panel.blankLines = o.value("blank-lines", "0");
                return panel;
            }};
}

} // namespace lindquay::cli
