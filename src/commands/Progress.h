#pragma once

#include "commands/Branch.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"

namespace lindquay {

// Polls the cancel flag on every line and reports progress now and then while one file is read.
class FileProgress
{
public:
    FileProgress(const JobContext& context, std::size_t index, const LineReader& reader)
        : context_(context), index_(index), reader_(reader)
    {
        context_.reportProgress(index_, index_, 0, reader_.size());
    }

    void line()
    {
        if (context_.cancelRequested())
            throw JobCancelled();
        if ((++lines_ & 0x7FFF) == 0)
            context_.reportProgress(index_, index_, reader_.bytesConsumed(), reader_.size());
    }

    void done() { context_.reportProgress(index_ + 1, index_, reader_.size(), reader_.size()); }

private:
    const JobContext& context_;
    std::size_t index_;
    const LineReader& reader_;
    std::size_t lines_ = 0;
};

} // namespace lindquay
