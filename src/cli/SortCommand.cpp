#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand sortCommand()
{
    return {"sort",
            "sort the lines of every file by their bytes",
            "[--descending]",
            {flag("descending", "largest first")},
            [](const Options& o, std::string&) -> std::optional<Panel> {
                SortPanel panel;
                panel.descending = o.has("descending");
                return panel;
            }};
}

} // namespace lindquay::cli
