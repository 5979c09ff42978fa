/*
 * Prints what a run would change, either as a unified diff or as a table of counts, and makes the
 * closing summary. A UnifiedDiff builds one file's hunks, and DryRunWriter puts the texts out in
 * index order although files may be done in another: later ones stay in waiting_ until next_
 * reaches them. The output and this bookkeeping are shared under mutex_. finish has to follow the
 * last fileDone and precede anyChange and summary, which look only at printed_.
 */
#include "cli/DryRun.h"

#include "platform/Paths.h"
#include "textio/LineWriter.h"
#include "textio/Utf16.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

namespace lindquay::cli {

namespace {

// A name as diff's header line holds it: quoted as C does when it holds what would cut the line short.
std::string headerName(const std::string& name)
{
    // A space is enough to call for quotes but is not escaped inside them: a b becomes "a b".
    if (name.find_first_of(" \t\n\"\\") == std::string::npos)
        return name;
    std::string quoted = "\"";
    for (const char c : name) {
        switch (c) {
        case '\t':
            quoted += "\\t";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '"':
        case '\\':
            quoted += '\\';
            quoted += c;
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

// One side of a file: how a line as the commands see it becomes the file's bytes, cut where diff cuts them:
// after each LF byte. In UTF-16LE that byte is the first of its unit, so each line there begins with the
// 00 that ends the line before (the file's last such byte is left out of the diff).
struct Side
{
    Storage storage = Storage::Bytes;
    std::string bom;

    // The file's first line gets the byte order mark and, having no line before it, no leading 00.
    void append(std::string& out, std::string_view line, Terminator end, bool first) const
    {
        if (first)
            out += bom;
        else if (storage == Storage::Utf16Le)
            out += '\0';
        const std::string_view ending = LineWriter::terminatorBytes(end);
        // In this storage the line already is the file's bytes, so nothing is encoded.
        if (storage == Storage::Bytes) {
            out += line;
            out += ending;
            return;
        }
        std::string text(line);
        text += ending;
        Utf16Encoder encoder(storage == Storage::Utf16Be);
        const std::size_t at = out.size();
        // Grown to the largest possible size first, so that the encoder can write straight into
        // out; the last resize cuts it to what was made.
        out.resize(at + Utf16Encoder::maxOutput(text.size()));
        std::size_t made = encoder.encode(text.data(), text.size(), out.data() + at);
        made += encoder.finish(out.data() + at + made);
        // Leaves the line end's 00 to the next line: "a" with LF encodes to 61 00 0A 00, made goes
        // from 4 to 3, and the next append starts with that 00. A line without an end keeps its
        // whole last unit.
        if (storage == Storage::Utf16Le && end != Terminator::None)
            --made;
        out.resize(at + made);
    }
};

// The hunk header's range: "start,count", with diff's conventions for one line and for none.
std::string range(std::uint64_t start, std::uint64_t count)
{
    if (count == 1)
        return std::to_string(start);
    // A side without lines is named by the line before the gap: start 1 and count 0 give "0,0", as
    // for an empty old file. The subtraction needs a start of at least 1, which line() provides by
    // adding 1 on the side that lacks the line.
    return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

// Collects a hunk's lines in body_ and writes its header only in hunkEnd, when the counts are
// known. lastHunk still changes the body and the counts, so it has to come before the hunkEnd of
// the last hunk.
class UnifiedDiff : public DiffReceiver
{
public:
    // stream(text) writes text out and empties it when the file's turn has come.
    UnifiedDiff(std::string name, const FileForm& before, const FileForm& after,
                std::function<void(std::string&)> stream)
        : name_(std::move(name)), before_{before.storage, before.bom}, after_{after.storage, after.bom},
          stream_(std::move(stream))
    {
    }

    void line(DiffLine::Kind kind, std::uint64_t oldNumber, std::uint64_t newNumber, std::string_view line,
              Terminator end, bool first) override
    {
        const bool added = kind == DiffLine::Kind::Added;
        const bool removed = kind == DiffLine::Kind::Removed;
        // True only for a hunk's first line, since hunkEnd clears all three.
        if (oldCount_ == 0 && newCount_ == 0 && body_.empty()) {
            oldStart_ = added ? oldNumber + 1 : oldNumber;
            newStart_ = removed ? newNumber + 1 : newNumber;
        }
        // Added lines are written in the new file's form, context and removed lines in the old
        // one's.
        body_ += added ? '+' : removed ? '-' : ' ';
        (added ? after_ : before_).append(body_, line, end, first);
        // Such a line brings no LF byte, so one is added here to put diff's marker on a line of
        // its own.
        if (end == Terminator::None)
            body_ += "\n\\ No newline at end of file\n";
        // Context counts on both sides: 3 context, 1 removed and 2 added lines make 4 old and 5
        // new.
        oldCount_ += added ? 0 : 1;
        newCount_ += removed ? 0 : 1;
        if (!added)
            runStart_ = body_.size();
        trailingContext_ = kind == DiffLine::Kind::Context ? trailingContext_ + 1 : 0;
        if (!added)
            lastOld_ = {oldNumber, end};
        if (!removed)
            lastNew_ = {newNumber, end};
    }

    // A UTF-16LE file's last line end leaves its 00 byte as a line of its own for diff.
    void lastHunk(std::uint64_t oldLines, std::uint64_t newLines) override
    {
        // The number test asks whether the side's last line was among those given; if the diff
        // stopped earlier, the stray byte lies outside it.
        const auto strays = [](const Side& side, const Last& last, std::uint64_t lines) {
            return side.storage == Storage::Utf16Le && lines > 0 && last.number == lines &&
                   last.end != Terminator::None;
        };
        // A stray on one side alone is a change, as when only the new file ends with a line end.
        // On both sides it is one more unchanged line.
        const bool before = strays(before_, lastOld_, oldLines);
        const bool after = strays(after_, lastNew_, newLines);
        // Unchanged, it is context, as far as the context goes.
        if ((!before && !after) || (before && after && trailingContext_ >= FileChanges::kContext))
            return;
        // The 00 is built by count because a string made from a literal would stop at it.
        const std::string stray = std::string(1, '\0') + "\n\\ No newline at end of file\n";
        if (before && after)
            body_ += ' ' + stray;
        else if (before)
            body_.insert(runStart_, '-' + stray); // before the added lines of the last run
        else
            body_ += '+' + stray;
        // The header is made from these counts, so they must take in the line just put into the
        // body.
        oldCount_ += before ? 1 : 0;
        newCount_ += after ? 1 : 0;
    }

    void hunkEnd() override
    {
        // Written with the first hunk, so a file without hunks leaves text empty. headed_ stays
        // set when text is streamed away, which keeps the header from being repeated.
        if (!headed_)
            text = "--- " + headerName(name_) + "\n+++ " + headerName(name_) + "\n";
        headed_ = true;
        text += "@@ -" + range(oldStart_, oldCount_) + " +" + range(newStart_, newCount_) + " @@\n";
        text += body_;
        body_.clear();
        oldCount_ = newCount_ = 0;
        runStart_ = trailingContext_ = 0;
        // Keeps a large diff from piling up in memory. If it is not yet this file's turn, stream_
        // leaves text alone and the next hunkEnd offers it again; fileDone takes the rest.
        if (text.size() >= kBatch)
            stream_(text);
    }

    std::string text;

private:
    static constexpr std::size_t kBatch = 256 * 1024;
    std::string name_;
    Side before_, after_;
    std::function<void(std::string&)> stream_;
    bool headed_ = false;
    std::string body_;
    std::uint64_t oldStart_ = 0, newStart_ = 0, oldCount_ = 0, newCount_ = 0;
    struct Last
    {
        std::uint64_t number = 0;
        Terminator end = Terminator::None;
    };
    Last lastOld_, lastNew_;          // the last line of each side given
    std::size_t runStart_ = 0;        // in body_: where the added lines at its end begin
    std::size_t trailingContext_ = 0; // context lines since the last change
};

// A changed line is one deletion and one insertion, as in a diff: 2 added and 3 changed make 5
// insertions, and those 3 count again among the deletions.
std::uint64_t insertions(const FilePreview& f)
{
    return f.added + f.changed;
}

std::uint64_t deletions(const FilePreview& f)
{
    return f.removed + f.changed;
}

std::string createdLine(const NewFilePreview& made)
{
    std::error_code ec;
    // With ec the check does not throw; if it fails, exists is false and the line says the file
    // will be created.
    const bool exists = std::filesystem::exists(platform::pathOf(made.path), ec);
    return std::string(exists ? "将替换 " : "将创建 ") + made.path + "（" + std::to_string(made.bytes) +
           " 字节，" + std::to_string(made.lines) + " 行）\n";
}

} // namespace

DryRunWriter::DryRunWriter(std::ostream& out, Mode mode, std::vector<std::string> names)
    : out_(out), mode_(mode), names_(std::move(names))
{
}

DryRunWriter::~DryRunWriter() = default;

std::string DryRunWriter::nameOf(const FilePreview& file) const
{
    // An index past the given names falls back to the file's path.
    return file.index < names_.size() ? names_[file.index] : file.path;
}

std::unique_ptr<DiffReceiver> DryRunWriter::receiverFor(std::size_t index, const std::string& path,
                                                        const FileForm& before, const FileForm& after)
{
    // The table needs only the counts in FilePreview, so no receiver is made; fileDone accepts the
    // null pointer.
    if (mode_ == Mode::Stat)
        return nullptr;
    // The function keeps a pointer to this writer, so the receiver must not be used after the
    // writer is gone.
    return std::make_unique<UnifiedDiff>(index < names_.size() ? names_[index] : path, before, after,
                                         [this, index](std::string& text) {
                                             const std::lock_guard lock(mutex_);
                                             // next_ stays at this index until the file's
                                             // fileDone, so its pieces come out together with no
                                             // other file between them.
                                             if (index != next_)
                                                 return;
                                             out_ << text;
                                             text.clear();
                                         });
}

void DryRunWriter::fileDone(FilePreview file, std::unique_ptr<DiffReceiver> receiver)
{
    Done done;
    // The cast gives null for a null receiver. Otherwise text holds what was not streamed, which
    // may be only the end of the diff.
    if (auto* diff = dynamic_cast<UnifiedDiff*>(receiver.get()))
        done.text = std::move(diff->text);
    // In Stat mode finish prints these lines instead, among the table's rows.
    if (mode_ == Mode::Diff) {
        for (const NewFilePreview& made : file.creates)
            done.text += createdLine(made);
    }
    // Only counts, names and outcomes are needed from here on, and printed_ keeps every file to
    // the end, so the lines would only take up memory.
    file.lines.clear();
    const std::lock_guard lock(mutex_);
    // Read before file is moved from.
    const std::size_t index = file.index;
    done.file = std::move(file);
    waiting_.emplace(index, std::move(done));
    flushInOrder();
}

// The caller must hold mutex_. Printing stops at the first gap: with files 1 and 2 waiting and
// next_ at 0 nothing comes out, and once file 0 arrives all three do.
void DryRunWriter::flushInOrder()
{
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it)) {
        out_ << it->second.text;
        printed_.push_back(std::move(it->second.file));
        ++next_;
    }
    out_.flush();
}

void DryRunWriter::finish()
{
    const std::lock_guard lock(mutex_);
    // What is left waits for no file that will still come: Merge's output follows its inputs.
    for (auto& [index, done] : waiting_) {
        out_ << done.text;
        printed_.push_back(std::move(done.file));
    }
    waiting_.clear();
    if (mode_ == Mode::Stat) {
        // As git diff --stat: the name, the lines changed, and a graph of + and - within 80 columns.
        std::size_t nameWidth = 0;
        std::uint64_t most = 0;
        std::size_t files = 0;
        std::uint64_t plus = 0, minus = 0;
        // A first pass for the widths and totals, since no row can be aligned before the longest
        // name and the largest count are known.
        for (const FilePreview& f : printed_) {
            if (f.outcome != FilePreview::Outcome::Changed)
                continue;
            nameWidth = std::max(nameWidth, nameOf(f).size());
            most = std::max(most, insertions(f) + deletions(f));
            ++files;
            plus += insertions(f);
            minus += deletions(f);
        }
        const std::size_t countWidth = std::to_string(most).size();
        // The 5 is the row's fixed characters: a space, " | " and a space. A name width of 20 and
        // a count width of 3 leave 52 columns. Comparing the sum first keeps the unsigned
        // subtraction from wrapping on long names.
        const std::size_t room = nameWidth + countWidth + 5 < 80 ? 80 - nameWidth - countWidth - 5 : 10;
        // At least 10 marks, even if the row then passes 80 columns: widths 70 and 3 leave only 2.
        const std::uint64_t graphWidth = std::max<std::uint64_t>(room, 10);
        for (const FilePreview& f : printed_) {
            // Files to be created get a line of their own but enter neither the widths nor the
            // totals.
            if (f.outcome == FilePreview::Outcome::Creates) {
                for (const NewFilePreview& made : f.creates)
                    out_ << createdLine(made);
                continue;
            }
            if (f.outcome != FilePreview::Outcome::Changed)
                continue;
            const std::string name = nameOf(f);
            const std::uint64_t total = insertions(f) + deletions(f);
            std::uint64_t add = insertions(f), del = deletions(f);
            // Up to graphWidth each mark stands for one line. Beyond that, with a width of 52 and
            // most at 200, 100 insertions become 26 marks, while 1 would round to 0 and is raised
            // to 1.
            if (most > graphWidth) {
                // Scaled, but a side with any change keeps at least one mark.
                add = add == 0 ? 0 : std::max<std::uint64_t>(1, add * graphWidth / most);
                del = del == 0 ? 0 : std::max<std::uint64_t>(1, del * graphWidth / most);
            }
            const std::string count = std::to_string(total);
            out_ << ' ' << name << std::string(nameWidth - name.size(), ' ') << " | "
                 << std::string(countWidth - count.size(), ' ') << count << ' ' << std::string(add, '+')
                 << std::string(del, '-') << '\n';
        }
        // Without a changed file there is no totals line, and a side that is zero is left out of
        // it.
        if (files > 0) {
            out_ << ' ' << files << (files == 1 ? " file changed" : " files changed");
            if (plus > 0)
                out_ << ", " << plus << (plus == 1 ? " insertion(+)" : " insertions(+)");
            if (minus > 0)
                out_ << ", " << minus << (minus == 1 ? " deletion(-)" : " deletions(-)");
            out_ << '\n';
        }
    }
    out_.flush();
}

bool DryRunWriter::anyChange() const
{
    const std::lock_guard lock(mutex_);
    return std::any_of(printed_.begin(), printed_.end(), [](const FilePreview& f) {
        // A file that only creates others counts as a change too.
        return f.outcome == FilePreview::Outcome::Changed || f.outcome == FilePreview::Outcome::Creates;
    });
}

// Joins the counts that are not zero: 2 changed files with 3 lines removed and 1 added, plus 1
// unchanged file, give "预览：2 个文件将被修改（删除 3 行，新增 1 行），1 个文件无变化。未写入任何文件。"
std::string DryRunWriter::summary() const
{
    const std::lock_guard lock(mutex_);
    const PreviewTally tally = tallyPreviews(printed_);
    std::string text = "预览：";
    std::vector<std::string> parts;
    if (tally.changed > 0) {
        std::string part = std::to_string(tally.changed) + " 个文件将被修改（";
        std::vector<std::string> lines;
        if (tally.removed > 0)
            lines.push_back("删除 " + std::to_string(tally.removed) + " 行");
        if (tally.altered > 0)
            lines.push_back("修改 " + std::to_string(tally.altered) + " 行");
        if (tally.added > 0)
            lines.push_back("新增 " + std::to_string(tally.added) + " 行");
        for (std::size_t i = 0; i < lines.size(); ++i)
            part += (i > 0 ? "，" : "") + lines[i];
        parts.push_back(part + "）");
    }
    if (tally.created > 0)
        parts.push_back("将生成 " + std::to_string(tally.created) + " 个文件");
    if (tally.unchanged > 0)
        parts.push_back(std::to_string(tally.unchanged) + " 个文件无变化");
    if (tally.skipped > 0)
        parts.push_back(std::to_string(tally.skipped) + " 个文件被跳过");
    // Reached with all four file counts at zero, as when printed_ is empty, so that the sentence
    // still says something.
    if (parts.empty())
        parts.push_back("没有文件会改变");
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? "，" : "") + parts[i];
    return text + "。未写入任何文件。";
}

} // namespace lindquay::cli
