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
                panel.txtSearchKey = o.value("key");
                panel.txtSearchCount = o.value("count", "1");
                panel.ChkTxtCompare = o.has("ignore-case");
                return panel;
            }};
}

} // namespace lindquay::cli
