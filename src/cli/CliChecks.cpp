#include "cli/CliChecks.h"

#include "commands/Checks.h"

namespace lindquay::cli {

std::string optionNote(const CliCommand& command, Entry entry)
{
    for (const auto& option : command.options) {
        if (option.entry == entry)
            return std::string("（对应选项 --") + option.name + "）";
    }
    return {};
}

std::string refuseNumberValues(const CliCommand& command, const Options& options)
{
    for (const auto& option : command.options) {
        if (option.kind != ValueKind::Number || !option.entry)
            continue;
        for (const std::string& value : options.values(option.name)) {
            if (isMissing(value, TextUse::Trimmed))
                continue;
            const auto number = checkNumber(value, *option.entry);
            if (!number)
                return number.refusal().message + optionNote(command, *option.entry);
        }
    }
    return {};
}

} // namespace lindquay::cli
