#pragma once

#include "textio/FileError.h"
#include "textio/LineReader.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lindquay {

// The job's running totals, shared by every file it works on at once.
struct JobTally
{
    std::uint64_t bytesTotal = 0; // the listed files' sizes when the job started
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::size_t> filesDone{0};
    std::mutex report; // one progress call at a time, whichever worker makes it
};

class ReplaceBatch;

// What the file loops need from the job they run in: where progress goes, and the flag that stops the job.
struct JobControl
{
    // Files finished, index of a file being worked on, bytes done and bytes in all: of the whole job when it
    // has a tally (runJob gives it one), else of the current file. Called from whichever thread works on the
    // file, one call at a time.
    std::function<void(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                       std::uint64_t bytesTotal)>
        progress;
    // Polled between lines; when set the job throws JobCancelled and the current file keeps its old content.
    const std::atomic<bool>* cancel = nullptr;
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
    // File index has read fileDone of its fileSize bytes, added bytes since its last report; finished when
    // it is done with the file.
    void reportFile(std::size_t index, std::uint64_t added, std::uint64_t fileDone, std::uint64_t fileSize,
                    bool finished) const
    {
        if (!tally) {
            if (progress)
                progress(finished ? index + 1 : index, index, fileDone, fileSize);
            return;
        }
        tally->bytesDone.fetch_add(added, std::memory_order_relaxed);
        if (finished)
            tally->filesDone.fetch_add(1, std::memory_order_relaxed);
        if (!progress)
            return;
        // Read under the lock, so that what the callback sees never goes back.
        const std::lock_guard lock(tally->report);
        const std::uint64_t done = tally->bytesDone.load(std::memory_order_relaxed);
        progress(tally->filesDone.load(std::memory_order_relaxed), index, done,
                 std::max(done, tally->bytesTotal));
    }
};

// Polls the cancel flag on every line and reports progress now and then while one file is read.
class FileProgress
{
public:
    FileProgress(const JobControl& job, std::size_t index, const LineReader& reader)
        : job_(job), index_(index), reader_(reader)
    {
        job_.reportFile(index_, 0, 0, reader_.size(), false);
    }

    void line()
    {
        job_.throwIfCancelled();
        if ((++lines_ & 0x7FFF) == 0)
            report(false);
    }

    void done()
    {
        if (!finished_)
            report(true);
        finished_ = true;
    }
    // Lines read so far.
    std::uint64_t lines() const { return lines_; }

private:
    void report(bool finished)
    {
        const std::uint64_t now = finished ? std::max(reader_.size(), reported_) : reader_.bytesConsumed();
        job_.reportFile(index_, now - std::min(now, reported_), now, reader_.size(), finished);
        reported_ = std::max(reported_, now);
    }

    const JobControl& job_;
    std::size_t index_;
    const LineReader& reader_;
    std::uint64_t lines_ = 0;
    std::uint64_t reported_ = 0;
    bool finished_ = false;
};

} // namespace lindquay
