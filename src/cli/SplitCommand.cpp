#include "cli/CliCommand.h"

#include <cstdint>

namespace lindquay::cli {

CliCommand splitCommand()
{
    return {"split",
            "cut every file into pieces of N lines, written into DIR",
            "--lines N [--title-lines H] --out DIR [--name-chars K]",
            {number("lines", "N", 1, INT32_MAX, "content lines per piece").fills(Entry::LinesPerPiece),
             number("title-lines", "H", 0, INT32_MAX,
                    "leading lines repeated at the top of every piece (default 0)")
                 .fills(Entry::TitleLines),
             valued(ValueKind::Folder, "out", "DIR", "folder the pieces are written into (made when missing)")
                 .fills(Entry::OutputDir),
             number("name-chars", "K", 0, INT16_MAX,
                    "name each piece after the first K characters of its first line (0: numbered names)")
                 .fills(Entry::NameLength)},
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
