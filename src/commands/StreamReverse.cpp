/*
 * Puts the lines of a byte-stored file in reverse order, reading it backward through a window of
 * at most one block, and either previews the result or rewrites the file. Lines are handed out
 * from the window, which moves toward the start as they run out; a line too long for it is located
 * first and then read forward in pieces. The same reads feed the encoding check, so the file needs
 * no second pass for it. A long line must therefore go through pieces(), or its bytes are never
 * judged. The reader has to stay open until the last line is out.
 */
#include "commands/StreamReverse.h"

#include "commands/JobContext.h"
#include "commands/PlacePreview.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/ByteSearch.h"
#include "textio/EncodingCheck.h"
#include "textio/FileError.h"
#include "textio/FileIdentity.h"
#include "textio/LineReader.h"
#include "textio/LineWriter.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace lindquay {

// An end below begin becomes an empty range. The window starts empty at end_, so the first
// previous() loads it. A block holds at least 2 bytes so that a CR LF fits in one window.
BackwardLines::BackwardLines(const FileDescriptor& fd, std::filesystem::path path, std::uint64_t begin,
                             std::uint64_t end, std::size_t block)
    : fd_(fd), path_(std::move(path)), begin_(begin), end_(std::max(begin, end)),
      block_(std::max<std::size_t>(block, 2)), winStart_(end_), winEnd_(end_), lineEnd_(end_)
{
    buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block_, end_ - begin_)));
}

// One read may return fewer bytes than asked for, so it repeats until size bytes are in; callers
// rely on a full buffer.
void BackwardLines::readInto(char* out, std::uint64_t at, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::error_code ec;
        const std::size_t n = platform::readAt(fd_, at + done, out + done, size - done, ec);
        if (ec)
            FileError::fromErrorCode("读取文件", path_, ec);
        // Shorter than when it was opened: someone else is changing it.
        if (n == 0)
            throw FileError("读取文件", path_, kChangedDuringJob);
        done += n;
    }
}

void BackwardLines::load(std::uint64_t to)
{
    winEnd_ = to;
    winStart_ = to - std::min<std::uint64_t>(block_, to - begin_);
    const auto size = static_cast<std::size_t>(winEnd_ - winStart_);
    readInto(buf_.data(), winStart_, size);
    if (!bytes_)
        return;
    // Only the whole lines: the one the window starts inside of comes with the next window.
    const std::string_view window(buf_.data(), size);
    // With the window "ef\ng" starting at offset 5, only "g" at 8 is passed on. A line that
    // happens to begin right at winStart_ is skipped too, since the byte before it is not in view;
    // previous() then reloads for it or treats it as long, so it is still judged once.
    std::size_t from = 0;
    if (winStart_ > begin_) {
        const std::size_t lf = window.find('\n');
        if (lf == std::string_view::npos)
            return;
        from = lf + 1;
    }
    if (from < size)
        bytes_(winStart_ + from, window.substr(from), true, true);
}

// The caller passes the window's start, as the window itself is known to hold no earlier LF. Reads
// go to scan_, which leaves the window intact.
std::uint64_t BackwardLines::findLineStart(std::uint64_t before)
{
    scan_.resize(block_);
    for (std::uint64_t p = before; p > begin_;) {
        const std::uint64_t from = p - std::min<std::uint64_t>(block_, p - begin_);
        const auto size = static_cast<std::size_t>(p - from);
        readInto(scan_.data(), from, size);
        const std::size_t lf = findLastByte(std::string_view(scan_.data(), size), '\n');
        if (lf != std::string_view::npos)
            return from + lf + 1;
        p = from;
    }
    return begin_;
}

// Example with block 4 and "ab\ncdef\ng" (9 bytes): the window [5,9) gives "g" at 8. For the line
// ending at 8 it reloads as [4,8), finds no LF in "def", and findLineStart(4) returns 3, so "cdef"
// is reported as not whole. The window [0,3) then gives "ab".
bool BackwardLines::previous(Line& line)
{
    if (lineEnd_ <= begin_)
        return false;
    const std::uint64_t e = lineEnd_;
    // The window holds the line's last two bytes (its terminator) at least.
    if (winStart_ > begin_ && e < winStart_ + 2)
        load(e);
    // Runs at most twice: after load(e) the window ends at e, so the reloading branch cannot be
    // taken again.
    for (;;) {
        const auto byteAt = [this](std::uint64_t at) {
            return buf_[static_cast<std::size_t>(at - winStart_)];
        };
        std::uint64_t contentEnd = e;
        Terminator end = Terminator::None;
        if (byteAt(e - 1) == '\n') {
            end = Terminator::Lf;
            --contentEnd;
            if (contentEnd > begin_ && byteAt(contentEnd - 1) == '\r') {
                end = Terminator::CrLf;
                --contentEnd;
            }
        }
        // The line's own terminator is left out, so the last LF found here is the one that ends
        // the line before.
        const std::string_view before(buf_.data(), static_cast<std::size_t>(contentEnd - winStart_));
        const std::size_t lf = findLastByte(before, '\n');
        std::uint64_t start = 0;
        bool whole = true;
        if (lf != std::string_view::npos) {
            start = winStart_ + lf + 1;
        } else if (winStart_ == begin_) {
            start = begin_;
        } else if (e < winEnd_) {
            // The line starts before the window, which holds later lines too: a window that ends with it.
            load(e);
            continue;
        } else {
            // Longer than the window.
            start = findLineStart(winStart_);
            whole = false;
        }
        line.start = start;
        line.size = contentEnd - start;
        line.end = end;
        line.whole = whole;
        // The text points into buf_ and holds only until a later previous() loads another window.
        line.text = whole ? before.substr(static_cast<std::size_t>(start - winStart_)) : std::string_view();
        lineEnd_ = start;
        return true;
    }
}

void BackwardLines::pieces(const Line& line, const std::function<void(std::string_view)>& piece)
{
    if (line.whole) {
        piece(line.text);
        return;
    }
    scan_.resize(block_);
    const std::uint64_t stop = line.start + line.size;
    for (std::uint64_t at = line.start; at < stop;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_, stop - at));
        readInto(scan_.data(), at, n);
        const std::string_view bytes(scan_.data(), n);
        if (bytes_)
            bytes_(at, bytes, at == line.start, at + n == stop);
        piece(bytes);
        at += n;
    }
}

WholeLinesCheck::WholeLinesCheck(const LineReader& reader, const TextCodec& codec)
    : codec_(codec), valid_(reader.valid()), from_(reader.uncheckedFrom())
{
}

// Defined here, where EncodingCheck is a complete type, as the unique_ptr needs to delete it.
WholeLinesCheck::~WholeLinesCheck() = default;

void WholeLinesCheck::bytes(std::uint64_t at, std::string_view bytes, bool lineStarts, bool lineEnds)
{
    if (!valid_ || !from_)
        return;
    // A stretch that ends at or before from_ needs no check. One that crosses it is judged from
    // its own start, which is a line start and so never inside a character.
    if (lineStarts && lineEnds) {
        if (at + bytes.size() > *from_)
            valid_ = codec_.isUtf8() ? checkUtf8(bytes) : judge(bytes);
        return;
    }
    // A long line in pieces, judged whole.
    if (lineStarts)
        piecewise_ = EncodingCheck::forCodec(codec_);
    piecewise_->feed(bytes);
    if (lineEnds) {
        valid_ = piecewise_->finish();
        piecewise_.reset();
    }
}

bool WholeLinesCheck::judge(std::string_view bytes) const
{
    const auto check = EncodingCheck::forCodec(codec_);
    check->feed(bytes);
    return check->finish();
}

bool reverseFileStreamed(JobContext& context, std::size_t index, LineReader& reader, std::size_t block)
{
    const FileForm& form = reader.form();
    if (form.storage != Storage::Bytes)
        return false;
    const std::string& path = context.files[index];
    const FileIdentity readFile = reader.identity();
    const std::uint64_t size = reader.size();
    // Starting after the byte order mark keeps it out of the first line, which would otherwise
    // carry it to the end.
    const std::uint64_t begin = form.bom.size();
    context.reportForm(index, form);
    context.reportFile(index, 0, 0, size, false);

    BackwardLines lines(reader.descriptor(), reader.path(), begin, size, block);
    WholeLinesCheck check(reader, context.codecFor(form));
    lines.onBytes([&check](std::uint64_t at, std::string_view bytes, bool starts, bool ends) {
        check.bytes(at, bytes, starts, ends);
    });

    const Terminator fileEnd = form.lineEnding == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
    // Under "与原文件一致" each line keeps its own line end. The old last line gets the file's once a line
    // follows it; when it had none, the new last line goes without, unless it is empty (and would be no
    // line).
    std::optional<bool> lastEnded;
    // Must be called once per line, from the old last line on, because the first call settles
    // lastEnded. "a\nb" becomes "b\na", while "\nb" becomes "b\n\n": the empty line keeps its LF.
    const auto endOf = [&](const BackwardLines::Line& line) {
        if (!lastEnded)
            lastEnded = line.end != Terminator::None;
        if (!form.keepEnds)
            return fileEnd;
        if (line.start == begin && !*lastEnded && line.size != 0)
            return Terminator::None;
        return line.end == Terminator::None ? fileEnd : line.end;
    };
    std::uint64_t count = 0;
    std::uint64_t reported = 0;
    const auto passed = [&] {
        context.throwIfCancelled();
        // Progress goes out every 32768 lines, as the bytes added since the last report.
        if ((++count & 0x7FFF) == 0) {
            const std::uint64_t now = lines.bytesDone();
            context.reportFile(index, now - reported, now, size, false);
            reported = now;
        }
    };
    const auto finished = [&] {
        // Adds what is still unreported, including the byte order mark, which bytesDone() does not
        // count. It runs after the last line, when the check has seen the whole file.
        context.reportFile(index, size - std::min(size, reported), size, size, true);
        context.noteValidity(index, reader.path(), form, check.valid());
    };

    BackwardLines::Line line;
    if (context.previewing()) {
        context.reportStatus("预览文件“" + path + "”");
        FileChanges changes(*context.preview, index, path, form, form, readFile);
        PlacePreview places(changes, platform::pathOf(path), context.formChoice());
        std::string whole;
        while (lines.previous(line)) {
            const Terminator end = endOf(line);
            std::string_view now = line.text;
            if (!line.whole) {
                // The preview takes a line as one text, so a long one is joined in memory here;
                // the rewrite below passes it on in pieces.
                whole.clear();
                lines.pieces(line, [&whole](std::string_view piece) { whole.append(piece); });
                now = whole;
            }
            places.line(now, end);
            passed();
        }
        places.finish();
        finished();
        context.fileDone(context.lineFigures(index, path, form, count, count, !changes.anyChange()));
        changes.finish();
        return true;
    }

    context.reportStatus("重写文件“" + path + "”");
    // The byte order mark stays at the start; the new content replaces the file only once complete.
    SafeRewrite rewrite(context.rewriteTarget(index, path, readFile), context.work(), form);
    LineWriter& out = rewrite.out();
    while (lines.previous(line)) {
        const Terminator end = endOf(line);
        if (line.whole) {
            out.writeLine(line.text, end);
        } else {
            lines.pieces(line, [&](std::string_view piece) {
                // One line can span many blocks, so a cancel is looked for at each piece and not
                // just after the line.
                context.throwIfCancelled();
                out.writeRaw(piece);
            });
            out.writeRaw(LineWriter::terminatorBytes(end));
        }
        passed();
    }
    // Every line is out: the file is let go before it is replaced, which Windows refuses while it is open.
    reader.close();
    // A file whose lines read the same both ways is left as it was.
    const bool unchanged = rewrite.matches(platform::pathOf(path));
    // When the result goes to another place, it is committed even if it equals the source, as the
    // output is still wanted there.
    if (!unchanged || context.writesElsewhere(index))
        rewrite.commit();
    finished();
    context.fileDone(context.lineFigures(index, path, form, count, count, unchanged));
    return true;
}

} // namespace lindquay
