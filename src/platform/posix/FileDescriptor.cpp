#include "platform/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace lindquay {

void FileDescriptor::reset(Native fd) noexcept
{
    const Native old = std::exchange(fd_, fd);
    if (old != kNone && old != fd)
        ::close(old);
}

std::error_code FileDescriptor::close() noexcept
{
    const Native fd = release();
    if (fd == kNone || ::close(fd) == 0)
        return {};
    // After EINTR the descriptor is closed on Linux; there is nothing to retry.
    if (errno == EINTR)
        return {};
    return {errno, std::system_category()};
}

} // namespace lindquay
