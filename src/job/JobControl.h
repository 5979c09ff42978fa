#pragma once

#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lindquay {

// A file whose bytes were not all text in the encoding it was read in.
struct InvalidText
{
    std::size_t index = 0; // in the list
    std::string path;
    std::string encoding; // as FileForm::encoding shows it
    // The lines of the first few such bytes, when the file was taken as UTF-8 in spite of them.
    std::vector<std::uint64_t> lines;
};

// A file the job left alone because it looked binary.
struct NotText
{
    std::size_t index = 0; // in the list
    std::string path;
};

// What the files of a job tell about themselves as they are read, from whichever thread reads them.
struct FileNotes
{
    std::mutex mutex;
    std::vector<InvalidText> invalidText;
    std::vector<NotText> notText;
};

// The job's running totals, shared by every file it works on at once.
struct JobTally
{
    std::uint64_t bytesTotal = 0; // the listed files' sizes when the job started
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::size_t> filesDone{0};
    std::mutex report; // one progress call at a time, whichever worker makes it
};

class ReplaceBatch;

// The steps of a job that goes through the line table, for each file: its lines read into the table, sorted
// (by the engine, which tells nothing until the first line comes out), then written back. A streaming
// command has one step, Working.
enum class JobPhase { Working, Reading, Sorting, Writing };

// What the file loops need from the job they run in: where progress goes, and the flag that stops the job.
struct JobControl
{
    // Files finished, index of a file being worked on, bytes done and bytes in all: of the whole job when it
    // has a tally (runJob gives it one), else of the current file. Called from whichever thread works on the
    // file, one call at a time.
    std::function<void(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                       std::uint64_t bytesTotal)>
        onProgress;
    // Polled between lines; when set the job throws JobCancelled and the current file keeps its old content.
    const std::atomic<bool>* cancel = nullptr;
    // Each file's form, once it has been found (index in the list). Called from whichever thread reads the
    // file, one call at a time.
    std::function<void(std::size_t index, const FileForm& form)> onForm;
    // A line-table job's step for file index, with how far it has got in units of its own (bytes read, lines
    // written; 0 of 0 where the step has no measure). Called from the job's thread.
    std::function<void(std::size_t index, JobPhase phase, std::uint64_t done, std::uint64_t total)> onPhase;
    std::shared_ptr<FileNotes> notes = std::make_shared<FileNotes>();
    std::shared_ptr<JobTally> tally;
    // During a walk over several files at once: where a finished rewrite waits to replace its file, so that
    // the files are made durable together and replaced in list order (SafeRewrite::holdIn).
    ReplaceBatch* replaces = nullptr;

    bool cancelRequested() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void throwIfCancelled() const
    {
        if (cancelRequested())
            throw JobCancelled();
    }
    void reportForm(std::size_t index, const FileForm& found) const;
    void reportPhase(std::size_t index, JobPhase phase, std::uint64_t done, std::uint64_t total) const
    {
        if (onPhase)
            onPhase(index, phase, done, total);
    }
    // Notes file index when, read to its end by reader, it held bytes that are not text in its encoding.
    void noteValidity(std::size_t index, const LineReader& reader) const;
    // The same for a file read otherwise, whose bytes were (valid) or were not all text in form's encoding.
    void noteValidity(std::size_t index, const std::filesystem::path& path, const FileForm& form,
                      bool valid) const;
    // File index has read fileDone of its fileSize bytes, added bytes since its last report; finished when
    // it is done with the file.
    void reportFile(std::size_t index, std::uint64_t added, std::uint64_t fileDone, std::uint64_t fileSize,
                    bool finished) const
    {
        if (!tally) {
            if (onProgress)
                onProgress(finished ? index + 1 : index, index, fileDone, fileSize);
            return;
        }
        tally->bytesDone.fetch_add(added, std::memory_order_relaxed);
        if (finished)
            tally->filesDone.fetch_add(1, std::memory_order_relaxed);
        if (!onProgress)
            return;
        // Read under the lock, so that what the callback sees never goes back.
        const std::lock_guard lock(tally->report);
        const std::uint64_t done = tally->bytesDone.load(std::memory_order_relaxed);
        onProgress(tally->filesDone.load(std::memory_order_relaxed), index, done,
                   std::max(done, tally->bytesTotal));
    }
};

inline void JobControl::reportForm(std::size_t index, const FileForm& found) const
{
    if (!onForm)
        return;
    const std::lock_guard lock(notes->mutex);
    onForm(index, found);
}

inline void JobControl::noteValidity(std::size_t index, const LineReader& reader) const
{
    noteValidity(index, reader.path(), reader.form(), reader.valid());
}

inline void JobControl::noteValidity(std::size_t index, const std::filesystem::path& path,
                                     const FileForm& form, bool valid) const
{
    if (valid)
        return;
    const std::lock_guard lock(notes->mutex);
    notes->invalidText.push_back({index, platform::textOf(path), form.encoding, form.strayLines});
}

} // namespace lindquay
