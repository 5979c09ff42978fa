#include "job/ReplaceBatch.h"

#include "job/JobRecord.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/Files.h"
#include "textio/FileError.h"

namespace lindquay {

namespace fs = std::filesystem;

ReplaceBatch::~ReplaceBatch()
{
    discardFrom(0);
}

void ReplaceBatch::hold(std::size_t index, fs::path temp, fs::path target, FileIdentity expected,
                        WorkFiles& work, JobRecord* record, bool inPlace,
                        std::optional<JobRecord::Change> change)
{
    if (record)
        record->held(index);
    const std::lock_guard lock(mutex_);
    held_[index] = {std::move(temp), std::move(target), expected, &work, record, inPlace, std::move(change)};
}

void ReplaceBatch::replace(std::size_t index)
{
    Held h;
    {
        const std::lock_guard lock(mutex_);
        const auto it = held_.find(index);
        if (it == held_.end())
            return;
        h = std::move(it->second);
        held_.erase(it);
    }
    // The temporary file was made durable by the worker that finished it.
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
