#include "textio/LineReader.h"

#include "textio/ByteSearch.h"
#include "textio/EncodingCheck.h"
#include "textio/FileError.h"
#include "textio/FileIdentity.h"
#include "textio/Utf16.h"

#include <cstring>

namespace lindquay {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
// The least room a read into the buffer leaves for what the UTF-16 decoder makes.
constexpr std::size_t kDecodeRoom = 64 * 1024;
// Room beyond the rest of the file when the buffer grows, so that the end of the file is seen at once.
constexpr std::uint64_t kSlack = 64 * 1024;
} // namespace

LineReader::LineReader(const std::filesystem::path& path, const FormChoice& choice) : path_(path)
{
    platform::FileStatus status;
    fd_ = openRegularFile(path, "读取文件", status);
    identity_ = status.id;
    size_ = status.id.size;
    Detection found = detectForm(fd_, size_, choice, path);
    form_ = std::move(found.form);
    check_ = std::move(found.check);
    checkFrom_ = found.checkFrom;
    valid_ = !found.invalidSeen;
    judged_ = !choice.raw;
    fileOffset_ = form_.bom.size();
    if (form_.storage != Storage::Bytes) {
        decoder_ = std::make_unique<Utf16Decoder>(form_.storage == Storage::Utf16Be);
        raw_.resize(kBufferSize);
    }
    platform::adviseSequential(fd_);
}

LineReader::~LineReader() = default;

void LineReader::close()
{
    fd_.reset();
    // A long line may have grown the buffer to its size: give that back now, not when the reader goes.
    if (buf_.size() > IoBuffer::kStandardSize)
        buf_ = IoBuffer();
    std::vector<char>().swap(stored_);
    std::vector<char>().swap(raw_);
    storedBegin_ = storedEnd_ = 0;
    keepStored_ = false;
    begin_ = end_ = 0;
    eof_ = true;
}

void LineReader::keepStoredLines()
{
    if (!decoder_ || keepStored_ || returned_ != 0 || end_ != 0)
        return;
    keepStored_ = true;
    storedBase_ = fileOffset_;
}

std::string_view LineReader::storedLine()
{
    while (passed_ + 1 < returned_)
        passStoredLine();
    return passStoredLine();
}

std::string_view LineReader::passStoredLines(std::size_t bytes, std::uint64_t lines, bool crlf)
{
    while (passed_ < returned_)
        passStoredLine();
    const std::size_t from = storedBegin_;
    passLines(bytes, lines, crlf);
    while (passed_ < returned_)
        passStoredLine();
    return std::string_view(stored_.data() + from, storedBegin_ - from);
}

std::string_view LineReader::passStoredLine()
{
    // LF ends a line in the units as it does in the UTF-8 made of them, one for one. A unit lies at an even
    // offset of the file.
    const bool bigEndian = form_.storage == Storage::Utf16Be;
    const char* data = stored_.data();
    std::size_t at = storedBegin_ + (bigEndian ? 1 : 0);
    std::size_t lineEnd = storedEnd_;
    std::size_t next = storedEnd_;
    bool ended = false;
    while (at < storedEnd_) {
        const auto* lf = static_cast<const char*>(std::memchr(data + at, '\n', storedEnd_ - at));
        if (!lf)
            break;
        const std::size_t pos = static_cast<std::size_t>(lf - data);
        const std::size_t unit = bigEndian ? pos - 1 : pos;
        const std::size_t other = bigEndian ? unit : unit + 1;
        if ((storedBase_ + unit) % 2 == 0 && other < storedEnd_ && data[other] == 0) {
            lineEnd = unit;
            next = unit + 2;
            ended = true;
            break;
        }
        at = pos + 1;
    }
    if (!ended && eof_ && (storedBase_ + storedEnd_) % 2 != 0)
        lineEnd = storedEnd_ - 1; // the odd last byte is no part of the last line
    // A CR before the LF goes with it, as in the line; a last line without LF keeps its CR.
    if (ended && lineEnd >= storedBegin_ + 2 &&
        (bigEndian ? data[lineEnd - 2] == 0 && data[lineEnd - 1] == '\r'
                   : data[lineEnd - 2] == '\r' && data[lineEnd - 1] == 0))
        lineEnd -= 2;
    const std::string_view line(data + storedBegin_, lineEnd - storedBegin_);
    storedBegin_ = next;
    ++passed_;
    return line;
}

bool LineReader::validSoFar() const
{
    return judged_ && valid_ && !decoder_ && (!check_ || check_->ok());
}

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

// The next bytes of the file, at most room of them, into out; 0 at the end of the file.
std::size_t LineReader::readSome(char* out, std::size_t room)
{
    std::error_code ec;
    const std::size_t n = platform::readAt(fd_, fileOffset_, out, room, ec);
    if (ec)
        FileError::fromErrorCode("读取文件", path_, ec);
    return n;
}

// Adds to the buffer's end what the next read gives (decoded for UTF-16); sets eof_ at the end of the file.
void LineReader::readMore()
{
    if (!decoder_) {
        const std::size_t n = readSome(buf_.data() + end_, buf_.size() - end_);
        if (n == 0) {
            eof_ = true;
            if (check_ && !check_->finish())
                valid_ = false;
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
    if (keepStored_) {
        // The lines returned so far are done with; what they stored can go.
        while (passed_ < returned_)
            passStoredLine();
        if (storedBegin_ > 0) {
            std::memmove(stored_.data(), stored_.data() + storedBegin_, storedEnd_ - storedBegin_);
            storedEnd_ -= storedBegin_;
            storedBase_ += storedBegin_;
            storedBegin_ = 0;
        }
        if (stored_.size() - storedEnd_ < raw_.size())
            stored_.resize(storedEnd_ + raw_.size());
    }
    for (;;) {
        // The decoder makes at most three bytes of every two.
        const std::size_t room = buf_.size() - end_ - Utf16Decoder::maxOutput(0);
        char* rawTo = keepStored_ ? stored_.data() + storedEnd_ : raw_.data();
        const std::size_t n = readSome(rawTo, std::min(raw_.size(), room / 3 * 2));
        if (n == 0) {
            eof_ = true;
            end_ += decoder_->finish(buf_.data() + end_);
            valid_ = decoder_->valid();
            return;
        }
        fileOffset_ += n;
        if (keepStored_)
            storedEnd_ += n;
        const std::size_t made = decoder_->decode(rawTo, n, buf_.data() + end_);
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
    if (buf_.size() - end_ < (decoder_ ? kDecodeRoom : 1)) {
        std::size_t room = buf_.size() * 2;
        // A line longer than the buffer: twice the room, but no more than the rest of the file needs (a long
        // line then costs about its own size, not up to twice that). What UTF-16 makes is not known ahead.
        const std::uint64_t rest = size_ > consumed_ ? size_ - consumed_ : 0;
        if (!decoder_ && rest >= buf_.size() && rest + kSlack < room)
            room = static_cast<std::size_t>(rest + kSlack);
        buf_.grow(room, end_);
    }
    const std::size_t before = end_;
    readMore();
    return end_ > before;
}

bool LineReader::nextLines(std::string_view& lines)
{
    for (;;) {
        const std::size_t last = findLastByte(readAhead(), '\n');
        if (last != std::string_view::npos) {
            lines = std::string_view(buf_.data() + begin_, last + 1);
            consumed_ += last + 1;
            begin_ += last + 1;
            return true;
        }
        if (!fill()) {
            if (begin_ == end_)
                return false;
            lines = readAhead();
            consumed_ += end_ - begin_;
            begin_ = end_;
            return true;
        }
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
            terminator_ = Terminator::None;
            consumed_ += end_ - begin_;
            begin_ = end_;
            ++returned_;
            return true;
        }
        const std::size_t scanFrom = begin_ + scanned;
        if (const auto* lf =
                static_cast<const char*>(std::memchr(buf_.data() + scanFrom, '\n', end_ - scanFrom))) {
            const std::size_t lfPos = static_cast<std::size_t>(lf - buf_.data());
            std::size_t lineEnd = lfPos;
            if (lineEnd > begin_ && buf_.data()[lineEnd - 1] == '\r')
                --lineEnd;
            noteTerminator(lineEnd != lfPos);
            line = std::string_view(buf_.data() + begin_, lineEnd - begin_);
            consumed_ += lfPos + 1 - begin_;
            begin_ = lfPos + 1;
            ++returned_;
            return true;
        }
        scanned = end_ - begin_;
    }
}

} // namespace lindquay
