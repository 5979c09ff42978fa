#pragma once

#include "job/JobRecord.h"
#include "textio/FileIdentity.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace lindquay {

class WorkFiles;

// The replacements of a walk over many files, made together and in list order. A rewrite held here has its
// new content complete in its temporary file. A large one was made durable by the worker that finished it
// (beside the other workers' syncs); a small one waits for the batch: when replace() comes to a file not yet
// durable, every held file that is not is made durable at once (where many wait on one file system, by one
// sync of it, else each by its own), and then the journal of the job's record (unless that one sync of a
// file system covered it), so that each noted change is on disk before its rename. replace(), called in list
// order, then checks the target and renames the file over it; syncFolders() makes the renames durable, one
// fsync per folder. Every file holds its old or its new content at any moment, a crash included. Temporary
// files never replaced are removed by the destructor. hold() may be called from any thread; the rest from the
// walk's thread.
class ReplaceBatch
{
public:
    ReplaceBatch() = default;
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // temp (a temporary file of work) is to replace target, which the job found as expected. With a record,
    // the replacement keeps the old content for undo and is recorded (as by commit()): change is the change
    // noted for it, its old content kept already (a file never replaced abandons it). inPlace: target's
    // folder takes no new file, and temp is written over it in place (writeOverInPlace), which keeps and
    // notes it.
    // durable: the worker made temp durable, else the batch does before the rename; noted: the change's
    // note in record's journal is durable, else the batch makes it so before the rename.
    void hold(std::size_t index, std::filesystem::path temp, std::filesystem::path target,
              FileIdentity expected, WorkFiles& work, JobRecord* record = nullptr, bool inPlace = false,
              std::optional<JobRecord::Change> change = std::nullopt, bool durable = true, bool noted = true);
    // Whether a finished temporary file of size bytes had better wait for the batch's sync than be synced by
    // its worker: a small file's sync costs what a sync costs, a large file's the writing of its data, which
    // the workers do side by side.
    static bool syncsTogether(std::uint64_t size) { return size < kTogetherBelow; }
    // Renames the file held for index over its target, after the same check as
    // SafeRewrite::commit(); nothing when none is held. Throws FileError when that fails, after removing its
    // temporary file (the file keeps what it holds).
    void replace(std::size_t index);
    // Removes the temporary files held for index from and after: those files keep their old content.
    void discardFrom(std::size_t from);
    // One fsync of every folder a rename went into; throws FileError when one fails.
    void syncFolders();

private:
    static constexpr std::uint64_t kTogetherBelow = std::uint64_t(1) << 20;

    // Makes every held file not yet durable so, and the notes of their records; on the walk's thread.
    void syncHeld();

    struct Held
    {
        std::filesystem::path temp;
        std::filesystem::path target;
        FileIdentity expected;
        WorkFiles* work = nullptr;
        JobRecord* record = nullptr;
        bool inPlace = false;
        std::optional<JobRecord::Change> change;
        bool durable = true;
        bool noted = true;
        std::error_code syncError; // why it could not be made durable
    };
    std::mutex mutex_;
    std::map<std::size_t, Held> held_;
    std::set<std::filesystem::path> folders_;
};

} // namespace lindquay
