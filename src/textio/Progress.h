#pragma once

#include "textio/FileError.h"
#include "textio/LineReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lindquay {

// What the file loops need from the job they run in: where progress goes, and the flag that stops the job.
struct JobControl
{
    // Files finished, index of the current file, bytes done of it and its size.
    std::function<void(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                       std::uint64_t bytesTotal)>
        progress;
    // Polled between lines; when set the job throws JobCancelled and the current file keeps its old content.
    const std::atomic<bool>* cancel = nullptr;

    bool cancelRequested() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void throwIfCancelled() const
    {
        if (cancelRequested())
            throw JobCancelled();
    }
    void reportProgress(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                        std::uint64_t bytesTotal) const
    {
        if (progress)
            progress(filesDone, current, bytesDone, bytesTotal);
    }
};

// Polls the cancel flag on every line and reports progress now and then while one file is read.
class FileProgress
{
public:
    FileProgress(const JobControl& job, std::size_t index, const LineReader& reader)
        : job_(job), index_(index), reader_(reader)
    {
        job_.reportProgress(index_, index_, 0, reader_.size());
    }

    void line()
    {
        job_.throwIfCancelled();
        if ((++lines_ & 0x7FFF) == 0)
            job_.reportProgress(index_, index_, reader_.bytesConsumed(), reader_.size());
    }

    void done() { job_.reportProgress(index_ + 1, index_, reader_.size(), reader_.size()); }
    // Lines read so far.
    std::uint64_t lines() const { return lines_; }

private:
    const JobControl& job_;
    std::size_t index_;
    const LineReader& reader_;
    std::uint64_t lines_ = 0;
};

} // namespace lindquay
