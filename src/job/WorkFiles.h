#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace lindquay {

// The files a job makes besides its output: temporary files beside its targets and in the data folder, and
// kept copies of old content. Each one belongs to this job alone (a name of its own, recorded before the file
// is made in the job's journal, dataDir/jobs/*.job, which the job holds locked while it runs), and the job
// removes them when it ends. When a job dies, the next one finds its journal unlocked and cleans up after it
// (recoverInterruptedJobs, job/Recovery.h).
//
// Without a usable data folder the job still runs; only the clean-up after a crash is lost. The workers of a
// walk over several files at once share one WorkFiles: every method may be called from any thread.
class WorkFiles
{
public:
    explicit WorkFiles(std::filesystem::path dataDir);
    // Removes what is left of this job's temporary files, and its journal.
    ~WorkFiles();
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;

    const std::filesystem::path& dataDir() const { return dataDir_; }

    // A new empty file of this job in folder, under a short name of its own (".lindquay-<16 hex digits>.tmp",
    // so it fits beside any file name), created with mode (which the umask narrows). Returns its descriptor,
    // or an empty one with ec set when the folder takes no new file.
    FileDescriptor createTemp(const std::filesystem::path& folder, std::filesystem::path& path,
                              std::error_code& ec, std::uint32_t mode = 0600);
    // The same in the data folder; throws FileError naming the data folder.
    FileDescriptor createScratch(std::filesystem::path& path);
    // The temporary file at path is gone: renamed into its place or removed.
    void released(const std::filesystem::path& path);
    // Removes one of this job's temporary files.
    void remove(const std::filesystem::path& path);

    // keepOldContent for this job: the copy is recorded before it is made, so that a crash while it is made
    // leaves nothing behind.
    std::filesystem::path keepOldContent(const FileDescriptor& fd, const std::filesystem::path& file);

    // Records durably that target (device, inode, last written at mtimeNs) is about to be written in place
    // from newContent, while kept holds its old content; throws FileError when the record cannot be made
    // (then nothing may be written).
    void noteInPlaceWrite(const std::filesystem::path& kept, const std::filesystem::path& target,
                          const std::filesystem::path& newContent, std::uint64_t device, std::uint64_t inode,
                          std::int64_t mtimeNs);
    // target is whole again, with its new or its old content.
    void noteInPlaceDone(const std::filesystem::path& kept);

private:
    bool openJournal();
    // Appends a line to the journal; false when it could not, with ec saying why when the system did.
    bool record(char kind, std::initializer_list<std::string_view> fields, bool durable, std::error_code& ec);
    bool record(char kind, std::initializer_list<std::string_view> fields, bool durable);

    std::mutex mutex_; // the journal and live_
    std::filesystem::path dataDir_;
    std::filesystem::path journalPath_;
    FileDescriptor journal_;
    bool journalTried_ = false;
    std::error_code journalError_; // why the journal could not be made
    std::unordered_set<std::string> live_;
};

// Whether a file name is one that WorkFiles gives its temporary files.
bool isWorkFileName(std::string_view name);

// Keeps a complete copy of the content of the open file fd (read from its start) in the data folder
// (dataDir/kept), made durable, under a name that shows when it was kept and the file's name; returns its
// path. Throws FileError naming the data folder (a full disk, say); the copy is then removed. beforeMaking,
// when given, hears the copy's path before the file is made.
std::filesystem::path
keepOldContent(const FileDescriptor& fd, const std::filesystem::path& file,
               const std::filesystem::path& dataDir,
               const std::function<void(const std::filesystem::path&)>& beforeMaking = {});

// Writes the content of in (from its start) over out from its start, cuts out to that length and makes it
// durable. Returns the first failure (reading in or writing out), if any.
std::error_code copyOver(const FileDescriptor& in, const FileDescriptor& out);

namespace testhooks {
// Called after each block that copyOver writes; a fault test kills the process there.
inline void (*afterCopyBlock)() = nullptr;
} // namespace testhooks

} // namespace lindquay
