/*
 * Takes the lock on a data folder's undo record by locking .lock there, held through fd_.
 */
#include "job/RecordLock.h"

#include "job/DataFolder.h"
#include "platform/Files.h"
#include "textio/FileError.h"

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
    prepareDataSubfolder(folder);
    std::error_code ec;
    const platform::Folder undo = platform::Folder::open(folder, ec);
    if (undo)
        fd_ = undo.openOrCreate(".lock", 0600, ec);
    // A failed folder open also leaves fd_ empty and ec set, so one check covers both steps.
    if (!fd_)
        FileError::fromErrorCode("打开撤销记录", folder / ".lock", ec);
    platform::lockExclusive(fd_);
}

} // namespace lindquay
