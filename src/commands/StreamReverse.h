#pragma once

#include "platform/FileDescriptor.h"
#include "textio/FileForm.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lindquay {

class EncodingCheck;
class LineReader;
class TextCodec;
struct JobContext;

// Reads a file's lines from its end, in large blocks, without holding more than a block and the line at hand:
// the lines in [begin, end) of the open file, the last first. LF and CR LF end a line (a lone CR belongs to
// it), as LineReader reads them; only for a file stored as bytes, where a byte 0x0A is always LF.
class BackwardLines
{
public:
    struct Line
    {
        // The line without its terminator while it fits in the block; empty for a longer one, whose bytes
        // pieces() gives.
        std::string_view text;
        bool whole = true;
        std::uint64_t start = 0; // where the line starts in the file
        std::uint64_t size = 0;  // its bytes, the terminator excluded
        Terminator end = Terminator::None;
    };

    // path names the file in errors. block: the bytes read at a time (at least 2).
    BackwardLines(const FileDescriptor& fd, std::filesystem::path path, std::uint64_t begin,
                  std::uint64_t end, std::size_t block = kDefaultBlock);

    // The line before the one given last (at first the file's last line); false once the first line was
    // given.
    bool previous(Line& line);
    // The bytes of the line given last, from its start, in pieces of at most a block each.
    void pieces(const Line& line, const std::function<void(std::string_view)>& piece);
    // Every stretch of whole lines (their terminators included), each once, as the blocks are read, with
    // its place in the file; a line longer than a block comes in the pieces that pieces() gives, without its
    // terminator. For the check of the encoding.
    using Bytes =
        std::function<void(std::uint64_t at, std::string_view bytes, bool lineStarts, bool lineEnds)>;
    void onBytes(Bytes bytes) { bytes_ = std::move(bytes); }
    // The bytes passed so far, from the end.
    std::uint64_t bytesDone() const { return end_ - lineEnd_; }

    static constexpr std::size_t kDefaultBlock = std::size_t{1} << 20;

private:
    void load(std::uint64_t to);
    void readInto(char* out, std::uint64_t at, std::size_t size);
    std::uint64_t findLineStart(std::uint64_t before);

    const FileDescriptor& fd_;
    std::filesystem::path path_;
    std::uint64_t begin_;
    std::uint64_t end_;
    std::size_t block_;
    std::vector<char> buf_;  // the file's bytes [winStart_, winEnd_)
    std::vector<char> scan_; // a block read while looking for a long line's start
    std::uint64_t winStart_ = 0;
    std::uint64_t winEnd_ = 0;
    std::uint64_t lineEnd_; // where the lines not yet given end (terminators included)
    Bytes bytes_;
};

// Whether the bytes of whole lines of a file stored as bytes, read in any order, are all text in its
// encoding, as LineReader would judge them read in order: stretches of whole lines are judged one by one, as
// no character spans a line end; a long line comes in pieces. Starts from what the reader's detection found.
class WholeLinesCheck
{
public:
    WholeLinesCheck(const LineReader& reader, const TextCodec& codec);
    ~WholeLinesCheck();
    WholeLinesCheck(const WholeLinesCheck&) = delete;
    WholeLinesCheck& operator=(const WholeLinesCheck&) = delete;
    // BackwardLines::Bytes.
    void bytes(std::uint64_t at, std::string_view bytes, bool lineStarts, bool lineEnds);
    bool valid() const { return valid_; }

private:
    bool judge(std::string_view bytes) const;

    const TextCodec& codec_;
    bool valid_;
    std::optional<std::uint64_t> from_;
    std::unique_ptr<EncodingCheck> piecewise_;
};

// Sort lines' 倒序排列 for one listed file, its reader open and not yet read: the file is read from its end
// and its lines written in that order, without the line table. False for a file it leaves to the table (one
// in UTF-16, whose units a backward read would have to decode).
bool reverseFileStreamed(JobContext& context, std::size_t index, LineReader& reader,
                         std::size_t block = BackwardLines::kDefaultBlock);

} // namespace lindquay
