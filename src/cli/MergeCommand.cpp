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
                panel.txtUniteFile = o.value("out");
                panel.TxtUniteBlankLines = o.value("blank-lines", "0");
                return panel;
            }};
}

} // namespace lindquay::cli
