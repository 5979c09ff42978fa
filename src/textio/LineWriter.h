#pragma once

#include "textio/FileDescriptor.h"
#include "textio/IoBuffer.h"

#include <cstring>
#include <filesystem>
#include <string_view>

namespace lindquay {

enum class LineEnding { CrLf, Lf };

// Writes lines, each followed by the chosen line end, through a large buffer onto a descriptor it owns.
// Every failure is a FileError naming the path.
class LineWriter
{
public:
    LineWriter(FileDescriptor fd, std::filesystem::path path, LineEnding ending);
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Creates (or empties) the file at path; throws FileError when it cannot.
    static FileDescriptor createFile(const std::filesystem::path& path, mode_t mode = 0666);

    void writeLine(std::string_view line)
    {
        const std::size_t endLength = ending_ == LineEnding::CrLf ? 2 : 1;
        if (line.size() + endLength > buf_.size() - used_) {
            writeLineAfterFlush(line);
            return;
        }
        char* out = buf_.data() + used_;
        if (!line.empty())
            std::memcpy(out, line.data(), line.size());
        out += line.size();
        if (ending_ == LineEnding::CrLf)
            *out++ = '\r';
        *out = '\n';
        used_ += line.size() + endLength;
    }
    void writeBlankLines(long long count);
    // Raw bytes, as they stand (a template copied in front of a piece, say).
    void writeRaw(std::string_view bytes);

    void flush();
    // Flushes and makes the written data durable.
    void sync();
    // Flushes and closes; throws on failure. The destructor closes without flushing or reporting.
    void close();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    LineEnding ending() const { return ending_; }

private:
    void writeLineAfterFlush(std::string_view line);
    void writeAll(const char* data, std::size_t size);

    FileDescriptor fd_;
    std::filesystem::path path_;
    LineEnding ending_;
    IoBuffer buf_;
    std::size_t used_ = 0;
};

} // namespace lindquay
