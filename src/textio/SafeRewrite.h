#pragma once

#include "textio/LineWriter.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace lindquay {

class JobRecord;

// Replaces a file's content without ever leaving it half written. The new content goes into a temporary file
// beside the target (or, when that folder takes no new file, into the scratch file of the data folder);
// commit() makes it durable and puts it in the target's place. Until then the target holds its old content
// whole, and a rewrite that is destroyed without commit() removes its temporary file. Through the scratch
// file, commit() copies the content over the target after keeping a copy of the old content in the data
// folder, and a copy that fails is undone from it.
//
// A symlink keeps pointing where it did and its final target receives the content. A target that exists but
// is not a regular file is refused. A target that does not exist yet is created by commit().
//
// With a job record, commit() keeps the old content for undo and records the file as replaced or created.
class ReplaceBatch;

class SafeRewrite
{
public:
    SafeRewrite(const std::filesystem::path& target, const std::filesystem::path& dataDir, LineEnding ending,
                JobRecord* record = nullptr);
    ~SafeRewrite();
    SafeRewrite(const SafeRewrite&) = delete;
    SafeRewrite& operator=(const SafeRewrite&) = delete;

    LineWriter& out() { return *writer_; }
    void commit();
    // With a batch, commit() of an existing file's rewrite hands the finished temporary file to the batch as
    // file index of its list, which replaces the file later; the file holds its old content until then.
    void holdIn(ReplaceBatch* batch, std::size_t index)
    {
        batch_ = batch;
        batchIndex_ = index;
    }

    // The file that receives the content (the symlink resolved).
    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path target_;
    std::filesystem::path dataDir_;
    std::filesystem::path temp_;
    bool viaScratch_ = false;
    bool targetExists_ = false;
    mode_t mode_ = 0666;
    JobRecord* record_ = nullptr;
    std::unique_ptr<LineWriter> writer_;
    ReplaceBatch* batch_ = nullptr;
    std::size_t batchIndex_ = 0;
};

// The replacements of a walk over many files, made together and in list order. A rewrite held here has its
// new content complete in its temporary file and its write-back started; replace(), called in list order,
// makes it durable (an fdatasync, whose journal commit the file system shares among the files written
// meanwhile) and renames it over its target; syncFolders() makes the renames durable, one fsync per folder.
// Every file holds its old or its new content at any moment, a crash included. Temporary files never replaced
// are removed by the destructor. hold() may be called from any thread; the rest from the walk's thread.
class ReplaceBatch
{
public:
    ReplaceBatch() = default;
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // With a record, the replacement keeps the old content for undo and is recorded (as by commit()).
    void hold(std::size_t index, std::filesystem::path temp, std::filesystem::path target,
              JobRecord* record = nullptr);
    // Makes the file held for index durable and renames it over its target; nothing when none is held.
    // Throws FileError when that fails, after removing its temporary file (the file keeps its old content).
    void replace(std::size_t index);
    // Removes the temporary files held for index from and after: those files keep their old content.
    void discardFrom(std::size_t from);
    // One fsync of every folder a rename went into; throws FileError when one fails.
    void syncFolders();

private:
    struct Held
    {
        std::filesystem::path temp;
        std::filesystem::path target;
        JobRecord* record = nullptr;
    };
    std::mutex mutex_;
    std::map<std::size_t, Held> held_;
    std::set<std::filesystem::path> folders_;
};

// Puts back the old content of a file whose copy-over (commit() through the scratch file) was cut short by a
// crash, from the copy kept in dataDir; nothing when there is none, or when that copy is still running in
// another job. Throws FileError when the content cannot be put back; it then stays in the data folder, and
// the message says where.
void recoverInterruptedCopy(const std::filesystem::path& dataDir);

// The scratch file's path in the data folder, created when missing.
std::filesystem::path scratchPath(const std::filesystem::path& dataDir);

// The per-user data folder: $LINDQUAY_DATA_DIR, else $XDG_DATA_HOME/Quorvane, else ~/.local/share/Quorvane
// (the name is kOrganisationName).
std::filesystem::path defaultDataDir();

// Creates dataDir (and its parents) when missing; throws FileError when that fails.
void ensureFolder(const std::filesystem::path& dataDir);

} // namespace lindquay
