#include "textio/FileError.h"

#include <cstring>

namespace lindquay {

namespace {

std::string compose(const std::string& operation, const std::filesystem::path& path,
                    const std::string& reason)
{
    std::string text = operation;
    if (!path.empty())
        text += "“" + path.string() + "”";
    text += "失败：" + reason;
    return text;
}

} // namespace

FileError::FileError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error(compose(operation, path, reason)), operation_(std::move(operation)),
      path_(std::move(path)), reason_(std::move(reason))
{
}

void FileError::fromErrno(std::string operation, const std::filesystem::path& path, int err)
{
    throw FileError(std::move(operation), path, std::strerror(err));
}

} // namespace lindquay
