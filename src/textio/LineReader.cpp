#include "textio/LineReader.h"

#include "textio/EncodingCheck.h"
#include "textio/FileError.h"
#include "textio/Utf16.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lindquay {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
// The least room a read into the buffer leaves for what the UTF-16 decoder makes.
constexpr std::size_t kDecodeRoom = 64 * 1024;
} // namespace

LineReader::LineReader(const std::filesystem::path& path, const FormChoice& choice)
    : path_(path), fd_(FileDescriptor::open(path, O_RDONLY))
{
    if (!fd_)
        FileError::fromErrno("打开文件", path, errno);
    struct stat st
    {
    };
    if (::fstat(fd_.get(), &st) != 0)
        FileError::fromErrno("读取文件", path, errno);
    if (S_ISDIR(st.st_mode))
        throw FileError("读取文件", path, "这是一个文件夹，不是文本文件");
    size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    Detection found = S_ISREG(st.st_mode) ? detectForm(fd_.get(), size_, choice, path) : assumedForm(choice);
    form_ = std::move(found.form);
    check_ = std::move(found.check);
    checkFrom_ = found.checkFrom;
    if (!form_.bom.empty()) {
        if (::lseek(fd_.get(), static_cast<off_t>(form_.bom.size()), SEEK_SET) < 0)
            FileError::fromErrno("读取文件", path, errno);
        fileOffset_ = form_.bom.size();
    }
    if (form_.storage != Storage::Bytes) {
        decoder_ = std::make_unique<Utf16Decoder>(form_.storage == Storage::Utf16Be);
        raw_.resize(kBufferSize);
    }
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    buf_.resize(kBufferSize);
}

LineReader::~LineReader() = default;

std::string_view LineReader::trailing() const
{
    return decoder_ ? decoder_->trailing() : std::string_view();
}

std::uint64_t LineReader::filePosition() const
{
    const std::uint64_t bom = form_.bom.size();
    if (!decoder_)
        return bom + consumed_;
    // The decoded bytes stand for the file's bytes in proportion.
    if (produced_ == 0)
        return fileOffset_;
    return bom + static_cast<std::uint64_t>(static_cast<double>(fileOffset_ - bom) *
                                            static_cast<double>(consumed_) / static_cast<double>(produced_));
}

// One read(2) of at most room bytes into out; 0 at the end of the file.
std::size_t LineReader::readSome(char* out, std::size_t room)
{
    for (;;) {
        const ssize_t n = ::read(fd_.get(), out, room);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            FileError::fromErrno("读取文件", path_, errno);
    }
}

// Adds to the buffer's end what the next read gives (decoded for UTF-16); sets eof_ at the end of the file.
void LineReader::readMore()
{
    if (!decoder_) {
        const std::size_t n = readSome(buf_.data() + end_, buf_.size() - end_);
        if (n == 0) {
            eof_ = true;
            if (check_)
                valid_ = check_->finish();
            return;
        }
        if (check_ && fileOffset_ + n > checkFrom_) {
            const std::size_t skip =
                checkFrom_ > fileOffset_ ? static_cast<std::size_t>(checkFrom_ - fileOffset_) : 0;
            check_->feed(std::string_view(buf_.data() + end_ + skip, n - skip));
        }
        fileOffset_ += n;
        end_ += n;
        return;
    }
    for (;;) {
        // The decoder makes at most three bytes of every two.
        const std::size_t room = buf_.size() - end_ - Utf16Decoder::maxOutput(0);
        const std::size_t n = readSome(raw_.data(), std::min(raw_.size(), room / 3 * 2));
        if (n == 0) {
            eof_ = true;
            end_ += decoder_->finish(buf_.data() + end_);
            valid_ = decoder_->valid();
            return;
        }
        fileOffset_ += n;
        const std::size_t made = decoder_->decode(raw_.data(), n, buf_.data() + end_);
        produced_ += made;
        end_ += made;
        if (made > 0)
            return;
    }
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
    if (buf_.size() - end_ < (decoder_ ? kDecodeRoom : 1))
        buf_.resize(buf_.size() * 2);
    const std::size_t before = end_;
    readMore();
    return end_ > before;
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
            if (lineEnd > begin_ && buf_[lineEnd - 1] == '\r')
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
