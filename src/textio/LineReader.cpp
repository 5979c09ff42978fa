#include "textio/LineReader.h"

#include "textio/FileError.h"
#include "textio/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lindquay {

namespace {
// Room beyond the rest of the file when the buffer grows, so that the end of the file is seen at once.
constexpr std::uint64_t kSlack = 64 * 1024;
} // namespace

LineReader::LineReader(const std::filesystem::path& path) : path_(path)
{
    struct stat st
    {
    };
    fd_ = openRegularFile(path, "读取文件", st);
    identity_ = FileIdentity::of(st);
    size_ = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void LineReader::close()
{
    fd_.reset();
    // A long line may have grown the buffer to its size: give that back now, not when the reader goes.
    if (buf_.size() > IoBuffer::kStandardSize)
        buf_ = IoBuffer();
    begin_ = end_ = 0;
    eof_ = true;
}

// Moves the unconsumed tail to the front (growing the buffer when a single line fills it) and reads more.
bool LineReader::fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buf_.size()) {
        // A line longer than the buffer: twice the room, but no more than the rest of the file needs (a long
        // line then costs about its own size, not up to twice that).
        const std::uint64_t rest = size_ > consumed_ ? size_ - consumed_ : 0;
        std::size_t room = buf_.size() * 2;
        if (rest >= buf_.size() && rest + kSlack < room)
            room = static_cast<std::size_t>(rest + kSlack);
        buf_.grow(room, end_);
    }
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buf_.data() + end_, buf_.size() - end_);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FileError::fromErrno("读取文件", path_, errno);
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

bool LineReader::nextAfterRefill(std::string_view& line)
{
    std::size_t scanned = end_ - begin_; // holds no LF
    for (;;) {
        if (!fill()) {
            if (begin_ == end_)
                return false;
            line = std::string_view(buf_.data() + begin_, end_ - begin_);
            consumed_ += end_ - begin_;
            begin_ = end_;
            return true;
        }
        const std::size_t scanFrom = begin_ + scanned;
        if (const auto* lf =
                static_cast<const char*>(std::memchr(buf_.data() + scanFrom, '\n', end_ - scanFrom))) {
            const std::size_t lfPos = static_cast<std::size_t>(lf - buf_.data());
            std::size_t lineEnd = lfPos;
            if (lineEnd > begin_ && buf_.data()[lineEnd - 1] == '\r')
                --lineEnd;
            line = std::string_view(buf_.data() + begin_, lineEnd - begin_);
            consumed_ += lfPos + 1 - begin_;
            begin_ = lfPos + 1;
            return true;
        }
        scanned = end_ - begin_;
    }
}

} // namespace lindquay
