#pragma once

#include "textio/FileDescriptor.h"
#include "textio/FileIdentity.h"
#include "textio/IoBuffer.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace lindquay {

// Reads a text file line by line through one large buffer. LF and CR LF end a line; a lone CR belongs to the
// line. The last line counts whether or not a terminator follows it; an empty file has no lines.
class LineReader
{
public:
    // Opens path for reading; throws FileError when it cannot be opened or is not a regular file (a FIFO or a
    // device is refused without waiting for a writer).
    explicit LineReader(const std::filesystem::path& path);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its terminator, valid until the next call. False at the end of the file.
    bool next(std::string_view& line)
    {
        // The common case, a whole line already in the buffer, stays inline in the callers' loops.
        const char* data = buf_.data();
        if (const auto* lf = static_cast<const char*>(std::memchr(data + begin_, '\n', end_ - begin_))) {
            const std::size_t lfPos = static_cast<std::size_t>(lf - data);
            std::size_t lineEnd = lfPos;
            if (lineEnd > begin_ && data[lineEnd - 1] == '\r')
                --lineEnd;
            line = std::string_view(data + begin_, lineEnd - begin_);
            consumed_ += lfPos + 1 - begin_;
            begin_ = lfPos + 1;
            return true;
        }
        return nextAfterRefill(line);
    }

    const std::filesystem::path& path() const { return path_; }
    // Bytes consumed so far and the file's size when it was opened, for progress.
    std::uint64_t bytesConsumed() const { return consumed_; }
    std::uint64_t size() const { return size_; }
    // The open descriptor, so callers can tell whether another path names the same file.
    int fd() const { return fd_.get(); }
    // The file as it was when opened, to tell later whether it has changed since.
    const FileIdentity& identity() const { return identity_; }
    // The bytes already read past the last line returned (its terminator excluded), valid until the next
    // call.
    std::string_view readAhead() const { return std::string_view(buf_.data() + begin_, end_ - begin_); }

    // Closes the file and frees the buffer; lines returned before are no longer valid.
    void close();

private:
    bool fill();
    bool nextAfterRefill(std::string_view& line);

    std::filesystem::path path_;
    FileDescriptor fd_;
    IoBuffer buf_;
    std::size_t begin_ = 0; // first unconsumed byte
    std::size_t end_ = 0;   // one past the last valid byte
    bool eof_ = false;
    std::uint64_t consumed_ = 0;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
};

} // namespace lindquay
