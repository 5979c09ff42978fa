#include "linedb/LineDatabase.h"

#include "linedb/TableFile.h"
#include "platform/Files.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace lindquay::linedb {

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return platform::linkStatus(path, ec).kind == platform::FileKind::Regular && !ec;
}

// Only regular files go: anything else of those names is not the engine's.
void removeTableFiles(const fs::path& path)
{
    for (const char* suffix : kTableFileSuffixes) {
        const fs::path file = fs::path(path) += suffix;
        if (isRegularFile(file))
            platform::removeFile(file);
    }
}

// Whether the file is a database that a job left marked in use.
bool markedInUse(const FileDescriptor& fd)
{
    char magic[16] = {};
    char version[4] = {};
    std::error_code ec;
    return platform::readAt(fd, 0, magic, sizeof magic, ec) == sizeof magic && !ec &&
           std::memcmp(magic, "SQLite format 3", 16) == 0 &&
           platform::readAt(fd, kUserVersionOffset, version, sizeof version, ec) == sizeof version && !ec &&
           (version[0] | version[1] | version[2] | version[3]) != 0;
}

} // namespace

void LineDatabase::discard() noexcept
{
    runs_.clear();
    longRows_ = 0;
    if (db_) {
        finalizeStatements();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // Still under the lock: nobody else has the file open. A load cut short leaves pages past the end
        // that the file's header knows nothing of, which neither emptying the table nor a vacuum would touch;
        // a fresh file, made by the next job, leaves neither the lines nor their space.
        removeTableFiles(path_);
    }
    release();
}

void LineDatabase::discardAbandonedTable(const fs::path& dataDir) noexcept
{
    const fs::path path = dataDir / kFileName;
    if (!isRegularFile(path))
        return;
    std::error_code ec;
    platform::FileStatus lockStatus;
    const FileDescriptor lock =
        platform::openForUpdate(fs::path(path) += ".lock", lockStatus, ec, platform::LastLink::Refuse);
    if (!lock || !platform::tryLockExclusive(lock, ec))
        return;
    bool abandoned = false;
    {
        const FileDescriptor fd = platform::openForReading(path, ec, platform::LastLink::Refuse);
        abandoned = fd && markedInUse(fd);
    }
    if (abandoned)
        removeTableFiles(path);
}

} // namespace lindquay::linedb
