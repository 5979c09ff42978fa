// The parts of the test support that need POSIX: child processes, limits, tmpfs, chattr.
#include "TestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace lindquay::test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, so it needs a writable string, and the path is taken
    // from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "lindquay-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

int runInChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // A body that throws leaves 1. The exception must not leave this block, or the child would
        // go on running the parent's tests.
        int status = 1;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only the low eight bits of the body's result arrive, so 256 reads as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void limitFileSize(rlim_t bytes)
{
    // The signal's default action would kill the process before write could return EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

SmallDisk::SmallDisk(const std::string& size) : path_(dir_.path() / "disk")
{
    fs::create_directory(path_);
    // When the mount fails, path_ stays an ordinary folder on the real disk, so check mounted()
    // before calling fill.
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    // This runs before dir_ is destroyed, so the mount is gone when its folder is removed.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::fill(std::uintmax_t leave)
{
    struct statvfs vfs
    {
    };
    if (::statvfs(path_.c_str(), &vfs) != 0)
        throw std::runtime_error("statvfs failed");
    const std::uintmax_t avail = static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize;
    // Without the comparison, a leave larger than avail would wrap round to a huge unsigned size.
    const std::uintmax_t size = avail > leave ? avail - leave : 0;
    const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(1 << 16, 'f');
    for (std::uintmax_t done = 0; done < size;) {
        // For a size of 100000 the writes are 65536 and then 34464 bytes. A full disk ends the
        // loop early.
        const ssize_t n = ::write(fd, block.data(), std::min<std::uintmax_t>(block.size(), size - done));
        if (n <= 0)
            break;
        done += static_cast<std::uintmax_t>(n);
    }
    ::close(fd);
}

namespace {

bool setImmutable(const fs::path& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The set call replaces all flags, so the present ones are read first and only the immutable
    // bit changes.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

// folder_ is declared before active_ and so is already filled when setImmutable reads it.
NoNewFiles::NoNewFiles(fs::path folder) : folder_(std::move(folder)), active_(setImmutable(folder_, true)) {}

NoNewFiles::~NoNewFiles()
{
    // Declare this object after the TempDir that holds the folder, so that the flag is cleared
    // before the files are removed.
    if (active_)
        setImmutable(folder_, false);
}

} // namespace lindquay::test
