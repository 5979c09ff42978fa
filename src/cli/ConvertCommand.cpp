/*
 * Describes the convert command as a table of options and a function that turns the parsed options
 * into a ConvertPanel. The function checks the combination first; on a wrong one it sets error and
 * returns nullopt, so no half-filled panel leaves it.
 */
#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand convertCommand()
{
    return {
        "convert",
        "write every file in another encoding and line end, or list the files' forms (--detect)",
        "(--to utf-8|utf-8-bom|gb18030|utf-16le|utf-16be|keep [--replace-invalid] | --detect)",
        {choice("to", "ENC", {"utf-8", "utf-8-bom", "gb18030", "utf-16le", "utf-16be", "keep"},
                "the encoding to write: UTF-8 without or with a byte order mark, GB18030, UTF-16 with a byte "
                "order mark, or keep each file's own; the line end written is the one --line-ending names"),
         flag("replace-invalid",
              "write U+FFFD for bytes that are no text in the file's encoding, instead of stopping there"),
         flag("detect", "change nothing: list each file's encoding, byte order mark, line ends and foreign "
                        "bytes, marking the guesses ICU's detector doubts as unsure")},
        [](const Options& o, std::string& error) -> std::optional<Panel> {
            // Equal means both were given or neither, so one comparison refuses both wrong cases.
            if (o.has("to") == o.has("detect")) {
                error = "convert needs exactly one of --to, --detect";
                return std::nullopt;
            }
            // Past the check above, a missing --to means --detect, which writes nothing that could
            // take U+FFFD.
            if (o.has("replace-invalid") && !o.has("to")) {
                error = "--replace-invalid goes with --to";
                return std::nullopt;
            }
            using Target = ConvertPanel::Target;
            ConvertPanel panel;
            panel.detectOnly = o.has("detect");
            const std::string to = o.value("to", "utf-8");
            // utf-8 has no test of its own but is what remains, so a name added to the choice list
            // also needs a branch here, or it would select Utf8. Under --detect the fallback
            // "utf-8" ends there too, beside detectOnly.
            panel.target = to == "utf-8-bom"  ? Target::Utf8Bom
                           : to == "gb18030"  ? Target::Gb18030
                           : to == "utf-16le" ? Target::Utf16Le
                           : to == "utf-16be" ? Target::Utf16Be
                           : to == "keep"     ? Target::Keep
                                              : Target::Utf8;
            // The global --line-ending sets the job's line end, which a kept line end follows.
            panel.lineEnding = ConvertPanel::Ending::Keep;
            panel.replaceInvalid = o.has("replace-invalid");
            return panel;
        }};
}

} // namespace lindquay::cli
