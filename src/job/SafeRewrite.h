#pragma once

#include "job/JobRecord.h"
#include "job/ReplaceBatch.h"
#include "platform/Files.h"
#include "textio/FileIdentity.h"
#include "textio/LineWriter.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace lindquay {

class JobRecord;
class NewFileBatch;
class WorkFiles;

// Replaces a file's content without ever leaving it half written. The new content goes into a temporary file
// of the job beside the target; commit() makes it durable, checks that the target is still the file the job
// read, and renames it into the target's place. Until then the target holds its old content whole, and a
// rewrite destroyed without commit() removes its temporary file.
//
// When the target's folder takes no new file (a read-only folder holding a writable file), the new content
// goes into a temporary file in the data folder, and commit() writes it over the target in place, but only
// after a complete copy of the old content is kept in the data folder: a failed write is rolled back from it,
// and a crash is rolled back by the next job (recoverInterruptedJobs).
//
// A symlink keeps pointing where it did and its final target (existing or not) receives the content, unless
// the rewrite refuses symlinks (LinkPolicy). The new file keeps the old one's mode, access control list and
// extended attributes, and its owner and group where the process may set them; what the file system will not
// take, the report names, and the new file never gives more access than the old one. A target that exists but
// is not a regular file is refused. A target that does not exist yet is created by commit(), which refuses to
// replace a file that someone else created meanwhile.
//
// A file with other hard links is replaced by a new file, as sed -i does: its other names keep the old
// content (the report says so). With LinkPolicy::keepHardLinks it is written in place instead, as when its
// folder takes no new file, so that all its names see the new content.
//
// With a job record, commit() keeps the old content for undo and records the file as replaced or created.

// How a rewrite treats the links it meets at its target.
struct LinkPolicy
{
    // A symlink as the target: followed (its final target receives the content), or refused: a file a job
    // makes in a folder must not be written through a link that someone planted there.
    bool followSymlink = true;
    // A target with other hard links is written in place, so that every name sees the new content.
    bool keepHardLinks = false;
    // The user may choose keepHardLinks for this rewrite: the report's note on a file whose other names keep
    // the old content says how.
    bool offerKeepLinks = true;
};

// The reason a rewrite that refuses symlinks gives for one.
inline constexpr const char* kSymlinkRefused =
    "这是一个符号链接，不会写入它指向的文件；请移走它或换一个输出文件夹";

// Where a rewrite writes, which file it checks the target against, and how it is recorded and treats links
// (the arguments of SafeRewrite's constructors, for a caller that picks them per file).
struct RewriteTarget
{
    std::filesystem::path path;
    const FileIdentity* readFrom = nullptr;
    JobRecord* record = nullptr;
    LinkPolicy links = {};
};

class SafeRewrite
{
public:
    // readFrom is the target as the job read it (LineReader::identity()); without it, the target as it is
    // now. commit() refuses when the target has changed since (kChangedDuringJob).
    SafeRewrite(const std::filesystem::path& target, WorkFiles& work, LineEnding ending,
                const FileIdentity* readFrom = nullptr, JobRecord* record = nullptr, LinkPolicy links = {});
    // The new content in form (as LineWriter writes it): a rewrite keeps the form its reader found.
    SafeRewrite(const std::filesystem::path& target, WorkFiles& work, const FileForm& form,
                const FileIdentity* readFrom = nullptr, JobRecord* record = nullptr, LinkPolicy links = {});
    SafeRewrite(const RewriteTarget& target, WorkFiles& work, const FileForm& form)
        : SafeRewrite(target.path, work, form, target.readFrom, target.record, target.links)
    {
    }
    ~SafeRewrite();
    SafeRewrite(const SafeRewrite&) = delete;
    SafeRewrite& operator=(const SafeRewrite&) = delete;

    LineWriter& out() { return *writer_; }
    void commit();
    // Whether what has been written equals the target's content byte for byte (compared as a stream, after
    // a flush): then the caller leaves the target alone and drops the rewrite, whose temporary file goes.
    // Writing may go on afterwards, and commit() still works.
    bool matchesTarget();
    // The same comparison with another file: the one read, where the new content goes elsewhere.
    bool matches(const std::filesystem::path& file);
    // With a batch, commit() of an existing file's rewrite hands the finished temporary file to the batch as
    // file index of its list, which replaces the file later (or writes it over the file in place, where the
    // folder takes no new file); the file holds its old content until then.
    void holdIn(ReplaceBatch* batch, std::size_t index)
    {
        batch_ = batch;
        batchIndex_ = index;
    }

    // With a batch of new files, commit() hands the finished temporary file to it (unsynced), which makes it
    // durable and names it later, with the batch's other files; a rewrite in place is committed at once.
    void nameIn(NewFileBatch* batch) { newFiles_ = batch; }

    // The file that receives the content (the symlink resolved).
    const std::filesystem::path& target() const { return target_; }

private:
    void commitInPlace();
    void takeOldAccess();
    [[noreturn]] void refuseChanged();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    WorkFiles& work_;
    bool tempLive_ = false;
    bool inPlace_ = false;
    bool targetExists_ = false;
    FileIdentity expected_;
    platform::FileAccess access_; // the target's, as found
    bool offerKeepLinks_ = true;  // the job could keep a target's hard links
    JobRecord* record_ = nullptr;
    std::unique_ptr<LineWriter> writer_;
    ReplaceBatch* batch_ = nullptr;
    std::size_t batchIndex_ = 0;
    NewFileBatch* newFiles_ = nullptr;
};

// The path that a write to path reaches: symlinks followed to their final target, which need not exist.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

// Puts temp in target's place, as long as target is still the file the job found (expected): our own jobs
// hold target's lock from the check to the rename, so two of them never both replace one file. With a record,
// the old content is kept for undo and the change noted just before the rename (or earlier: noted, by a
// rewrite held in a batch), and the change is recorded as done after it. Throws FileError (kChangedDuringJob
// when target has changed) after removing temp.
// A target with other hard links is noted in the record (with the advice to keep links when offerKeepLinks).
void replaceIfUnchanged(const std::filesystem::path& temp, const std::filesystem::path& target,
                        const FileIdentity& expected, WorkFiles& work, JobRecord* record,
                        bool offerKeepLinks = true, JobRecord::Change* noted = nullptr);

namespace testhooks {
// Called just before and just after a file of a job is renamed into its place (a replaced file, a new one); a
// fault test kills the process there.
inline void (*beforeRename)() = nullptr;
inline void (*afterRename)() = nullptr;
} // namespace testhooks

// Writes temp (complete and durable, a scratch file of work) over target in place, as long as target is still
// the file the job found (expected), after a complete copy of its old content is kept in the data folder: a
// failed write is rolled back from it. With a record, the copy is kept for undo. temp is removed in any case.
void writeOverInPlace(const std::filesystem::path& temp, const std::filesystem::path& target,
                      const FileIdentity& expected, WorkFiles& work, JobRecord* record);

// Gives temp (complete and durable) the name target, which must not exist: refuses (kChangedDuringJob) when
// something took that name meanwhile, after removing temp. With a record, target is recorded as created. Not
// durable until target's folder is synced.
void nameNewFile(const std::filesystem::path& temp, const std::filesystem::path& target, WorkFiles& work,
                 JobRecord* record);

} // namespace lindquay
