/*
 * Closes the held Windows handle, dropping any error on replacement but returning it from an
 * explicit close.
 */
#include "platform/FileDescriptor.h"

#include "platform/win/WinError.h"

#include <windows.h>

namespace lindquay {

void FileDescriptor::reset(Native fd) noexcept
{
    const Native old = std::exchange(fd_, fd);
    // Resetting to the handle already held must leave it open.
    if (old != kNone && old != fd)
        ::CloseHandle(old);
}

std::error_code FileDescriptor::close() noexcept
{
    const Native fd = release();
    if (fd == kNone || ::CloseHandle(fd))
        return {};
    return platform::win::lastError();
}

} // namespace lindquay
