/*
 * Turns the changes a command reports line by line into diff hunks and per-file summaries.
 * FileChanges numbers the lines of both sides, holds context back in recent_ and added lines in
 * addedRun_, and passes them to the receiver its sink made. finish() must come last: it sends what
 * is still held and hands summary and receiver to the sink. PreviewCollector is such a sink; it
 * converts text to UTF-8 and keeps the files in list order under a mutex, since several threads
 * may report at once.
 */
#include "job/Preview.h"

#include "job/JobReport.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <utility>

namespace lindquay {

PreviewTally tallyPreviews(const std::vector<FilePreview>& files)
{
    PreviewTally tally;
    for (const FilePreview& f : files) {
        switch (f.outcome) {
        case FilePreview::Outcome::Changed:
            ++tally.changed;
            break;
        case FilePreview::Outcome::Unchanged:
            ++tally.unchanged;
            break;
        case FilePreview::Outcome::Skipped:
            ++tally.skipped;
            break;
        case FilePreview::Outcome::Creates:
            // Counts the new files, not the listed one: an entry with 4 creates adds 4 here and
            // nothing to the other outcomes.
            tally.created += f.creates.size();
            break;
        }
        tally.removed += f.removed;
        tally.added += f.added;
        tally.altered += f.changed;
    }
    return tally;
}

namespace {

Terminator terminatorFor(LineEnding ending)
{
    return ending == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
}

} // namespace

// The sink is held by reference, so it must outlive this object. receiver_ may be null, which the
// methods check before using it.
FileChanges::FileChanges(PreviewSink& sink, std::size_t index, const std::string& path,
                         const FileForm& before, const FileForm& after, const platform::FileId& identity)
    : sink_(sink), index_(index), path_(path), formBefore_(before.describe()),
      formAfter_(after.describeWritten()), bomBefore_(before.bom), bomAfter_(after.bom), identity_(identity),
      receiver_(sink.receiverFor(index, path, before, after)), firstLines_(sink.firstLines()),
      writtenEnd_(terminatorFor(after.lineEnding))
{
}

FileChanges::~FileChanges() = default;

// Rotating instead of erasing leaves the dropped strings behind count_ for push() to reuse. With 7
// held and n 3, items 4 to 6 move to 0 to 2. n must not exceed count_, or the unsigned subtraction
// wraps.
void FileChanges::HeldLines::keepLast(std::size_t n)
{
    const auto first = items_.begin();
    std::rotate(first, first + static_cast<std::ptrdiff_t>(count_ - n),
                first + static_cast<std::ptrdiff_t>(count_));
    count_ = n;
}

void FileChanges::noteFirst(std::vector<std::string>& side, std::string_view line)
{
    if (side.size() < firstLines_)
        side.emplace_back(line);
}

void FileChanges::keptLine(std::string_view line, Terminator end)
{
    // A kept line ends the run of changes. Its added lines go out before oldNumber_ moves on,
    // because flushAdded() gives that number as the count of old lines ahead of them.
    if (!addedRun_.empty() && receiver_ && !receiver_->full())
        flushAdded();
    ++oldNumber_;
    ++newNumber_;
    if (firstLines_ != 0) {
        noteFirst(firstBefore_, line);
        noteFirst(firstAfter_, line);
    }
    if (!receiver_ || receiver_->full())
        return;
    if (!inHunk_) {
        // The last kContext kept lines, as a ring: the context of a hunk that may begin.
        if (recent_.size() < kContext) {
            recent_.push(line, end, oldNumber_, newNumber_);
            return;
        }
        HeldLines::set(recent_[recentStart_], line, end, oldNumber_, newNumber_);
        recentStart_ = (recentStart_ + 1) % kContext;
        return;
    }
    recent_.push(line, end, oldNumber_, newNumber_);
    // Six kept lines leave the hunk open, as a next change would need all of them as context. The
    // seventh closes it: the first three go out, the fourth is dropped and the last three wait for
    // the next hunk.
    if (recent_.size() > 2 * kContext) {
        // Far enough from the last change that a next one gets a hunk of its own.
        for (std::size_t i = 0; i < kContext; ++i) {
            const Held& held = recent_[i];
            receiver_->line(DiffLine::Kind::Context, held.oldNumber, held.newNumber, held.text, held.end,
                            held.oldNumber == 1);
        }
        receiver_->hunkEnd();
        inHunk_ = false;
        recent_.keepLast(kContext);
        recentStart_ = 0;
    }
}

// Sends the held kept lines ahead of a change: from recentStart_ round the ring when a hunk
// begins, in plain order inside one. Later calls in the same run find recent_ empty and send
// nothing.
void FileChanges::openChange()
{
    if (!inHunk_) {
        for (std::size_t i = 0; i < recent_.size(); ++i) {
            const Held& held = recent_[(recentStart_ + i) % recent_.size()];
            receiver_->line(DiffLine::Kind::Context, held.oldNumber, held.newNumber, held.text, held.end,
                            held.oldNumber == 1);
        }
        inHunk_ = true;
    } else {
        for (std::size_t i = 0; i < recent_.size(); ++i) {
            const Held& held = recent_[i];
            receiver_->line(DiffLine::Kind::Context, held.oldNumber, held.newNumber, held.text, held.end,
                            held.oldNumber == 1);
        }
    }
    recent_.clear();
    recentStart_ = 0;
}

void FileChanges::flushAdded()
{
    for (std::size_t i = 0; i < addedRun_.size(); ++i) {
        const Held& held = addedRun_[i];
        receiver_->line(DiffLine::Kind::Added, oldNumber_, held.newNumber, held.text, held.end,
                        held.newNumber == 1);
    }
    addedRun_.clear();
}

void FileChanges::removeLine(std::string_view line, Terminator end)
{
    ++oldNumber_;
    if (firstLines_ != 0)
        noteFirst(firstBefore_, line);
    if (!receiver_ || receiver_->full())
        return;
    openChange();
    // The added lines of this run come after it in the diff.
    receiver_->line(DiffLine::Kind::Removed, oldNumber_, newNumber_ - addedRun_.size(), line, end,
                    oldNumber_ == 1);
}

void FileChanges::addLine(std::string_view line, Terminator end)
{
    ++newNumber_;
    if (firstLines_ != 0)
        noteFirst(firstAfter_, line);
    if (!receiver_ || receiver_->full())
        return;
    openChange();
    // The old number stays 0 here because flushAdded() passes oldNumber_ instead, which further
    // removals in this run still raise.
    addedRun_.push(line, end, 0, newNumber_);
}

void FileChanges::removed(std::string_view line, Terminator end)
{
    ++removed_;
    removeLine(line, end);
}

void FileChanges::added(std::string_view line, Terminator end)
{
    ++added_;
    addLine(line, end);
}

void FileChanges::changed(std::string_view before, Terminator end, std::string_view after,
                          Terminator afterEnd)
{
    ++changed_;
    removeLine(before, end);
    addLine(after, afterEnd);
}

void FileChanges::rewritten(std::string_view line, Terminator end)
{
    // Terminator::None equals neither value writtenEnd_ can have, so a line without an end counts
    // as changed.
    if (end == writtenEnd_)
        kept(line, end);
    else
        changed(line, end, line, writtenEnd_);
}

void FileChanges::finish(FilePreview summary)
{
    // The first call moves the receiver and the first lines away, so a second must do nothing.
    if (finished_)
        return;
    finished_ = true;
    if (receiver_ && !receiver_->full()) {
        if (!addedRun_.empty())
            flushAdded();
        if (inHunk_) {
            // Up to six kept lines may be waiting, but only the first three belong to this hunk.
            const std::size_t after = std::min(recent_.size(), kContext);
            for (std::size_t i = 0; i < after; ++i) {
                const Held& held = recent_[i];
                receiver_->line(DiffLine::Kind::Context, held.oldNumber, held.newNumber, held.text, held.end,
                                held.oldNumber == 1);
            }
            receiver_->lastHunk(oldNumber_, newNumber_);
            receiver_->hunkEnd();
            inHunk_ = false;
        }
    }
    summary.index = index_;
    summary.path = path_;
    summary.removed = removed_;
    summary.added = added_;
    summary.changed = changed_;
    // Only Unchanged is raised to Changed; an outcome of Skipped or Creates given by the caller
    // stands.
    if (summary.outcome == FilePreview::Outcome::Unchanged && anyChange())
        summary.outcome = FilePreview::Outcome::Changed;
    if (summary.outcome == FilePreview::Outcome::Unchanged && summary.note.empty())
        summary.note = kUnchangedNote;
    summary.formBefore = formBefore_;
    summary.formAfter = formAfter_;
    summary.identity = identity_;
    summary.firstBefore = std::move(firstBefore_);
    summary.firstAfter = std::move(firstAfter_);
    sink_.fileDone(std::move(summary), std::move(receiver_));
}

namespace {

// What the window keeps of one file's diff: its lines in UTF-8 up to a bound of changed lines.
class CollectingReceiver : public DiffReceiver
{
public:
    CollectingReceiver(std::size_t bound, const FileForm& before, const FileForm& after)
        : bound_(bound), before_(before.codec), after_(after.codec == before.codec ? "" : after.codec)
    {
    }

    void line(DiffLine::Kind kind, std::uint64_t oldNumber, std::uint64_t newNumber, std::string_view text,
              Terminator, bool) override
    {
        if (kind != DiffLine::Kind::Context)
            ++changes;
        const TextCodec& codec = kind == DiffLine::Kind::Added ? afterCodec() : before_;
        lines.push_back({kind, kind == DiffLine::Kind::Added ? 0 : oldNumber,
                         kind == DiffLine::Kind::Removed ? 0 : newNumber, codec.toUtf8(text)});
    }
    // Hunk boundaries are not stored; a jump in the line numbers is what separates two hunks in
    // lines.
    void hunkEnd() override {}
    bool full() const override { return changes >= bound_; }

    const TextCodec& afterCodec() const { return after_ ? *after_ : before_; }
    const TextCodec& beforeCodec() const { return before_; }

    std::vector<DiffLine> lines;
    std::uint64_t changes = 0; // removed and added lines in lines

private:
    // Holds no codec when both forms use the same one; afterCodec() then falls back to before_.
    struct MaybeCodec
    {
        explicit MaybeCodec(const std::string& name)
        {
            if (!name.empty())
                codec = std::make_unique<TextCodec>(name);
        }
        explicit operator bool() const { return codec != nullptr; }
        const TextCodec& operator*() const { return *codec; }
        std::unique_ptr<TextCodec> codec;
    };

    std::size_t bound_;
    TextCodec before_;
    MaybeCodec after_;
};

} // namespace

PreviewCollector::PreviewCollector(std::size_t linesPerFile, std::size_t firstLines)
    : linesPerFile_(linesPerFile), firstLines_(firstLines)
{
}

std::unique_ptr<DiffReceiver> PreviewCollector::receiverFor(std::size_t, const std::string&,
                                                            const FileForm& before, const FileForm& after)
{
    return std::make_unique<CollectingReceiver>(linesPerFile_, before, after);
}

void PreviewCollector::fileDone(FilePreview file, std::unique_ptr<DiffReceiver> receiver)
{
    // With no receiver, or one of another type, the file is stored as it came. The conversion runs
    // before the lock is taken, so other threads wait only for the insertion.
    if (auto* collected = dynamic_cast<CollectingReceiver*>(receiver.get())) {
        file.lines = std::move(collected->lines);
        // A changed line makes one removed and one added diff line, hence the 2. With 100 removed,
        // 50 added and 2000 changed, all is 4150; if 3000 were kept, 1150 are omitted.
        const std::uint64_t all = file.removed + file.added + 2 * file.changed;
        file.omitted = all > collected->changes ? all - collected->changes : 0;
        for (std::string& line : file.firstBefore)
            line = collected->beforeCodec().toUtf8(line);
        for (std::string& line : file.firstAfter)
            line = collected->afterCodec().toUtf8(line);
    }
    const std::lock_guard lock(mutex_);
    // Files may finish in any order: index 1 arriving after 0 and 2 goes between them.
    const auto at = std::upper_bound(files_.begin(), files_.end(), file.index,
                                     [](std::size_t index, const FilePreview& f) { return index < f.index; });
    files_.insert(at, std::move(file));
}

std::vector<FilePreview> PreviewCollector::files() const
{
    const std::lock_guard lock(mutex_);
    return files_;
}

std::vector<FilePreview> PreviewCollector::take()
{
    const std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so files reported later start a new one.
    return std::exchange(files_, {});
}

} // namespace lindquay
