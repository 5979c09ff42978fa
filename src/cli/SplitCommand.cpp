/*
 * Builds the table entry of the split command and the function that makes a SplitPanel from the
 * parsed options. The function first makes sure that at most one way of cutting was chosen, then
 * fills what all ways share, and last the fields of the chosen way. Only the size is taken apart
 * here, into a number and a unit; the other numbers go on as typed.
 */
#include "cli/CliCommand.h"
#include "platform/Paths.h"

namespace lindquay::cli {

CliCommand splitCommand()
{
    return {
        "split",
        "cut every file into pieces of N lines (or of a size, into N parts, or at a key), written into DIR",
        "(--lines N | --size SIZE | --parts N | --at-key TEXT [--regex]) [--title-lines H] --out DIR "
        "[--name-chars K]",
        {numberFor(Entry::LinesPerPiece, "lines", "N", "content lines per piece"),
         valued(ValueKind::Text, "size", "SIZE",
                "pieces of at most SIZE bytes of content lines (N, or NK for N times 1024, NM for N times "
                "1048576), never cutting a line; a longer line is a piece of its own")
             .fills(Entry::PieceSize),
         numberFor(Entry::PieceCount, "parts", "N",
                   "N pieces of equal line counts, the remainder one line more in each of the first"),
         valued(ValueKind::Text, "at-key", "TEXT", "start a piece at every line holding TEXT")
             .fills(Entry::SplitKey),
         flag("regex", "TEXT of --at-key is a regular expression (PCRE2, as grep -P)"),
         numberFor(Entry::TitleLines, "title-lines", "H",
                   "leading lines repeated at the top of every piece (default 0)"),
         valued(ValueKind::Folder, "out", "DIR", "folder the pieces are written into (made when missing)")
             .fills(Entry::OutputDir),
         numberFor(Entry::NameLength, "name-chars", "K",
                   "name each piece after the first K characters of its first line (0: numbered names)")},
        [](const Options& o, std::string& error) -> std::optional<Panel> {
            // Each way given adds 1, so any two make 2 and are refused. The if chain further down
            // relies on this: it takes the first match and would ignore a second one.
            if (o.has("lines") + o.has("size") + o.has("parts") + o.has("at-key") > 1) {
                error = "--lines, --size, --parts and --at-key exclude each other";
                return std::nullopt;
            }
            // Checked here because regex is copied only in the --at-key branch below and would
            // otherwise be dropped without a word.
            if (o.has("regex") && !o.has("at-key")) {
                error = "--regex goes with --at-key";
                return std::nullopt;
            }
            SplitPanel panel;
            panel.linesPerPiece = o.value("lines");
            panel.titleLines = o.value("title-lines", "0");
            panel.outputDir = platform::pathOf(o.value("out"));
            // Set by the option's presence alone: --name-chars 0 also makes this true, and the 0
            // travels on in nameLength.
            panel.firstLineNaming = o.has("name-chars");
            panel.nameLength = o.value("name-chars");
            // There is no branch for --lines: panel.by then keeps the value SplitPanel starts
            // with, as it does when none of the four is given.
            if (o.has("size")) {
                panel.by = SplitBy::Size;
                // The unit's letter; the number is the size box's to check.
                std::string size = o.value("size");
                panel.sizeUnit = SizeUnit::Bytes;
                // Only the last character decides: "64K" becomes KiB with "64", and "64" stays
                // Bytes. "10KB" ends in B, so it stays Bytes and keeps its whole text. The test
                // for empty comes first because back() may not be called on an empty string.
                if (!size.empty() && (size.back() == 'K' || size.back() == 'k'))
                    panel.sizeUnit = SizeUnit::KiB;
                else if (!size.empty() && (size.back() == 'M' || size.back() == 'm'))
                    panel.sizeUnit = SizeUnit::MiB;
                // Removes the letter only when it was taken as a unit; "K" alone leaves an empty
                // number.
                if (panel.sizeUnit != SizeUnit::Bytes)
                    size.pop_back();
                panel.pieceSize = size;
            } else if (o.has("parts")) {
                panel.by = SplitBy::Parts;
                panel.pieceCount = o.value("parts");
            } else if (o.has("at-key")) {
                panel.by = SplitBy::Key;
                panel.key = o.value("at-key");
                panel.regex = o.has("regex");
            }
            return panel;
        }};
}

} // namespace lindquay::cli
