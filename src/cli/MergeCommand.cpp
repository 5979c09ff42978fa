#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand mergeCommand()
{
    return {"merge",
            "join all files, in order, into FILE",
            "--out FILE [--blank-lines B]",
            {{"out", true}, {"blank-lines", true}},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                MergePanel panel;
                panel.outputFile = o.value("out");
                panel.blankLines = o.value("blank-lines", "0");
                return panel;
            }};
}

} // namespace lindquay::cli
