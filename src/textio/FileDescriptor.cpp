#include "textio/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lindquay {

FileDescriptor FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode) noexcept
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

void FileDescriptor::reset(int fd) noexcept
{
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd)
        ::close(old);
}

int FileDescriptor::close() noexcept
{
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0)
        return 0;
    // After EINTR the descriptor is closed on Linux; there is nothing to retry.
    return errno == EINTR ? 0 : errno;
}

} // namespace lindquay
