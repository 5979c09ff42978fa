#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand dedupCommand()
{
    return {"dedup",
            "keep one copy of each different line of every file (the order may change)",
            "",
            {},
            [](const Options&, std::string&) -> std::optional<Panel> { return DistinctPanel{}; }};
}

} // namespace lindquay::cli
