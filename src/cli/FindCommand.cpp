/*
 * Builds the table entry of the find command: its name and help texts, its option specs, and a
 * function that makes a FindPanel from the parsed options. That function refuses clashing output
 * forms first and then copies the values over. Numbers are passed on as they were typed, without a
 * check here.
 */
#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand findCommand()
{
    // Built ahead of the list because its short letter is set in a separate step; the list below
    // takes a copy of it.
    OptionSpec filesWithMatches =
        flag("files-with-matches", "list only the names of the files with a line found, once each, in list "
                                   "order (with --null each name ends in NUL)");
    filesWithMatches.shortName = 'l';
    return {
        "find",
        "list the lines holding a key, with file and line number, on stdout",
        "--key TEXT [--count C] [--ignore-case] [--regex] [-l | --count-lines | --context N] [--color WHEN] "
        "[--null]",
        {valued(ValueKind::Text, "key", "TEXT", "list the lines holding TEXT").fills(Entry::SearchKey),
         numberFor(Entry::SearchCount, "count", "C",
                   "list only the lines holding TEXT at least C times (default 1)"),
         flag("ignore-case", "compare the key ignoring letter case"),
         flag("regex", "TEXT is a regular expression (PCRE2, as grep -P); C counts its matches"),
         filesWithMatches,
         flag("count-lines", "for each file only the number of lines found, as \"文件：PATH 找到3行\""),
         numberFor(Entry::ContextLines, "context", "N",
                   "show N lines before and after each line found, as \"文件：PATH 第12行：TEXT\"; groups "
                   "set off by \"--\""),
         choice("color", "WHEN", {"auto", "always", "never"},
                "mark the matches in red: auto (default) when stdout is a terminal, always or never"),
         flag("null", "follow each file name with NUL instead of a space, for xargs -0 and the like")},
        [](const Options& o, std::string& error) -> std::optional<Panel> {
            // Each option given adds 1, so none or one of the three passes and any two make 2 and
            // are refused. A further output form that excludes these belongs in the sum.
            if (o.has("files-with-matches") + o.has("count-lines") + o.has("context") > 1) {
                error = "--files-with-matches, --count-lines and --context exclude each other";
                return std::nullopt;
            }
            FindPanel panel;
            panel.key = o.value("key");
            // Without --count a single occurrence is enough for a line to be listed.
            panel.minCount = o.value("count", "1");
            panel.ignoreCase = o.has("ignore-case");
            panel.regex = o.has("regex");
            panel.filesWithMatches = o.has("files-with-matches");
            panel.countLines = o.has("count-lines");
            // Whether context was asked for is kept apart from its size, so that --context 0 still
            // selects the context form.
            panel.showContext = o.has("context");
            panel.contextLines = o.value("context");
            // Entries on stdout end as a shell's lines do; the window's result box keeps CR LF.
            panel.entryForm.lineEnd = "\n";
            // Without --null the character after the name stays as entryForm has it from the
            // start.
            if (o.has("null"))
                panel.entryForm.afterName = '\0';
            return panel;
        }};
}

} // namespace lindquay::cli
