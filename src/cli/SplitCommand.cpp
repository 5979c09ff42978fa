#include "cli/CliCommand.h"
#include "platform/Paths.h"

namespace lindquay::cli {

CliCommand splitCommand()
{
    return {"split",
            "cut every file into pieces of N lines, written into DIR",
            "--lines N [--title-lines H] --out DIR [--name-chars K]",
            {numberFor(Entry::LinesPerPiece, "lines", "N", "content lines per piece"),
             numberFor(Entry::TitleLines, "title-lines", "H",
                       "leading lines repeated at the top of every piece (default 0)"),
             valued(ValueKind::Folder, "out", "DIR", "folder the pieces are written into (made when missing)")
                 .fills(Entry::OutputDir),
             numberFor(Entry::NameLength, "name-chars", "K",
                       "name each piece after the first K characters of its first line (0: numbered names)")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                SplitPanel panel;
                panel.linesPerPiece = o.value("lines");
                panel.titleLines = o.value("title-lines", "0");
                panel.outputDir = platform::pathOf(o.value("out"));
                panel.firstLineNaming = o.has("name-chars");
                panel.nameLength = o.value("name-chars");
                return panel;
            }};
}

} // namespace lindquay::cli
