#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand findCommand()
{
    return {"find",
            "list the lines holding a key, with file and line number, on stdout",
            "--key TEXT [--count C] [--ignore-case]",
            {{"key", true}, {"count", true}, {"ignore-case", false}},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                FindPanel panel;
                panel.key = o.value("key");
                panel.minCount = o.value("count", "1");
                panel.ignoreCase = o.has("ignore-case");
                return panel;
            }};
}

} // namespace lindquay::cli
