#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand sortCommand()
{
    return {
        "sort",
        "sort the lines of every file (by their bytes unless --order says otherwise)",
        "[--order bytes|nocase|natural|pinyin|stroke] [--descending]",
        {choice("order", "ORDER", {"bytes", "nocase", "natural", "pinyin", "stroke"},
                "bytes (default), nocase: ignoring letter case, natural: numbers by their value, pinyin or "
                "stroke: Chinese by sound or by strokes"),
         flag("descending", "largest first")},
        [](const Options& o, std::string&) -> std::optional<Panel> {
            SortPanel panel;
            panel.descending = o.has("descending");
            const std::string order = o.value("order", "bytes");
            if (order == "nocase")
                panel.order = SortOrder::NoCase;
            else if (order == "natural")
                panel.order = SortOrder::Natural;
            else if (order == "pinyin")
                panel.order = SortOrder::Pinyin;
            else if (order == "stroke")
                panel.order = SortOrder::Stroke;
            return panel;
        }};
}

} // namespace lindquay::cli
