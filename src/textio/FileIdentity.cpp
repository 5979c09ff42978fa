/*
 * Opens a path and vets the result in a fixed order: the open itself, then an error left beside a
 * valid descriptor, then the file's kind.
 */
#include "textio/FileIdentity.h"

#include "textio/FileError.h"

namespace lindquay {

FileDescriptor openRegularFile(const std::filesystem::path& path, const char* operation,
                               platform::FileStatus& status)
{
    std::error_code ec;
    FileDescriptor fd = platform::openForReading(path, status, ec);
    if (!fd)
        FileError::fromErrorCode("打开文件", path, ec);
    // ec can be set although fd is valid.
    if (ec)
        FileError::fromErrorCode(operation, path, ec);
    if (status.kind != platform::FileKind::Regular)
        throw FileError(operation, path,
                        status.kind == platform::FileKind::Folder ? kIsFolder : kNotRegularFile);
    return fd;
}

} // namespace lindquay
