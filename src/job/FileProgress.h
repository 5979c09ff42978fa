#pragma once

#include "job/JobControl.h"
#include "textio/LineReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lindquay {

// Polls the cancel flag on every line and reports progress now and then while one file is read.
class FileProgress
{
public:
    FileProgress(const JobControl& job, std::size_t index, const LineReader& reader)
        : job_(job), index_(index), reader_(reader)
    {
        job_.reportForm(index_, reader_.form());
        job_.reportFile(index_, 0, 0, reader_.size(), false);
    }

    void line()
    {
        job_.throwIfCancelled();
        if ((++lines_ & 0x7FFF) == 0)
            report(false);
    }

    // Several lines at once, for a reader that goes through them in bulk.
    void addLines(std::uint64_t count)
    {
        job_.throwIfCancelled();
        const std::uint64_t before = lines_;
        lines_ += count;
        if ((before >> 15) != (lines_ >> 15))
            report(false);
    }

    // After the last line: the file's validity is noted and it counts as finished.
    void done()
    {
        if (!finished_) {
            job_.noteValidity(index_, reader_);
            report(true);
        }
        finished_ = true;
    }
    // Lines read so far.
    std::uint64_t lines() const { return lines_; }

private:
    void report(bool finished)
    {
        const std::uint64_t now = finished ? std::max(reader_.size(), reported_) : reader_.filePosition();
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
