#pragma once

#include "platform/FileDescriptor.h"
#include "textio/FileForm.h"
#include "textio/FileIdentity.h"
#include "textio/IoBuffer.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lindquay {

class EncodingCheck;
class Utf16Decoder;

// Reads a text file line by line through one large buffer. LF and CR LF end a line; a lone CR belongs to the
// line. The last line counts whether or not a terminator follows it; an empty file has no lines.
//
// The file's form is found when it is opened. A byte order mark is not part of the first line. A UTF-16 file
// gives its lines as UTF-8 (see Utf16Decoder). As the bytes go by they are checked against the file's
// encoding, so that valid() can say at the end whether they all were text in it.
class LineReader
{
public:
    // Opens path for reading and finds its form as choice says; the default reads the bytes as they stand,
    // with no byte order mark looked for. Throws FileError when it cannot be opened or is not a regular file
    // (a FIFO or a device is refused without waiting for a writer).
    explicit LineReader(const std::filesystem::path& path, const FormChoice& choice = FormChoice::rawBytes());
    ~LineReader();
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
            noteTerminator(lineEnd != lfPos);
            line = std::string_view(data + begin_, lineEnd - begin_);
            consumed_ += lfPos + 1 - begin_;
            begin_ = lfPos + 1;
            ++returned_;
            return true;
        }
        return nextAfterRefill(line);
    }

    // In place of next(), for callers that go through many lines at once: the whole lines the buffer holds
    // next, at least one, with their terminators (the last line of the file without one when it has none),
    // valid until the next call. False at the end of the file. terminator(), allEndedWith() and storedLine()
    // do not follow the lines taken this way.
    bool nextLines(std::string_view& lines);

    // How the line next() returned last was ended.
    Terminator terminator() const { return terminator_; }
    // Once next() has returned false: whether every line was ended with ending (none is left without).
    bool allEndedWith(LineEnding ending) const
    {
        if (returned_ == 0)
            return true;
        if (terminator_ == Terminator::None)
            return false;
        return ending == LineEnding::CrLf ? crlfLines_ == returned_ : crlfLines_ == 0;
    }

    // After keepStoredLines(): passes the first bytes of readAhead() as passLines() does and gives the bytes
    // the file holds for those lines, their line ends included; valid until the next call of next().
    std::string_view passStoredLines(std::size_t bytes, std::uint64_t lines, bool crlf);

    // For a UTF-16 file: keeps the file's own bytes of the lines as they are read, so that a line written
    // back unchanged goes out as it came in (storedLine()), without being encoded again. Call before the
    // first next(); nothing for a file stored as bytes, whose lines are their own bytes.
    void keepStoredLines();
    bool keepsStoredLines() const { return keepStored_; }
    // After keepStoredLines(): the bytes the file holds for the line next() returned last, its terminator
    // excluded; valid until the next call of next().
    std::string_view storedLine();

    const std::filesystem::path& path() const { return path_; }
    const FileForm& form() const { return form_; }
    // The bytes of lines (as given, terminators included) consumed so far; readAhead() follows on from there.
    std::uint64_t bytesConsumed() const { return consumed_; }
    // How far into the file's own bytes reading has got, and the file's size when it was opened: for
    // progress.
    std::uint64_t filePosition() const;
    std::uint64_t size() const { return size_; }
    // Once next() has returned false: whether every byte was text in the file's encoding.
    bool valid() const { return valid_; }
    // For a file stored as bytes: whether every byte read so far, those of the lines given included, is text
    // in the file's encoding (a character cut at the end of what was read aside).
    bool validSoFar() const;
    // Once next() has returned false: the byte an odd-sized UTF-16 file ends with, which is no part of its
    // text; empty otherwise.
    std::string_view trailing() const;
    // The file as it was when opened, to tell later whether it has changed since.
    const FileIdentity& identity() const { return identity_; }
    // The open file, for a caller that reads it in another order (readAt leaves the reader's position).
    const FileDescriptor& descriptor() const { return fd_; }
    // Before the first next(): the file offset from which the bytes still want checking against the
    // encoding, the earlier ones judged already (valid() says how); nullopt when nothing is left to check.
    std::optional<std::uint64_t> uncheckedFrom() const
    {
        if (!check_)
            return std::nullopt;
        return checkFrom_;
    }
    // The bytes already read past the last line returned (its terminator excluded), valid until the next
    // call.
    std::string_view readAhead() const { return std::string_view(buf_.data() + begin_, end_ - begin_); }
    // For a file stored as bytes: passes the first bytes of readAhead(), which are lines whole, each ended
    // with CR LF when crlf, else with LF alone, as if next() had returned each of them (see wholeLines()).
    void passLines(std::size_t bytes, std::uint64_t lines, bool crlf)
    {
        if (lines == 0)
            return;
        begin_ += bytes;
        consumed_ += bytes;
        returned_ += lines;
        crlfLines_ += crlf ? lines : 0;
        terminator_ = crlf ? Terminator::CrLf : Terminator::Lf;
    }

    // Closes the file and frees the buffer; lines returned before are no longer valid (form(), valid() and
    // trailing() still are).
    void close();

private:
    void noteTerminator(bool crlf)
    {
        terminator_ = crlf ? Terminator::CrLf : Terminator::Lf;
        crlfLines_ += crlf ? 1 : 0;
    }
    bool fill();
    bool nextAfterRefill(std::string_view& line);
    std::size_t readSome(char* out, std::size_t room);
    void readMore();
    // The stored bytes of the next line not yet passed, its terminator excluded; passes it.
    std::string_view passStoredLine();

    std::filesystem::path path_;
    FileDescriptor fd_;
    FileForm form_;
    std::unique_ptr<EncodingCheck> check_; // null when nothing is left to check, or for UTF-16
    std::uint64_t checkFrom_ = 0;          // file offset from which the check still wants the bytes
    std::unique_ptr<Utf16Decoder> decoder_;
    std::vector<char> raw_;        // UTF-16 bytes as read
    std::uint64_t fileOffset_ = 0; // bytes read from the file, the byte order mark included
    std::uint64_t produced_ = 0;   // bytes the decoder has made of them
    bool valid_ = true;
    bool judged_ = true; // the bytes are checked against the encoding (not so for plain bytes)
    // The stored bytes kept for storedLine(): stored_[storedBegin_, storedEnd_) starts with the first line
    // not yet passed; storedBase_ is the file offset of stored_[0].
    bool keepStored_ = false;
    std::vector<char> stored_;
    std::size_t storedBegin_ = 0;
    std::size_t storedEnd_ = 0;
    std::uint64_t storedBase_ = 0;
    std::uint64_t returned_ = 0;  // lines next() has returned
    std::uint64_t crlfLines_ = 0; // of them, those ended with CR LF
    Terminator terminator_ = Terminator::None;
    std::uint64_t passed_ = 0; // of them, those whose stored bytes have been passed
    IoBuffer buf_;
    std::size_t begin_ = 0; // first unconsumed byte
    std::size_t end_ = 0;   // one past the last valid byte
    bool eof_ = false;
    std::uint64_t consumed_ = 0;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
};

} // namespace lindquay
