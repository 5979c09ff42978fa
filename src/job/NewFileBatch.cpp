#include "job/NewFileBatch.h"

#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "textio/FileError.h"

#include <map>
#include <utility>

namespace lindquay {

namespace fs = std::filesystem;

namespace {
// From this many files in one folder, their file system is synced once instead of each file.
constexpr std::size_t kFileSystemSyncFrom = 8;
} // namespace

NewFileBatch::~NewFileBatch()
{
    discard();
}

void NewFileBatch::hold(fs::path temp, fs::path target, bool replaces, FileIdentity expected, WorkFiles& work,
                        JobRecord* record, bool offerKeepLinks)
{
    held_.push_back({std::move(temp), std::move(target), replaces, expected, &work, record, offerKeepLinks});
}

void NewFileBatch::discard()
{
    for (const Held& h : held_)
        h.work->remove(h.temp);
    held_.clear();
}

void NewFileBatch::nameAll()
{
    // Where many files wait in one folder, one sync of their file system is far cheaper than one per file.
    std::map<fs::path, std::size_t> perFolder;
    for (const Held& h : held_)
        ++perFolder[h.temp.parent_path()];
    std::set<fs::path> synced;
    for (const auto& [folder, count] : perFolder) {
        if (count >= kFileSystemSyncFrom &&
            !platform::syncFileSystem(folder.empty() ? fs::path(".") : folder))
            synced.insert(folder);
    }
    for (const Held& h : held_) {
        if (synced.count(h.temp.parent_path()) != 0)
            continue;
        std::error_code ec;
        const FileDescriptor fd = platform::openForReading(h.temp, ec);
        if (fd)
            ec = platform::syncData(fd);
        // As LineWriter::sync(): nothing on a read-only file system needs a sync.
        if (ec && ec != std::errc::invalid_argument && ec != std::errc::read_only_file_system) {
            const fs::path target = h.target;
            discard();
            FileError::fromErrorCode("写入文件", target, ec);
        }
    }
    std::vector<Held> held;
    held.swap(held_);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        try {
            if (h.replaces)
                replaceIfUnchanged(h.temp, h.target, h.expected, *h.work, h.record, h.offerKeepLinks);
            else
                nameNewFile(h.temp, h.target, *h.work, h.record);
        } catch (...) {
            // This one's temporary file is gone already; the rest go too.
            for (std::size_t j = i + 1; j < held.size(); ++j)
                held[j].work->remove(held[j].temp);
            throw;
        }
        folders_.insert(h.target.parent_path());
    }
}

void NewFileBatch::syncFolders()
{
    std::set<fs::path> folders;
    folders.swap(folders_);
    for (const fs::path& folder : folders) {
        if (const std::error_code ec = platform::syncFolder(folder))
            FileError::fromErrorCode("创建文件", folder, ec);
    }
}

} // namespace lindquay
