#pragma once

#include "job/Preview.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace lindquay::cli {

// What --dry-run prints of a job run as a preview: the unified diff of every file (as diff -u, so that
// patch -p0 applies it: the lines in the file's own bytes and line ends), or with stat only the per-file
// figures as git diff --stat does; Split and Merge name the files they would write and their sizes. Each
// file's part goes to out in list order, whichever thread finished it.
class DryRunWriter : public PreviewSink
{
public:
    enum class Mode { Diff, Stat };

    // names: the files as the diff names them, by list index.
    DryRunWriter(std::ostream& out, Mode mode, std::vector<std::string> names);
    ~DryRunWriter() override;

    std::unique_ptr<DiffReceiver> receiverFor(std::size_t index, const std::string& path,
                                              const FileForm& before, const FileForm& after) override;
    void fileDone(FilePreview file, std::unique_ptr<DiffReceiver> receiver) override;

    // After the job: the table of --dry-run=stat; the files still waiting (after a failure) are dropped.
    void finish();
    // Whether the job would change or create any file.
    bool anyChange() const;
    // The summary line for stderr: what would change, and that nothing was written.
    std::string summary() const;

private:
    struct Done
    {
        FilePreview file;
        std::string text;
    };
    void flushInOrder();
    std::string nameOf(const FilePreview& file) const;

    std::ostream& out_;
    const Mode mode_;
    const std::vector<std::string> names_;
    mutable std::mutex mutex_;
    std::map<std::size_t, Done> waiting_; // finished, waiting for the files before them
    std::size_t next_ = 0;                // the first list index not printed
    std::vector<FilePreview> printed_;    // their figures (no lines), for the stat table and the summary
};

} // namespace lindquay::cli
