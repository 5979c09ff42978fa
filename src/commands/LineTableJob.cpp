#include "commands/LineTableJob.h"

#include "commands/JobRunner.h"

#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "linedb/LineDatabase.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/FileIdentity.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lindquay {

namespace {

// A byte order read can come from a table loaded in sorted runs, which holds one copy of the lines on disk
// (and a run's worth of the engine's temporary files). A table in file order sorts its ranges in memory up to
// LineDatabase::Options::sortMemoryKiB, faster than the runs load and with no more on disk; beyond that its
// ranges' sorted copies would take the disk to more than twice the file, so a larger file is loaded in runs.
// The table takes up to some 1.5 times the file's bytes (short lines cost the most).
constexpr std::uint64_t kRunsFromBytes =
    std::uint64_t(linedb::LineDatabase::Options{}.sortMemoryKiB) * 1024 * 2 / 3;

std::optional<linedb::RowLayout> layoutForTests;

linedb::RowLayout layoutFor(const linedb::TableRead& read, std::uint64_t size)
{
    if (!read.inByteOrder())
        return linedb::RowLayout::FileOrder;
    if (layoutForTests)
        return *layoutForTests;
    return size > kRunsFromBytes ? linedb::RowLayout::SortedRuns : linedb::RowLayout::FileOrder;
}

// Under "与原文件一致" the lines Sort lines and Remove duplicates give keep their own line ends: which lines
// ended in CR LF is kept beside the table, a bit a line, and found again by the line's number, which the
// table's read tells. Only a file that holds both line ends needs the numbers; the others give every line
// the file's first line end, as they always did.
class OwnEnds
{
public:
    OwnEnds(bool wanted, Terminator fileEnd) : wanted_(wanted), fileEnd_(fileEnd) {}

    void note(Terminator end)
    {
        if (!wanted_)
            return;
        const std::uint64_t n = lines_++;
        if (n / 64 >= crlf_.size())
            crlf_.push_back(0);
        if (end == Terminator::CrLf) {
            crlf_[n / 64] |= std::uint64_t{1} << (n % 64);
            sawCrlf_ = true;
        } else if (end == Terminator::Lf) {
            sawLf_ = true;
        }
    }
    bool used() const { return wanted_ && sawCrlf_ && sawLf_; }
    // The line end of the file's line at number (1 for the first). The last line, when it had none, is given
    // the file's first line end: only the output's last line goes without one.
    Terminator of(std::int64_t number) const
    {
        const auto n = static_cast<std::uint64_t>(number - 1);
        if (n / 64 >= crlf_.size())
            return fileEnd_;
        if ((crlf_[n / 64] >> (n % 64) & 1) != 0)
            return Terminator::CrLf;
        return n + 1 < lines_ || lastEnded_ ? Terminator::Lf : fileEnd_;
    }
    void setLastEnd(Terminator end) { lastEnded_ = end != Terminator::None; }

private:
    const bool wanted_;
    const Terminator fileEnd_;
    std::vector<std::uint64_t> crlf_;
    std::uint64_t lines_ = 0;
    bool sawCrlf_ = false;
    bool sawLf_ = false;
    bool lastEnded_ = true;
};

// In a preview: the lines the table gives back, set beside the file's own read again from the start, told as
// changes. Remove duplicates in file order keeps a subsequence of the lines; otherwise the lines are paired
// by their place. Each line comes with the line end the job would write after it.
class TablePreview
{
public:
    TablePreview(FileChanges& changes, const std::string& path, const JobContext& context, bool subsequence,
                 bool endLast)
        : changes_(changes), again_(platform::pathOf(path), context.formChoice()), subsequence_(subsequence),
          endLast_(endLast)
    {
    }
    void line(std::string_view line, Terminator end)
    {
        if (endLast_) {
            tell(line, end);
            return;
        }
        // The last line keeps the file's absence of a line end, so each waits for the next.
        if (pending_)
            tell(*pending_, pendingEnd_);
        pending_ = std::string(line);
        pendingEnd_ = end;
    }
    void piece(std::string_view piece, bool lineEnds, Terminator end)
    {
        if (!lineEnds) {
            long_.append(piece);
            return;
        }
        line(long_, end);
        long_.clear();
    }
    void finish()
    {
        if (pending_)
            tell(*pending_, pending_->empty() ? pendingEnd_ : Terminator::None);
        pending_.reset();
        std::string_view old;
        while (again_.next(old))
            changes_.removed(old, again_.terminator());
    }

private:
    void tell(std::string_view now, Terminator end)
    {
        std::string_view old;
        for (;;) {
            if (!again_.next(old)) {
                changes_.added(now, end);
                return;
            }
            if (!subsequence_ || old == now)
                break;
            changes_.removed(old, again_.terminator());
        }
        if (old == now && again_.terminator() == end)
            changes_.kept(old, end);
        else
            changes_.changed(old, again_.terminator(), now, end);
    }

    FileChanges& changes_;
    LineReader again_;
    const bool subsequence_;
    const bool endLast_;
    std::optional<std::string> pending_;
    Terminator pendingEnd_ = Terminator::Lf;
    std::string long_;
};

Terminator fileEndOf(const LineReader& reader)
{
    return reader.form().lineEnding == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
}

void previewFile(JobContext& context, linedb::LineDatabase& database, const linedb::TableRead& read,
                 std::size_t index, LineReader& reader, FileProgress& progress, bool endLast,
                 const OwnEnds& ends)
{
    const std::string& path = context.files[index];
    FileChanges changes(*context.preview, index, path, reader.form(), reader.form(), reader.identity());
    const bool inFileOrder = read.kind == linedb::TableRead::Kind::Distinct && read.keepOrder;
    TablePreview table(changes, path, context, inFileOrder, endLast);
    linedb::TableRead fileRead = read;
    fileRead.encoding = reader.form().codec;
    const std::uint64_t loaded = progress.lines();
    std::uint64_t written = 0;
    const auto wroteLine = [&] {
        if (written == 0 || (written & 0x7FFF) == 0)
            context.reportPhase(index, JobPhase::Writing, written, loaded);
        ++written;
    };
    Terminator end = fileEndOf(reader);
    linedb::LineNumberSink numbers;
    if (ends.used())
        numbers = [&](std::int64_t number) { end = ends.of(number); };
    context.reportPhase(index, JobPhase::Sorting, 0, 0);
    database.writeLines(
        fileRead,
        [&](std::string_view line) {
            context.throwIfCancelled();
            table.line(line, end);
            wroteLine();
        },
        [&](std::string_view piece, bool lineEnds) {
            context.throwIfCancelled();
            table.piece(piece, lineEnds, end);
            if (lineEnds)
                wroteLine();
        },
        numbers);
    table.finish();
    context.reportPhase(index, JobPhase::Writing, written, loaded);
    progress.done();
    context.fileDone(
        context.lineFigures(index, path, reader.form(), progress.lines(), written, !changes.anyChange()));
    changes.finish();
}

void walkFiles(JobContext& context, linedb::LineDatabase& database, const linedb::TableRead& read,
               const FileElsewhere& elsewhere)
{
    for (std::size_t index = 0; index < context.files.size(); ++index) {
        const std::string& path = context.files[index];
        database.clearTable();
        context.reportStatus("加载文件“" + path + "”");
        LineReader reader(platform::pathOf(path), context.formChoice());
        const FileIdentity readFile = reader.identity();
        context.reportPhase(index, JobPhase::Reading, 0, reader.size());
        if (context.leavesAlone(index, reader))
            continue;
        if (elsewhere && elsewhere(index, reader))
            continue;
        FileProgress progress(context, index, reader);
        const Terminator fileEnd = fileEndOf(reader);
        OwnEnds ends(reader.form().keepEnds && (read.kind == linedb::TableRead::Kind::Sorted ||
                                                read.kind == linedb::TableRead::Kind::Distinct),
                     fileEnd);
        const TextCodec& codec = context.codecFor(reader.form());
        const linedb::PrefixBytes prefixBytes = [&codec](std::string_view s, std::size_t n) {
            return codec.prefixBytes(s, n);
        };
        const linedb::RowLayout layout = layoutFor(read, readFile.size);
        database.loadLines(
            [&](std::string_view& line) {
                if (!reader.next(line))
                    return false;
                progress.line();
                ends.note(reader.terminator());
                return true;
            },
            prefixBytes, layout);
        reader.close();
        ends.setLastEnd(reader.terminator());
        // A table in sorted runs keeps no line numbers: a file with both line ends is loaded again in file
        // order.
        if (ends.used() && layout == linedb::RowLayout::SortedRuns) {
            database.clearTable();
            LineReader again(platform::pathOf(path), context.formChoice());
            if (!(again.identity() == readFile))
                throw FileError("读取文件", platform::pathOf(path), kChangedDuringJob);
            database.loadLines(
                [&](std::string_view& line) {
                    context.throwIfCancelled();
                    return again.next(line);
                },
                prefixBytes, linedb::RowLayout::FileOrder);
        }
        // Under "与原文件一致" a file whose last line had no line end gets none after its new last line.
        const bool endLast = !reader.form().keepEnds || reader.terminator() != Terminator::None;
        if (context.previewing()) {
            context.reportStatus("预览文件“" + path + "”");
            previewFile(context, database, read, index, reader, progress, endLast, ends);
            database.clearTable();
            continue;
        }

        context.reportStatus("重写文件“" + path + "”");
        // The file is replaced only once its new content is complete: a failure or a kill before that
        // leaves its old content whole. It keeps its form: the byte order mark stays at the start,
        // whichever line comes first now.
        SafeRewrite rewrite(context.rewriteTarget(index, path, readFile), context.work(), reader.form());
        LineWriter& out = rewrite.out();
        // The sort keys and the case folding read the lines in the file's encoding.
        linedb::TableRead fileRead = read;
        fileRead.encoding = reader.form().codec;
        // A typed separator is looked for in the file's encoding.
        if (fileRead.field.separator == FieldChoice::Separator::Text && !codec.isUtf8())
            fileRead.field.text = codec.fromUtf8(read.field.text);
        std::uint64_t written = 0;
        // The engine sorts before the first line comes out; from then on the lines written measure the step.
        const std::uint64_t loaded = progress.lines();
        context.reportPhase(index, JobPhase::Sorting, 0, 0);
        const auto wroteLine = [&] {
            if (written == 0 || (written & 0x7FFF) == 0)
                context.reportPhase(index, JobPhase::Writing, written, loaded);
            ++written;
        };
        // The line end of the line given next: the file's first, or the line's own.
        Terminator end = fileEnd;
        linedb::LineNumberSink numbers;
        if (ends.used())
            numbers = [&](std::int64_t number) { end = ends.of(number); };
        // Without a line end after the last line, each line's end is written only once another follows.
        bool endOwed = false;
        Terminator owed = fileEnd;
        // An empty last line without its line end would be no line at all.
        bool lastEmpty = false;
        database.writeLines(
            fileRead,
            [&](std::string_view line) {
                context.throwIfCancelled();
                if (endLast) {
                    out.writeLine(line, end);
                } else {
                    if (endOwed)
                        out.writeRaw(LineWriter::terminatorBytes(owed));
                    out.writeRaw(line);
                    endOwed = true;
                    owed = end;
                    lastEmpty = line.empty();
                }
                wroteLine();
            },
            // A very long line comes in pieces rather than whole.
            [&](std::string_view piece, bool lineEnds) {
                context.throwIfCancelled();
                if (endLast) {
                    out.writeRaw(lineEnds ? LineWriter::terminatorBytes(end) : piece);
                } else if (lineEnds) {
                    endOwed = true;
                    owed = end;
                } else {
                    if (endOwed)
                        out.writeRaw(LineWriter::terminatorBytes(owed));
                    endOwed = false;
                    lastEmpty = false;
                    out.writeRaw(piece);
                }
                if (lineEnds)
                    wroteLine();
            },
            numbers);
        if (endOwed && lastEmpty)
            out.writeRaw(LineWriter::terminatorBytes(owed));
        context.reportPhase(index, JobPhase::Writing, written, loaded);
        out.writeTrailing(reader.trailing());
        // Lines in the order they were already in (or no repeat removed) leave the file as it was.
        const bool unchanged = written == progress.lines() && rewrite.matches(platform::pathOf(path));
        if (!unchanged || context.writesElsewhere(index))
            rewrite.commit();
        progress.done();
        context.fileDone(
            context.lineFigures(index, path, reader.form(), progress.lines(), written, unchanged));
        database.clearTable();
    }
}

void walk(JobContext& context, BranchUi& ui, const linedb::TableRead& read, const std::string& finalStatus,
          const FileElsewhere& elsewhere)
{
    checkListedFiles(context);
    ui.setBusy(true);

    linedb::LineDatabase database;
    database.open(context.dataDir);
    database.setInterrupt([&context] { return context.cancelRequested(); });
    try {
        walkFiles(context, database, read, elsewhere);
    } catch (...) {
        // A cancelled or failed job does not leave the file's lines in the table until the next one.
        database.discard();
        throw;
    }
    database.close();
    context.reportStatus(finalStatus);
}

} // namespace

void setTableLayoutForTests(std::optional<linedb::RowLayout> layout)
{
    layoutForTests = layout;
}

void runThroughLineTable(JobContext& context, BranchUi& ui, const linedb::TableRead& read,
                         const std::string& finalStatus, const FileElsewhere& elsewhere)
{
    try {
        walk(context, ui, read, finalStatus, elsewhere);
    } catch (const linedb::DatabaseError& e) {
        throw FileError(e.operation(), e.path(), e.reason());
    } catch (const linedb::Interrupted&) {
        throw JobCancelled();
    }
}

} // namespace lindquay
