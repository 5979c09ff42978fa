#include "cli/CliChecks.h"

#include "commands/Checks.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/FileIdentity.h"

#include <iterator>
#include <system_error>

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

std::string refuseListedFiles(const std::vector<std::string>& files)
{
    for (const auto& name : files) {
        // The names are UTF-8 text on every system.
        const std::filesystem::path path = platform::pathOf(name);
        std::error_code ec;
        const platform::FileStatus status = platform::status(path, ec);
        if (ec)
            return FileError("打开文件", path, systemErrorText(ec)).what();
        if (status.kind != platform::FileKind::Regular)
            return FileError("读取文件", path,
                             status.kind == platform::FileKind::Folder ? kIsFolder : kNotRegularFile)
                .what();
    }
    return {};
}

std::string appendFiles0(std::istream& list, std::vector<std::string>& files)
{
    const std::string text{std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        if (end == start)
            return "第 " + std::to_string(names.size() + 1) + " 个文件名是空的";
        names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    files.insert(files.end(), names.begin(), names.end());
    return {};
}

} // namespace lindquay::cli
