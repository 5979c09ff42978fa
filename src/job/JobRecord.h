#pragma once

#include "job/JobReport.h"
#include "job/RecordLock.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lindquay {

// Which content a file holds: its inode, its size and when it was last written. A file still in the state a
// job left it in may be undone; any other state means someone changed it since.
struct FileState
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;

    static FileState of(const platform::FileId& id);
    // The state of the file at path (symlinks followed), or none when nothing is there.
    static std::optional<FileState> at(const std::filesystem::path& path);
    bool operator==(const FileState&) const = default;
};

// Who may do what with a file, as far as undo cares: a file whose access changed since the job is left alone,
// as one whose content changed.
struct AccessState
{
    std::uint32_t mode = 0; // 07777
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    bool acl = false; // an access control list beyond the mode

    // The access of the file at path (symlinks followed), or none when nothing is there.
    static std::optional<AccessState> at(const std::filesystem::path& path);
    bool operator==(const AccessState&) const = default;
};

// One file a job changed. Its paths are plain strings (a path's bytes): an undo of many files holds one entry
// for each, and a std::filesystem::path costs several times the bytes of its name.
struct RecordEntry
{
    enum class Kind { Replaced, Created };
    Kind kind = Kind::Replaced;
    std::string path;                       // absolute, symlinks resolved
    FileState after;                        // the content the job left
    std::optional<AccessState> afterAccess; // the access the job left (none in records of earlier versions)
    // Replaced: the file as it was before the job. A file found so again holds its old content: its change
    // never happened (a job that died just before the rename), or an undo has put it back already.
    FileState before;
    // Replaced: where the old content is kept; empty when it was not kept (over the copy limit, or the data
    // folder could not take it).
    std::string kept;
    bool keptByLink = false; // kept is the old file itself, a second hard link to its inode
    FileState keptState;     // the kept content as it was kept
    // The old file's mode, owner and modification time, given back to a restored copy.
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::int64_t mtimeNs = 0;

    // Whether the file, found in state now, holds the content it had before the job: the old inode itself,
    // or (kept by a copy) a file of the old size and modification time, as undo writes a copy back.
    bool holdsOldContent(const FileState& now) const;

    // path and kept as paths (they are UTF-8 text on every system).
    std::filesystem::path file() const { return platform::pathOf(path); }
    std::filesystem::path keptFile() const { return platform::pathOf(kept); }
};

// The record of the last job that changed files: what undo works from.
struct JobRecordData
{
    std::string id;
    std::vector<RecordEntry> entries;
    JobReport report;
};

inline constexpr std::uint64_t kDefaultUndoCopyLimit = 2ull << 30;

// What one job changes, kept so that it can be undone, and what it did, for its report. The data folder holds
// the record of the last job (undo/record.json) and, in a folder of the job's own (undo/ID/), the old content
// of the files it replaced: a second hard link to the old inode where the data folder is on the same file
// system as the file (the rewrite renames the new file over the name, so the old inode costs nothing), else a
// copy, within copyLimit bytes of copies for the whole job. While the job runs, the folder's journal lists
// every change before it happens, so that the files a job changed before it died can still be undone; which
// of those changes happened, the files' identities tell (RecordEntry::after and before).
//
// A job's record replaces the last one only when the job changed a file; the old record's kept content goes
// with it. Nothing here stops a job: when the old content cannot be kept, the job goes on and the report says
// so.
//
// Thread-safe: the commands' file loops may call it from several threads at once.
class RecordEntryList;

class JobRecord
{
public:
    // With keep false, nothing is kept and no record is left: only the report's figures are gathered.
    JobRecord(std::filesystem::path dataDir, std::string command,
              std::uint64_t copyLimit = kDefaultUndoCopyLimit, bool keep = true);
    // Without finish(): the kept content goes and no record is left.
    ~JobRecord();
    JobRecord(const JobRecord&) = delete;
    JobRecord& operator=(const JobRecord&) = delete;

    // The old content of one file, as kept.
    struct Kept
    {
        std::filesystem::path path; // empty: not kept
        bool byLink = false;
        FileState state;
        FileState before; // the file whose content it is, as it was
        std::uint32_t mode = 0;
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        std::int64_t mtimeNs = 0;
    };

    // One change of a file, written to the job folder's journal (and made durable there) before the change is
    // made, so that a crash right after it still leaves the file to undo. Each is followed by done() when the
    // change was made, or by abandon() when it was not.
    struct Change
    {
        RecordEntry entry;
        std::uint64_t line = 0; // its number in the journal; 0: not noted (nothing is kept for this job)
    };

    // Just before target (an existing regular file) is replaced by renaming a new file, whose state is after
    // and access afterAccess, over it: keeps target's old content (an empty kept path when it could not: the
    // report then says why) and notes the change.
    // syncLater: the note is written but not made durable; the caller makes it durable (syncJournal(), or
    // one sync of the data folder's file system followed by it) before the rename.
    Change beforeReplace(const std::filesystem::path& target, const FileState& after,
                         const std::optional<AccessState>& afterAccess, bool syncLater = false);
    // Makes every note written so far durable. A failure is named in the report: the notes still reach the
    // disk with the system's own write-back, and a kill loses none of them.
    void syncJournal();
    // The device of the file system the journal lies on, once the journal is open: a sync of that whole file
    // system, started after a note was written, makes the note as durable as syncJournal() does.
    std::optional<std::uint64_t> journalDevice();
    // Just before a new file, whose state is after, is named target.
    Change beforeCreate(const std::filesystem::path& target, const FileState& after,
                        const std::optional<AccessState>& afterAccess);
    // For a rewrite in place that is done: copy is a complete copy of target's old content that the rewrite
    // made in the data folder, old the target's state before it was written and after its state now. The
    // copy becomes the kept content (moved, not copied again) when it fits the copy limit, and is left where
    // it is otherwise. Returns the change noted, for done().
    Change adoptCopy(const std::filesystem::path& copy, const std::filesystem::path& target,
                     const platform::FileStatus& old, const FileState& after);
    // The change was made. A file replaced or created twice in one job keeps the first old content; its later
    // ones are not kept.
    void done(const Change& change);
    // The change was not made: its kept content goes.
    void abandon(const Change& change);

    // Keeps target's old content (a second link or a copy) without noting anything; beforeReplace uses it.
    Kept keepBeforeRename(const std::filesystem::path& target);

    // The figures of one finished file.
    void fileDone(FileFigures figures);
    // The rewrite of the listed file index waits to replace it (ReplaceBatch), and has replaced it: a file
    // held and never replaced (a failure or a cancel before its turn) does not count as done.
    void held(std::size_t index);
    void heldReplaced(std::size_t index);
    void note(std::string text);
    void setListed(std::size_t files);

    // Ends the job: when it changed any file, its record replaces the last one (whose kept content goes);
    // returns the report. Call once.
    JobReport finish(const std::string& outcome, const std::string& error, double seconds);

    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::string& id() const { return id_; }

private:
    bool openFolder();
    std::filesystem::path nextKeptPath();
    // Counts size against the copy limit; false, with a note on target in the report, when it does not fit.
    bool reserveCopy(const std::filesystem::path& target, std::uint64_t size);
    // Writes change's line to the journal (durable: made durable before it returns); false when it could not.
    bool noteInJournal(Change& change, bool durable);
    void discard(const Kept& kept);
    void dropFolder();

    std::filesystem::path dataDir_;
    std::string id_;
    std::uint64_t copyLimit_;
    bool keep_;

    std::mutex mutex_;
    std::filesystem::path folder_;
    FileDescriptor journal_;
    std::optional<std::uint64_t> journalDevice_;
    std::uint64_t lines_ = 0;
    bool journalSyncFailed_ = false; // said once in the report
    bool folderTried_ = false;
    std::string folderError_;
    std::uint64_t keptCount_ = 0;
    std::uint64_t copyBytes_ = 0; // reserved or used by copies
    std::unique_ptr<RecordEntryList> entries_;
    std::set<std::size_t> unreplaced_;
    JobReport report_;
    bool finished_ = false;
};

// Whether path may be a kept file of the record of job id in dataDir: a plain name in that job's own folder,
// undo/ID/, nothing that leads out of it.
bool isKeptPathOf(const std::filesystem::path& path, const std::filesystem::path& dataDir,
                  const std::string& id);

// The last job's record, or none. A job that died after changing files, later than the last record, takes its
// place (its report says so), with the changes it noted that its files show were made. Throws FileError when
// a record is there but cannot be read (kCorruptRecord when it is not one that a job wrote), or cannot be
// believed: a file that is not the running user's, or a kept path outside its job's folder.
std::optional<JobRecordData> loadLastRecord(const std::filesystem::path& dataDir, const RecordLock& lock);
std::optional<JobRecordData> loadLastRecord(const std::filesystem::path& dataDir);

// After an undo: the record keeps only data.entries (files left alone, whose old content stays kept until the
// next job), or goes with all its kept content when there are none.
void replaceLastRecord(const std::filesystem::path& dataDir, const JobRecordData& data,
                       const RecordLock& lock);

inline constexpr const char* kCorruptRecord = "撤销记录已损坏，无法撤销上次处理（下一次处理会换上新的记录）";

// The bytes that the undo content in dataDir takes: the old contents kept for the last job (copies, and old
// files kept by a second link) and those of jobs that died.
std::uint64_t undoContentBytes(const std::filesystem::path& dataDir);

// What follows the message of a job that failed because dataDir is full: what fills it (the last job's undo
// content, with its size) and how to free it.
std::string fullDataFolderAdvice(const std::filesystem::path& dataDir);

} // namespace lindquay
