#pragma once

#include "textio/FileError.h"
#include "textio/LineReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lindquay {

// A file whose bytes were not all text in the encoding it was read in.
struct InvalidText
{
    std::string path;
    std::string encoding; // as FileForm::encoding shows it
};

// What the file loops need from the job they run in: where progress and each file's form go, and the flag
// that stops the job.
struct JobControl
{
    // Files finished, index of the current file, bytes done of it and its size.
    std::function<void(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                       std::uint64_t bytesTotal)>
        progress;
    // Polled between lines; when set the job throws JobCancelled and the current file keeps its old content.
    const std::atomic<bool>* cancel = nullptr;
    // Each file's form, once it has been found (index in the list).
    std::function<void(std::size_t index, const FileForm& form)> form;
    // The files read to their end so far whose bytes were not all text in their encoding, in that order.
    mutable std::vector<InvalidText> invalidText;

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
    void reportForm(std::size_t index, const FileForm& found) const
    {
        if (form)
            form(index, found);
    }
    // Notes the reader's file when, read to its end, it held bytes that are not text in its encoding.
    void noteValidity(const LineReader& reader) const
    {
        if (!reader.valid())
            invalidText.push_back({reader.path().string(), reader.form().encoding});
    }
};

// Polls the cancel flag on every line and reports progress now and then while one file is read.
class FileProgress
{
public:
    FileProgress(const JobControl& job, std::size_t index, const LineReader& reader)
        : job_(job), index_(index), reader_(reader)
    {
        job_.reportForm(index_, reader_.form());
        job_.reportProgress(index_, index_, 0, reader_.size());
    }

    void line()
    {
        job_.throwIfCancelled();
        if ((++lines_ & 0x7FFF) == 0)
            job_.reportProgress(index_, index_, reader_.filePosition(), reader_.size());
    }

    // After the last line: the file's validity is noted and it counts as finished.
    void done()
    {
        job_.noteValidity(reader_);
        job_.reportProgress(index_ + 1, index_, reader_.size(), reader_.size());
    }

private:
    const JobControl& job_;
    std::size_t index_;
    const LineReader& reader_;
    std::size_t lines_ = 0;
};

} // namespace lindquay
