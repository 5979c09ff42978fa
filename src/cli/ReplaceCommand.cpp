/*
 * Builds the table entry of the replace command, with a function that makes a ReplacePanel from
 * the parsed options. It insists on a replacement being given and then copies key, replacement and
 * matching rules unchanged, so the pattern and any group references in the replacement are not
 * examined here.
 */
#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand replaceCommand()
{
    return {
        "replace",
        "replace a text or a pattern's matches in every line, keeping each file's form",
        "--key TEXT --with TEXT [--regex] [--ignore-case] [--whole-word] [--max-per-line N]",
        {valued(ValueKind::Text, "key", "TEXT", "the text to replace, exactly as given (spaces included)")
             .fills(Entry::ReplaceKey),
         valued(ValueKind::Text, "with", "TEXT",
                "what replaces it; empty deletes the matched text. With --regex: $1, ${1}, ${name}, $name "
                "insert a group, $$ a dollar; a backslash is an ordinary character")
             .fills(Entry::ReplaceWith),
         flag("regex", "TEXT is a regular expression (PCRE2, as grep -P); a match never spans a line end"),
         flag("ignore-case", "compare ignoring letter case (Unicode case folding)"),
         flag("whole-word", "replace only matches that begin and end at word boundaries (Unicode's rules)"),
         numberFor(Entry::ReplaceMaxPerLine, "max-per-line", "N",
                   "replace at most the first N matches of each line (default: all)")},
        [](const Options& o, std::string& error) -> std::optional<Panel> {
            // Asks whether the option was given, not whether its text is empty: an empty
            // replacement is a valid wish to delete, and a forgotten --with must not be taken for
            // it.
            if (!o.has("with")) {
                error = "replace needs --with (an empty --with '' deletes the matched text)";
                return std::nullopt;
            }
            ReplacePanel panel;
            panel.key = o.value("key");
            panel.replacement = o.value("with");
            panel.regex = o.has("regex");
            panel.ignoreCase = o.has("ignore-case");
            panel.wholeWord = o.has("whole-word");
            // No fallback number is named, because leaving the option out means all matches.
            panel.maxPerLine = o.value("max-per-line");
            return panel;
        }};
}

} // namespace lindquay::cli
