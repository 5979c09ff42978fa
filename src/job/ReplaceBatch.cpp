#include "job/ReplaceBatch.h"

#include "job/JobRecord.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "textio/FileError.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lindquay {

namespace fs = std::filesystem;

ReplaceBatch::~ReplaceBatch()
{
    discardFrom(0);
}

void ReplaceBatch::hold(std::size_t index, fs::path temp, fs::path target, FileIdentity expected,
                        WorkFiles& work, JobRecord* record, bool inPlace,
                        std::optional<JobRecord::Change> change, bool durable, bool noted)
{
    if (record)
        record->held(index);
    const std::lock_guard lock(mutex_);
    held_[index] = {std::move(temp), std::move(target), expected, &work, record,
                    inPlace,         std::move(change), durable,  noted, {}};
}

namespace {
// From this many files on one file system, it is synced once instead of each file.
constexpr std::size_t kFileSystemSyncFrom = 8;
} // namespace

void ReplaceBatch::syncHeld()
{
    struct Waiting
    {
        std::size_t index;
        fs::path temp;
        bool durable;
        std::error_code error;
    };
    // By device: the temporary files lie beside their targets.
    std::map<std::uint64_t, std::vector<Waiting>> waiting;
    std::set<JobRecord*> records;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [index, h] : held_) {
            if (!h.durable || !h.noted)
                waiting[h.expected.device].push_back({index, h.temp, h.durable, {}});
            if (!h.noted && h.record)
                records.insert(h.record);
        }
    }
    // Everything written before the file system's sync starts is on disk when it returns, the files held
    // above included; a file held meanwhile waits for the next round.
    std::set<std::uint64_t> syncedDevices;
    for (auto& [device, files] : waiting) {
        const std::size_t unsynced = static_cast<std::size_t>(
            std::count_if(files.begin(), files.end(), [](const Waiting& w) { return !w.durable; }));
        const fs::path folder = files.front().temp.parent_path();
        const bool synced = unsynced >= kFileSystemSyncFrom &&
                            !platform::syncFileSystem(folder.empty() ? fs::path(".") : folder);
        if (synced)
            syncedDevices.insert(device);
        for (Waiting& w : files) {
            if (synced || w.durable)
                continue;
            const FileDescriptor fd = platform::openForReading(w.temp, w.error);
            if (fd)
                w.error = platform::syncData(fd);
            // As LineWriter::sync(): nothing on a read-only file system needs a sync.
            if (w.error == std::errc::invalid_argument || w.error == std::errc::read_only_file_system)
                w.error.clear();
        }
    }
    // The notes of the files above were written before they were held, so before the file system's sync
    // started: a journal on a file system synced above needs no sync of its own, which would only flush the
    // device's cache once more. One elsewhere is synced here.
    for (JobRecord* record : records) {
        const std::optional<std::uint64_t> journalDevice = record->journalDevice();
        if (!journalDevice || !syncedDevices.contains(*journalDevice))
            record->syncJournal();
    }
    const std::lock_guard lock(mutex_);
    for (const auto& [device, files] : waiting) {
        for (const Waiting& w : files) {
            const auto it = held_.find(w.index);
            if (it == held_.end())
                continue;
            it->second.durable = true;
            it->second.noted = true;
            it->second.syncError = w.error;
        }
    }
}

void ReplaceBatch::replace(std::size_t index)
{
    bool durable = true;
    {
        const std::lock_guard lock(mutex_);
        const auto it = held_.find(index);
        if (it == held_.end())
            return;
        durable = it->second.durable && it->second.noted;
    }
    if (!durable)
        syncHeld();
    Held h;
    {
        const std::lock_guard lock(mutex_);
        const auto it = held_.find(index);
        if (it == held_.end())
            return;
        h = std::move(it->second);
        held_.erase(it);
    }
    if (h.syncError) {
        // The file keeps its old content.
        h.work->remove(h.temp);
        if (h.record && h.change)
            h.record->abandon(*h.change);
        FileError::fromErrorCode("写入文件", h.target, h.syncError);
    }
    // The temporary file is durable, and so is the note of its change.
    if (h.inPlace)
        writeOverInPlace(h.temp, h.target, h.expected, *h.work, h.record);
    else
        replaceIfUnchanged(h.temp, h.target, h.expected, *h.work, h.record, true,
                           h.change ? &*h.change : nullptr);
    if (h.record)
        h.record->heldReplaced(index);
    if (h.inPlace)
        return; // written through: no new name in the folder
    const std::lock_guard lock(mutex_);
    folders_.insert(h.target.parent_path());
}

void ReplaceBatch::discardFrom(std::size_t from)
{
    const std::lock_guard lock(mutex_);
    for (auto it = held_.lower_bound(from); it != held_.end(); it = held_.erase(it)) {
        it->second.work->remove(it->second.temp);
        if (it->second.record && it->second.change)
            it->second.record->abandon(*it->second.change);
    }
}

void ReplaceBatch::syncFolders()
{
    std::set<fs::path> folders;
    {
        const std::lock_guard lock(mutex_);
        folders.swap(folders_);
    }
    for (const fs::path& folder : folders) {
        if (const std::error_code ec = platform::syncFolder(folder))
            FileError::fromErrorCode("替换文件", folder, ec);
    }
}

} // namespace lindquay
