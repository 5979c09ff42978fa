/*
 * Carries output to the descriptor by two routes. Text as lines hold it gathers in buf_ and goes
 * through the encoder when there is one; bytes already in a UTF-16 file's storage gather in
 * stored_ and skip the encoder. Each route empties the other's buffer before adding to its own, so
 * the file keeps the order of the calls. Both end in writeAll(), which turns a failed write into
 * an exception and counts bytes for the write-back. flush() may leave a cut character in the
 * encoder; flushAll(), sync() and close() push that out too.
 */
#include "textio/LineWriter.h"

#include "platform/Files.h"
#include "textio/FileError.h"
#include "textio/Utf16.h"

#include <algorithm>
#include <cstring>

namespace lindquay {

namespace {
// The size of the pieces UTF-16 is encoded in, and of the buffer of lines written as stored.
constexpr std::size_t kBufferSize = IoBuffer::kStandardSize;
// A run of lines at least this long is written from where it lies.
constexpr std::size_t kDirectRun = 64 * 1024;
// With writeBehind(): how much is written before the system is asked to start writing it to disk.
constexpr std::uint64_t kWriteBehindStep = 8 << 20;
} // namespace

LineWriter::LineWriter(FileDescriptor fd, std::filesystem::path path, LineEnding ending)
    : fd_(std::move(fd)), path_(std::move(path)), ending_(ending)
{
}

LineWriter::LineWriter(FileDescriptor fd, std::filesystem::path path, const FileForm& form)
    : LineWriter(std::move(fd), std::move(path), form.lineEnding)
{
    // encoder_ exists exactly when storage_ is not Bytes; the methods below test the pointer to
    // choose their route.
    storage_ = form.storage;
    if (form.storage != Storage::Bytes) {
        const bool bigEndian = form.storage == Storage::Utf16Be;
        encoder_ = std::make_unique<Utf16Encoder>(bigEndian);
        // Room for the output of one piece of kBufferSize bytes; writeThrough() must not hand the
        // encoder more at once.
        encoded_.resize(Utf16Encoder::maxOutput(kBufferSize));
        const std::string end = ending_ == LineEnding::CrLf ? "\r\n" : "\n";
        // Widening with a zero byte is right for CR and LF because both are ASCII: "\r\n" becomes
        // 00 0D 00 0A in big-endian order and 0D 00 0A 00 in little-endian.
        const auto inStorage = [bigEndian](std::string_view bytes) {
            std::string units;
            for (const char c : bytes)
                units += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
            return units;
        };
        storedEnd_ = inStorage(end);
        storedLf_ = inStorage("\n");
        storedCrLf_ = inStorage("\r\n");
    }
    // The mark is already in the file's storage, so it bypasses the encoder, and it goes out
    // before a line can be buffered.
    writeAll(form.bom.data(), form.bom.size());
}

LineWriter::~LineWriter() = default;

FileDescriptor LineWriter::createFile(const std::filesystem::path& path, std::uint32_t mode)
{
    std::error_code ec;
    FileDescriptor fd = platform::createOrTruncate(path, mode, ec);
    if (!fd)
        FileError::fromErrorCode("创建文件", path, ec);
    return fd;
}

void LineWriter::writeAll(const char* data, std::size_t size)
{
    if (const std::error_code ec = platform::writeAll(fd_, data, size))
        FileError::fromErrorCode("写入文件", path_, ec);
    if (writeBehind_) {
        notStarted_ += size;
        if (notStarted_ >= kWriteBehindStep) {
            platform::startWriteBack(fd_);
            notStarted_ = 0;
        }
    }
}

void LineWriter::writeThrough(const char* data, std::size_t size)
{
    if (!encoder_) {
        writeAll(data, size);
        return;
    }
    // Pieces may split a character; the encoder carries the cut part into the next call.
    while (size > 0) {
        const std::size_t n = std::min(size, kBufferSize);
        writeAll(encoded_.data(), encoder_->encode(data, n, encoded_.data()));
        data += n;
        size -= n;
    }
}

// A character left cut at the end of what was written goes out now, byte by byte.
void LineWriter::finishStorage()
{
    if (encoder_)
        writeAll(encoded_.data(), encoder_->finish(encoded_.data()));
}

void LineWriter::flushStored()
{
    const std::size_t n = storedUsed_;
    // Reset before the write: if that throws, a later flush does not write the same bytes twice.
    storedUsed_ = 0;
    writeAll(stored_.data(), n);
}

void LineWriter::writeStoredLine(std::string_view stored)
{
    writeStored(stored, storedEnd_);
}

void LineWriter::writeStored(std::string_view stored, std::string_view end)
{
    // Text in buf_ came earlier and must reach the file first, with the encoder finished so that a
    // cut character does not land after these bytes.
    if (used_ > 0) {
        flush();
        finishStorage();
    }
    if (stored_.empty())
        stored_.resize(kBufferSize);
    const std::size_t size = stored.size() + end.size();
    // Line and end are kept together: when they don't fit in the space left, the buffer is
    // emptied, and only a pair larger than the whole buffer is written directly.
    if (size > stored_.size() - storedUsed_) {
        flushStored();
        if (size > stored_.size()) {
            writeAll(stored.data(), stored.size());
            writeAll(end.data(), end.size());
            return;
        }
    }
    char* out = stored_.data() + storedUsed_;
    if (!stored.empty())
        std::memcpy(out, stored.data(), stored.size());
    if (!end.empty())
        std::memcpy(out + stored.size(), end.data(), end.size());
    storedUsed_ += size;
}

void LineWriter::writeStoredLine(std::string_view stored, Terminator end)
{
    if (!encoder_) {
        // Bytes are stored as they are.
        writeLine(stored, end);
        return;
    }
    // Stays empty for Terminator::None, so the line goes out alone.
    std::string_view units;
    if (end == Terminator::CrLf)
        units = storedCrLf_;
    else if (end == Terminator::Lf)
        units = storedLf_;
    writeStored(stored, units);
}

void LineWriter::writeTrailing(std::string_view bytes)
{
    flush();
    finishStorage();
    writeAll(bytes.data(), bytes.size());
}

void LineWriter::writeRaw(std::string_view bytes)
{
    if (storedUsed_ != 0)
        flushStored();
    if (bytes.size() > buf_.size() - used_) {
        flush();
        // After the flush the whole buffer is free, so anything shorter fits; a run of exactly the
        // buffer's size gains nothing from the copy.
        if (bytes.size() >= buf_.size()) {
            writeThrough(bytes.data(), bytes.size());
            return;
        }
    }
    if (!bytes.empty())
        std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void LineWriter::writeLines(std::string_view bytes)
{
    if (bytes.size() < kDirectRun) {
        writeRaw(bytes);
        return;
    }
    // What is buffered precedes this run, so it has to go first.
    flush();
    writeThrough(bytes.data(), bytes.size());
}

void LineWriter::writeStoredLines(std::string_view stored)
{
    if (!encoder_) {
        writeLines(stored);
        return;
    }
    if (used_ > 0) {
        flush();
        finishStorage();
    }
    if (storedUsed_ != 0)
        flushStored();
    writeAll(stored.data(), stored.size());
}

// Does no flush itself: writeRaw() makes room as needed, and also takes a line longer than the
// buffer.
void LineWriter::writeLineAfterFlush(std::string_view line)
{
    writeRaw(line);
    writeRaw(ending_ == LineEnding::CrLf ? std::string_view("\r\n") : std::string_view("\n"));
}

void LineWriter::writeBlankLines(long long count)
{
    for (long long i = 0; i < count; ++i)
        writeLine({});
}

void LineWriter::flush()
{
    if (storedUsed_ != 0)
        flushStored();
    if (used_ > 0) {
        const std::size_t n = used_;
        used_ = 0;
        writeThrough(buf_.data(), n);
    }
}

void LineWriter::flushAll()
{
    flush();
    finishStorage();
}

void LineWriter::sync()
{
    flush();
    finishStorage();
    // A device takes no sync (invalid_argument); nothing on a read-only file system needs one.
    const std::error_code ec = platform::syncData(fd_);
    if (ec && ec != std::errc::invalid_argument && ec != std::errc::read_only_file_system)
        FileError::fromErrorCode("写入文件", path_, ec);
}

void LineWriter::close()
{
    // Does nothing without an open descriptor. If a flush below throws, the descriptor is still
    // open and is left to the destructor.
    if (!fd_)
        return;
    flush();
    finishStorage();
    if (writeBehind_ && notStarted_ > 0)
        platform::startWriteBack(fd_);
    // Some file systems report a delayed write failure only here, so it counts as a failed write.
    if (const std::error_code ec = fd_.close())
        FileError::fromErrorCode("写入文件", path_, ec);
}

} // namespace lindquay
