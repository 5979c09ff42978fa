#include "linedb/LineDatabase.h"

#include "linedb/TableFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace lindquay::linedb {

namespace fs = std::filesystem;

namespace {

// Only regular files go: anything else of those names is not the engine's.
void removeTableFiles(const fs::path& path)
{
    for (const char* suffix : kTableFileSuffixes) {
        struct stat st
        {
        };
        const std::string file = path.string() + suffix;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.c_str());
    }
}

} // namespace

void LineDatabase::discard() noexcept
{
    if (!db_) {
        release();
        return;
    }
    interrupt_ = nullptr;
    try {
        ClearLineTable();
        CloseLineDatabase();
        return;
    } catch (...) {
    }
    finalizeStatements();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // Still under the lock: nobody else has the file open.
    removeTableFiles(path_);
    release();
}

void LineDatabase::discardAbandonedTable(const fs::path& dataDir) noexcept
{
    const fs::path path = dataDir / kFileName;
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const std::string lockPath = path.string() + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (lockFd < 0)
        return;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        unsigned char version[4] = {};
        unsigned char magic[16] = {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        bool abandoned = false;
        if (fd >= 0) {
            abandoned = ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                        std::memcmp(magic, "SQLite format 3", 16) == 0 &&
                        ::pread(fd, version, sizeof version, kUserVersionOffset) ==
                            static_cast<ssize_t>(sizeof version) &&
                        (version[0] | version[1] | version[2] | version[3]) != 0;
            ::close(fd);
        }
        if (abandoned)
            removeTableFiles(path);
    }
    ::close(lockFd);
}

} // namespace lindquay::linedb
