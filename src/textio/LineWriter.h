#pragma once

#include "platform/FileDescriptor.h"
#include "textio/FileForm.h"
#include "textio/IoBuffer.h"
#include "textio/LineReader.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

class Utf16Encoder;

// Writes lines, each followed by the chosen line end, through a large buffer onto a descriptor it owns.
// Every failure is a FileError naming the path.
class LineWriter
{
public:
    // The bytes as they stand.
    LineWriter(FileDescriptor fd, std::filesystem::path path, LineEnding ending);
    // In a file's form: its byte order mark first, then everything in its storage (UTF-16 from the UTF-8 the
    // commands see), every line ended with form.lineEnding.
    LineWriter(FileDescriptor fd, std::filesystem::path path, const FileForm& form);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Creates (or empties) the file at path; throws FileError when it cannot.
    static FileDescriptor createFile(const std::filesystem::path& path, std::uint32_t mode = 0666);

    void writeLine(std::string_view line)
    {
        if (storedUsed_ != 0)
            flushStored();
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
    // A line with the terminator given rather than the writer's (none: the line alone).
    void writeLine(std::string_view line, Terminator end)
    {
        if (storedUsed_ != 0)
            flushStored();
        const std::size_t endLength = end == Terminator::CrLf ? 2 : end == Terminator::Lf ? 1 : 0;
        if (line.size() + endLength > buf_.size() - used_) {
            writeRaw(line);
            writeRaw(terminatorBytes(end));
            return;
        }
        char* out = buf_.data() + used_;
        if (!line.empty())
            std::memcpy(out, line.data(), line.size());
        out += line.size();
        if (end == Terminator::CrLf)
            *out++ = '\r';
        if (end != Terminator::None)
            *out = '\n';
        used_ += line.size() + endLength;
    }
    void writeBlankLines(long long count);
    // Bytes as lines hold them, terminators included (a template copied in front of a piece, say).
    void writeRaw(std::string_view bytes);
    // Whole lines as lines hold them, many at once (a run copied from a reader's buffer): a large run goes
    // out from the caller's memory, without being copied into the buffer first.
    void writeLines(std::string_view bytes);
    // Whole lines as a file of this writer's storage holds them, line ends included
    // (LineReader::passStoredLines()): written as they stand.
    void writeStoredLines(std::string_view stored);
    // Bytes past the file's storage, after everything written so far: the odd byte a UTF-16 file ends with.
    void writeTrailing(std::string_view bytes);
    // A line as a file of this writer's storage holds it (LineReader::storedLine()), then the line end in
    // that storage: written as it stands, without being encoded again.
    void writeStoredLine(std::string_view stored);
    // The same with the terminator given, in that storage.
    void writeStoredLine(std::string_view stored, Terminator end);

    static std::string_view terminatorBytes(Terminator end)
    {
        return end == Terminator::CrLf ? std::string_view("\r\n")
               : end == Terminator::Lf ? std::string_view("\n")
                                       : std::string_view();
    }

    // From now on the system is asked to start writing the file to its disk every few MiB, and at close(),
    // so that the sync that makes a large new file durable finds little left to write.
    void writeBehind() { writeBehind_ = true; }

    void flush();
    // Flushes, a character left cut by UTF-16's encoding included: the file holds all that was written.
    void flushAll();
    // Flushes and makes the written data durable.
    void sync();
    // Flushes and closes; throws on failure. The destructor closes without flushing or reporting.
    void close();

    // The file written to: its position is where the next bytes flushed go.
    const FileDescriptor& descriptor() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    LineEnding ending() const { return ending_; }
    Storage storage() const { return storage_; }

private:
    void writeLineAfterFlush(std::string_view line);
    void writeAll(const char* data, std::size_t size);
    // Writes bytes as lines hold them, through the storage.
    void writeThrough(const char* data, std::size_t size);
    void finishStorage();
    void flushStored();
    void writeStored(std::string_view stored, std::string_view end);

    FileDescriptor fd_;
    std::filesystem::path path_;
    LineEnding ending_;
    IoBuffer buf_;
    std::size_t used_ = 0;
    std::unique_ptr<Utf16Encoder> encoder_;
    std::vector<char> encoded_;
    Storage storage_ = Storage::Bytes;
    // Lines written as stored, not yet written out; only one of this and buf_ holds anything at a time.
    std::vector<char> stored_;
    std::size_t storedUsed_ = 0;
    std::string storedEnd_; // the line end in the storage
    std::string storedLf_, storedCrLf_;
    bool writeBehind_ = false;
    std::uint64_t notStarted_ = 0; // bytes written since the write-back was last started
};

// Writes back lines just read from a reader, unchanged: as the reader's file holds them when that is how the
// writer stores them too (a UTF-16 file into a UTF-16 file of the same byte order), else as the line.
//
// ownEnds (a rewrite of the reader's own file under "与原文件一致", FileForm::keepEnds): each line goes out
// with the terminator it had, so that a file with mixed line ends stays so and a last line without one stays
// without. New files (Split's pieces, Merge's output) end every line with the writer's.
class KeptLines
{
public:
    // Construct before the first line is read. use: false when the lines will be changed on their way.
    explicit KeptLines(LineReader& reader, bool use = true, bool ownEnds = false)
        : reader_(reader), ownEnds_(ownEnds)
    {
        if (use)
            reader.keepStoredLines();
    }
    // line: the line next() gave last.
    void write(LineWriter& out, std::string_view line)
    {
        const bool stored = reader_.keepsStoredLines() && out.storage() == reader_.form().storage;
        if (ownEnds_) {
            if (stored)
                out.writeStoredLine(reader_.storedLine(), reader_.terminator());
            else
                out.writeLine(line, reader_.terminator());
        } else if (stored) {
            out.writeStoredLine(reader_.storedLine());
        } else {
            out.writeLine(line);
        }
    }

private:
    LineReader& reader_;
    bool ownEnds_;
};

} // namespace lindquay
