#include "job/RecordLock.h"

#include "textio/FileError.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

fs::path undoFolder(const fs::path& dataDir)
{
    return dataDir / "undo";
}

RecordLock::RecordLock(const fs::path& dataDir)
{
    const fs::path folder = undoFolder(dataDir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd_ = FileDescriptor::open(folder / ".lock", O_RDWR | O_CREAT, 0600);
    if (!fd_)
        FileError::fromErrno("打开撤销记录", folder / ".lock", errno);
    while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

} // namespace lindquay
