#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand deleteCommand()
{
    return {"delete",
            "delete a range of lines, lines holding a key, empty lines or blank lines",
            "(--from FIRST [--to LAST] | --key TEXT [--count C] [--ignore-case] | --empty | --only "
            "tab|space|tab,space)",
            {{"from", true},
             {"to", true},
             {"key", true},
             {"count", true},
             {"ignore-case", false},
             {"empty", false},
             {"only", true}},
            [](const Options& o, std::string& error) -> std::optional<Panel> {
                DeletePanel panel;
                const int modes = o.has("from") + o.has("key") + o.has("empty") + o.has("only");
                if (modes != 1) {
                    error = "delete needs exactly one of --from, --key, --empty, --only";
                    return std::nullopt;
                }
                if (o.has("from")) {
                    panel.mode = DeletePanel::Mode::Range;
                    panel.firstLine = o.value("from");
                    panel.lastLine = o.value("to"); // empty: the branch fills it from the start
                } else if (o.has("key")) {
                    panel.mode = DeletePanel::Mode::Key;
                    panel.key = o.value("key");
                    panel.minCount = o.value("count");
                    panel.ignoreCase = o.has("ignore-case");
                } else if (o.has("empty")) {
                    panel.mode = DeletePanel::Mode::Empty;
                } else {
                    const std::string only = o.value("only");
                    panel.mode = DeletePanel::Mode::CharSet;
                    panel.tabInSet = only == "tab" || only == "tab,space" || only == "space,tab";
                    panel.spaceInSet = only == "space" || only == "tab,space" || only == "space,tab";
                    if (!panel.tabInSet && !panel.spaceInSet) {
                        error = "--only takes tab, space or tab,space";
                        return std::nullopt;
                    }
                }
                if ((o.has("to") && !o.has("from")) ||
                    ((o.has("count") || o.has("ignore-case")) && !o.has("key"))) {
                    error = "--to goes with --from; --count and --ignore-case go with --key";
                    return std::nullopt;
                }
                return panel;
            }};
}

} // namespace lindquay::cli
