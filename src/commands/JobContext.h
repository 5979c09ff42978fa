#pragma once

#include "job/JobControl.h"
#include "job/JobRecord.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "textio/FileForm.h"
#include "textio/LineWriter.h"
#include "textio/TextCodec.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lindquay {

class WorkFiles;

// How many files a walk may work on at once.
inline constexpr unsigned kMaxJobs = 16;

// Everything a job is given besides its panel; the progress callback and the cancel flag come with
// JobControl. One per job: it owns the job's codecs and work files, so it moves but does not copy.
//
// Threads. The settings (files, dataDir, encoding, lineEnding, jobs, undoCopyLimit, keepForUndo, keepLinks)
// are set before the job starts and only read while it runs, from any thread. The job's thread is the first
// thread to ask for a codec or for the work files once the context is made or moved (runJob asks for the work
// files before any branch runs): codecFor and chosenCodec serve it alone and throw std::logic_error on any
// other (a walk's workers keep their own codecs: PerWorker, PerEncoding); work() is made there, and the
// walk's workers then share it (WorkFiles locks its own state). record, notes and tally lock their own state.
// onStatus is called on the job's thread; onProgress and onForm from whichever thread works on a file.
struct JobContext : JobControl
{
    JobContext();
    ~JobContext();
    JobContext(JobContext&&) noexcept;
    JobContext& operator=(JobContext&&) noexcept;
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;

    std::vector<std::string> files; // full paths, in list order
    std::filesystem::path dataDir;  // the job's temporary files, kept copies and the line database
    // The encoding to read files in: "auto" (each file's own, found), or one that applies to all (see
    // FormChoice::encoding).
    std::string encoding = "auto";
    // The line end of every written line; nullopt keeps each file's own.
    std::optional<LineEnding> lineEnding;
    // How many files Delete lines, Find lines and Line head and tail work on at once: 0 for one per core,
    // else 1 to kMaxJobs.
    unsigned jobs = 0;
    // Rewrite files that look binary too (FileForm::binary); by default they are left alone, with a note.
    bool binary = false;
    // The status line: the step of Remove duplicates and Sort lines, the files in work of a walk over
    // several at once. Called on the job's thread.
    std::function<void(const std::string&)> onStatus;

    // Set: the job runs as a preview and tells this sink what it would do; nothing is written, created or
    // kept for undo, and no record is published. The sink outlives the job.
    PreviewSink* preview = nullptr;
    bool previewing() const { return preview != nullptr; }

    void reportStatus(const std::string& text) const
    {
        if (onStatus)
            onStatus(text);
    }

    // What undo needs and the report's figures, made anew by runJob for every job. A job's copies of old
    // content stay within undoCopyLimit bytes.
    std::shared_ptr<JobRecord> record;
    std::uint64_t undoCopyLimit = kDefaultUndoCopyLimit;
    bool keepForUndo = true; // false: this job keeps nothing, and the last record stays as it is
    // A rewritten file with other hard links is written in place, so that all its names see the new content;
    // otherwise it is replaced by a new file and its other names keep the old content.
    bool keepLinks = false;
    // How the job's rewrites of listed files treat links.
    LinkPolicy rewriteLinks() const { return {.keepHardLinks = keepLinks}; }

    // Where the result of each listed file goes, by its index: "" (or no entry) for the file itself. Another
    // file (the CLI's -o and --output-dir) is created or replaced as a rewritten file is and recorded for
    // undo, while the listed file stays as it is; it is written even when the job changes nothing in the file
    // (a copy then, noted so).
    std::vector<std::string> outputs;
    // Listed files whose result is a stream's (standard input held in a scratch file, a result bound for
    // standard output): kept out of the record for undo, as there is no file to give the old content back to.
    std::set<std::size_t> streamed;
    bool writesElsewhere(std::size_t index) const
    {
        return index < outputs.size() && !outputs[index].empty();
    }
    // Where the rewrite of listed file index, read as read, writes: over the file itself, checked to be the
    // file read, or into its output.
    RewriteTarget rewriteTarget(std::size_t index, const std::string& path, const FileIdentity& read) const;
    JobRecord* recorder() const { return record.get(); }
    // The figures of one listed file, with the encoding and line end the job uses for it (form: as found for
    // the file); fileDone hands them in.
    FileFigures figures(std::size_t index, const std::string& path, const FileForm* form = nullptr) const;
    // The same for a file whose lines were read and written (the rest removed), noted "无变化" when
    // unchanged.
    FileFigures lineFigures(std::size_t index, const std::string& path, const FileForm& form,
                            std::uint64_t read, std::uint64_t written, bool unchanged) const;
    // A file whose result went elsewhere has its output named in the figures.
    void fileDone(FileFigures figures) const;

    // For a rewriting command, once reader has opened file index: true when the file looks binary and is to
    // be left alone (not told to include binary files); it is then noted and counted as done, and a file
    // whose result goes elsewhere has its bytes copied there as they are.
    bool leavesAlone(std::size_t index, const LineReader& reader) const;

    // The job's own temporary files and kept copies in dataDir: made when first needed, on the job's thread,
    // and ended by runJob with the job (which removes what is left of them). Throws std::logic_error when a
    // thread other than the job's would make them.
    WorkFiles& work() const;
    void endWork();

    FormChoice formChoice() const
    {
        FormChoice choice;
        choice.encoding = encoding;
        choice.lineEnding = lineEnding;
        return choice;
    }
    // The codec of the lines of a file in form, made once per job for each encoding, for the job's own thread
    // (and what it hands the codec to while it waits, as the line table's reader). Throws EncodingError for a
    // name it cannot use, std::logic_error when called on another thread.
    const TextCodec& codecFor(const FileForm& form) const { return codecNamed(form.codec); }
    // The codec for what the job's checks convert before any file has been read: the one encoding chosen, or
    // UTF-8 when each file's own is found (all that "auto" may find can hold any character) and for UTF-16
    // (whose files the commands see as UTF-8).
    const TextCodec& chosenCodec() const { return codecNamed(codecNameOf(encoding)); }

private:
    // Which thread is the job's: the first to ask; a moved context is claimed afresh.
    class JobThread
    {
    public:
        JobThread() = default;
        JobThread(JobThread&&) noexcept {}
        JobThread& operator=(JobThread&&) noexcept
        {
            id_.store(std::thread::id());
            return *this;
        }
        // Claims the calling thread when no thread is the job's yet; throws std::logic_error, naming use,
        // when another thread is.
        void check(const char* use) const;

    private:
        mutable std::atomic<std::thread::id> id_{};
    };

    const TextCodec& codecNamed(const std::string& name) const;
    void copyToOutput(std::size_t index, const std::filesystem::path& from) const;

    JobThread jobThread_;
    mutable std::map<std::string, std::unique_ptr<TextCodec>> codecs_;
    mutable std::unique_ptr<WorkFiles> work_;
};

} // namespace lindquay
