#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand splitCommand()
{
    return {"split",
            "cut every file into pieces of N lines, written into DIR",
            "--lines N [--title-lines H] --out DIR [--name-chars K]",
            {{"lines", true}, {"title-lines", true}, {"out", true}, {"name-chars", true}},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                SplitPanel panel;
                panel.linesPerPiece = o.value("lines");
                panel.titleLines = o.value("title-lines", "0");
                panel.outputDir = o.value("out");
                panel.firstLineNaming = o.has("name-chars");
                panel.nameLength = o.value("name-chars");
                return panel;
            }};
}

} // namespace lindquay::cli
