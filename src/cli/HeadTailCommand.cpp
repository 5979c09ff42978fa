#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand headtailCommand()
{
    return {"headtail",
            "give every line a common beginning (text or line number) and end",
            "[--head TEXT | --number tab|space [--title]] [--tail TEXT]",
            {{"head", true}, {"number", true}, {"title", false}, {"tail", true}},
            [](const Options& o, std::string& error) -> std::optional<Panel> {
                HeadTailPanel panel;
                if (o.has("head") && o.has("number")) {
                    error = "--head and --number exclude each other";
                    return std::nullopt;
                }
                if (o.has("title") && !o.has("number")) {
                    error = "--title goes with --number";
                    return std::nullopt;
                }
                panel.lineNumbers = o.has("number");
                panel.headText = o.value("head");
                panel.tailText = o.value("tail");
                panel.titleRow = o.has("title");
                if (panel.lineNumbers) {
                    const std::string sep = o.value("number");
                    if (sep != "tab" && sep != "space") {
                        error = "--number takes tab or space";
                        return std::nullopt;
                    }
                    panel.separator =
                        sep == "tab" ? HeadTailPanel::Separator::Tab : HeadTailPanel::Separator::Space;
                }
                return panel;
            }};
}

} // namespace lindquay::cli
