/*
 * Checks that decide, before a job starts, whether its arguments can be used. A refusal is a
 * finished Chinese message and an empty string means accepted, so callers test for emptiness
 * instead of catching: FileError is built here just for its what() text and is not thrown.
 * planOutputs works out the target paths and passes each to refuseOutput, which uses sameFile to
 * keep results off the input files. appendFiles0 and planOutputs gather into a local vector first,
 * so a refusal leaves the caller's vector as it was.
 */
#include "cli/CliChecks.h"

#include "commands/Checks.h"
#include "job/SafeRewrite.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/FileIdentity.h"

#include <iterator>
#include <map>
#include <system_error>

namespace lindquay::cli {

// An option that fills no entry holds an empty optional, which equals no Entry and is passed over.
// The first match in the command's order gives the name.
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
        // checkNumber needs the entry to know which rule applies, so a number option without one
        // is not checked here.
        if (option.kind != ValueKind::Number || !option.entry)
            continue;
        // An option that was not given yields an empty vector, so its loop body does not run.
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
        // The error must be tested before status.kind is looked at, since kind describes a file
        // that could be examined.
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
    // Stream buffer iterators take every byte, including NUL, blanks and line breaks, all of which
    // matter here: a file name may contain a line break.
    const std::string text{std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    // "a\0b" gives "a" from 0 to 1, then start 2 and "b" up to the end of the text. "a\0" leaves
    // start at 2, the text's size, so a closing NUL adds no empty name; an empty list adds
    // nothing.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        // In "a\0\0b" start and end are both 2 with one name taken, so the message speaks of name
        // 2. The count covers this list alone, not the names already in files.
        if (end == start)
            return "第 " + std::to_string(names.size() + 1) + " 个文件名是空的";
        names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    files.insert(files.end(), names.begin(), names.end());
    return {};
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ea, eb;
    const platform::FileStatus sa = platform::status(a, ea);
    const platform::FileStatus sb = platform::status(b, eb);
    // Identity decides here, so two spellings or two hard links of one file count as the same.
    if (!ea && !eb)
        return sa.id.sameFile(sb.id);
    // Just one of the two could be examined, so they are taken as different.
    if (!ea || !eb)
        return false;
    // Neither could be examined, so the paths are compared as text; made absolute and normalised,
    // "out.txt" and "./out.txt" come out equal.
    const auto whole = [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::absolute(resolveLinks(p), ec).lexically_normal();
    };
    return whole(a) == whole(b);
}

namespace {

std::string quotedText(const std::string& name)
{
    return "“" + name + "”";
}

// Why a result cannot go to output, "" when it can: output is a listed file (its input would be gone before
// it is read whole), is there and no regular file, or its folder is missing.
std::string refuseOutput(const std::string& output, const std::vector<std::string>& files,
                         std::size_t stdinAt)
{
    const std::filesystem::path path = platform::pathOf(output);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Standard input's scratch file is skipped. When stdinAt is files.size(), no index equals
        // it and every listed file is compared.
        if (i != stdinAt && sameFile(path, platform::pathOf(files[i])))
            return quotedText(output) + "是要读的文件" +
                   (output == files[i] ? std::string() : quotedText(files[i])) +
                   "，结果不能写在它上面（要原地改写，就不用 -o 和 --output-dir）";
    }
    std::error_code ec;
    const platform::FileStatus found = platform::status(path, ec);
    if (!ec) {
        if (found.kind != platform::FileKind::Regular)
            return FileError("写入文件", path,
                             found.kind == platform::FileKind::Folder ? "这是一个文件夹" : kNotRegularFile)
                .what();
        return {};
    }
    // A missing path goes on as a new file; any other error, such as denied access, ends here.
    if (ec != std::errc::no_such_file_or_directory)
        return FileError("写入文件", path, systemErrorText(ec)).what();
    // A new file: its folder must be there (the rewrite makes its temporary file beside it).
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // A bare name like "out.txt" has an empty parent path, hence the "." above. ec still holds the
    // missing-file error at this point, so the test below counts on status clearing it on success.
    const platform::FileStatus parent = platform::status(folder, ec);
    if (ec)
        return FileError("创建文件", path,
                         "它所在的文件夹“" + platform::textOf(folder) + "”" +
                             (ec == std::errc::no_such_file_or_directory
                                  ? std::string("不存在")
                                  : "无法访问：" + systemErrorText(ec)))
            .what();
    if (parent.kind != platform::FileKind::Folder)
        return FileError("创建文件", path, "“" + platform::textOf(folder) + "”不是文件夹").what();
    return {};
}

} // namespace

std::string planOutputs(const std::string& output, const std::string& outputDir,
                        const std::vector<std::string>& files, std::size_t stdinAt,
                        std::vector<std::string>& outputs)
{
    std::vector<std::string> planned;
    // An empty outputDir selects output, which becomes the single entry whatever the length of
    // files; the caller must therefore pass one file in that case.
    if (outputDir.empty()) {
        if (const std::string refusal = refuseOutput(output, files, stdinAt); !refusal.empty())
            return "--output: " + refusal;
        planned.push_back(output);
    } else {
        // Names compared as the file system spells them: two results of one name would overwrite each other.
        std::map<std::string, std::size_t> byName;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i == stdinAt)
                return "--output-dir: 标准输入没有文件名，它的结果在“" + outputDir +
                       "”里无处可写（只读标准输入时可以用 -o FILE）";
            const std::string name = platform::textOf(platform::pathOf(files[i]).filename());
            // "a/x.txt" and "b/x.txt" both give "x.txt": the second emplace fails and it->second
            // is the index of the first, so the message can name both. Listing one file twice
            // clashes the same way.
            const auto [it, first] = byName.emplace(name, i);
            if (!first)
                return "--output-dir: " + quotedText(files[it->second]) + "和" + quotedText(files[i]) +
                       "同名，两个结果会写到同一个文件" +
                       quotedText(platform::textOf(platform::pathOf(outputDir) / platform::pathOf(name)));
            planned.push_back(platform::textOf(platform::pathOf(outputDir) / platform::pathOf(name)));
        }
        // Each target is compared with all inputs, not just its own: "d/a.txt" with outputDir "d"
        // maps onto itself and is refused.
        for (const std::string& each : planned) {
            if (const std::string refusal = refuseOutput(each, files, stdinAt); !refusal.empty())
                return "--output-dir: " + refusal;
        }
    }
    outputs = std::move(planned);
    return {};
}

} // namespace lindquay::cli
