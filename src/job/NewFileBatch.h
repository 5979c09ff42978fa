#pragma once

#include "textio/FileIdentity.h"

#include <cstddef>
#include <filesystem>
#include <set>
#include <vector>

namespace lindquay {

class JobRecord;
class WorkFiles;

// New files of one job (Split's pieces) named together. A file held here is complete in its temporary file;
// nameAll() makes every held file durable (where many wait in one folder, by one sync of their file system,
// else each by its own), then names each in the order held, so that no file appears under its name before its
// content is on disk; syncFolders() makes the names durable, one sync per folder. Temporary files never named
// are removed by the destructor. For one thread.
class NewFileBatch
{
public:
    // nameAll() is due once limit files are held (full()).
    explicit NewFileBatch(std::size_t limit = 1024) : limit_(limit) {}
    ~NewFileBatch();
    NewFileBatch(const NewFileBatch&) = delete;
    NewFileBatch& operator=(const NewFileBatch&) = delete;

    // temp (a temporary file of work, closed) is to become target. When target existed as expected, it is
    // replaced as SafeRewrite::commit() replaces it (checked, kept for undo); else it must still not exist.
    void hold(std::filesystem::path temp, std::filesystem::path target, bool replaces, FileIdentity expected,
              WorkFiles& work, JobRecord* record, bool offerKeepLinks = true);
    bool full() const { return held_.size() >= limit_; }
    // Throws FileError at the first file that cannot be made durable or named, after removing the temporary
    // files not named; the files named before it keep their names.
    void nameAll();
    // One fsync of every folder a file was named in; throws FileError when one fails.
    void syncFolders();

private:
    struct Held
    {
        std::filesystem::path temp;
        std::filesystem::path target;
        bool replaces = false;
        FileIdentity expected;
        WorkFiles* work = nullptr;
        JobRecord* record = nullptr;
        bool offerKeepLinks = true;
    };
    void discard();

    std::size_t limit_;
    std::vector<Held> held_;
    std::set<std::filesystem::path> folders_;
};

} // namespace lindquay
