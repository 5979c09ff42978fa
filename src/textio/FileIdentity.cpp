#include "textio/FileIdentity.h"

#include "textio/FileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lindquay {

FileIdentity FileIdentity::of(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return sameFile(other) && size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
           mtime.tv_nsec == other.mtime.tv_nsec;
}

FileDescriptor openRegularFile(const std::filesystem::path& path, const char* operation, struct stat& st)
{
    FileDescriptor fd = FileDescriptor::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        FileError::fromErrno("打开文件", path, errno);
    if (::fstat(fd.get(), &st) != 0)
        FileError::fromErrno(operation, path, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(operation, path, S_ISDIR(st.st_mode) ? kIsFolder : kNotRegularFile);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace lindquay
