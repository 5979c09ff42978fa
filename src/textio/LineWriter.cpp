#include "textio/LineWriter.h"

#include "textio/FileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lindquay {

LineWriter::LineWriter(FileDescriptor fd, std::filesystem::path path, LineEnding ending)
    : fd_(std::move(fd)), path_(std::move(path)), ending_(ending)
{
}

FileDescriptor LineWriter::createFile(const std::filesystem::path& path, mode_t mode)
{
    FileDescriptor fd = FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (!fd)
        FileError::fromErrno("创建文件", path, errno);
    return fd;
}

void LineWriter::writeAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FileError::fromErrno("写入文件", path_, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void LineWriter::writeRaw(std::string_view bytes)
{
    if (bytes.size() > buf_.size() - used_) {
        flush();
        if (bytes.size() >= buf_.size()) {
            writeAll(bytes.data(), bytes.size());
            return;
        }
    }
    if (!bytes.empty())
        std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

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
    if (used_ > 0) {
        const std::size_t n = used_;
        used_ = 0;
        writeAll(buf_.data(), n);
    }
}

void LineWriter::sync()
{
    flush();
    if (::fdatasync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS)
        FileError::fromErrno("写入文件", path_, errno);
}

void LineWriter::close()
{
    if (!fd_)
        return;
    flush();
    if (const int err = fd_.close(); err != 0)
        FileError::fromErrno("写入文件", path_, err);
}

} // namespace lindquay
