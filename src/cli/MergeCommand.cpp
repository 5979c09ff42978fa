/*
 * Builds the table entry of the merge command and the function that makes its MergePanel. No
 * combination of these options is refused there, so the error parameter has no name and a panel is
 * returned every time.
 */
#include "cli/CliCommand.h"
#include "platform/Paths.h"

namespace lindquay::cli {

CliCommand mergeCommand()
{
    return {"merge",
            "join all files, in order, into FILE",
            "--out FILE [--blank-lines B] [--name-lines]",
            {valued(ValueKind::File, "out", "FILE", "the file written"),
             numberFor(Entry::BlankLines, "blank-lines", "B", "empty lines after each file (default 0)"),
             flag("name-lines",
                  "write a line \"==> NAME <==\" (the file's name as given) before each file's lines")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                MergePanel panel;
                panel.outputFile = platform::pathOf(o.value("out"));
                // Left out, the option counts as "0", so the files follow each other without empty
                // lines.
                panel.blankLines = o.value("blank-lines", "0");
                panel.nameLines = o.has("name-lines");
                return panel;
            }};
}

} // namespace lindquay::cli
