#pragma once

#include "platform/Files.h"
#include "textio/FileForm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

// The bytes text (as the commands see lines: UTF-8 for a UTF-16 file) takes in a file of storage.
inline std::uint64_t storedBytes(std::string_view text, Storage storage)
{
    if (storage == Storage::Bytes)
        return text.size();
    std::uint64_t units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80 ? 1 : 0; // a character begins: one unit
        units += b >= 0xF0 ? 1 : 0;          // beyond the BMP: a surrogate pair
    }
    return 2 * units;
}

// A job run as a preview goes through the same checks, progress and cancel as the job itself, but replaces,
// creates and keeps no file, leaves no temporary file and publishes no record. The commands tell what they
// would do to a PreviewSink (JobContext::preview): the line-keeping ones line by line, through FileChanges.

// One line of a file's change, as a diff shows it. text: the line in UTF-8, without its line end.
struct DiffLine
{
    enum class Kind { Context, Removed, Added };
    Kind kind = Kind::Context;
    std::uint64_t oldNumber = 0; // from 1; 0 for an added line
    std::uint64_t newNumber = 0; // from 1; 0 for a removed line
    std::string text;
};

// A file a job would create: a piece of Split, the output of Merge.
struct NewFilePreview
{
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
};

// What a job would do to one listed file.
struct FilePreview
{
    enum class Outcome { Changed, Unchanged, Skipped, Creates };
    std::size_t index = 0; // in the list
    std::string path;      // as listed
    Outcome outcome = Outcome::Unchanged;
    std::uint64_t removed = 0, added = 0, changed = 0; // lines; a changed line counts once here only
    // Hunks with a few lines of context, in order; at most a bound's worth (PreviewCollector).
    std::vector<DiffLine> lines;
    std::uint64_t omitted = 0; // removed and added lines left out beyond the bound
    // The first lines of the file and of what it would become (UTF-8, line ends apart): what the window shows
    // for Sort lines and Remove duplicates.
    std::vector<std::string> firstBefore, firstAfter;
    std::string formBefore, formAfter;   // the form read and the form written, in words (FileForm::describe)
    std::vector<NewFilePreview> creates; // Split, Merge
    platform::FileId identity;           // the file as read, so that applying can check it again
    std::string note;                    // why it was skipped, or "无变化"
};

// The files of a preview counted by outcome, and their lines; what a preview's summary line says.
struct PreviewTally
{
    std::uint64_t changed = 0, unchanged = 0, skipped = 0;
    std::uint64_t created = 0;                         // new files (Split's pieces, Merge's output)
    std::uint64_t removed = 0, added = 0, altered = 0; // lines, over all the files
};
PreviewTally tallyPreviews(const std::vector<FilePreview>& files);

// Where a line-keeping command's changes of one file go, as a unified diff holds them: hunks of lines, each
// either context (in both), removed (from the file as read) or added (to what it would become). Made by a
// PreviewSink for a file and used on the thread that works on the file alone.
class DiffReceiver
{
public:
    virtual ~DiffReceiver() = default;
    // A line of the current hunk; a hunk begins with the first line after hunkEnd() (or the first of all).
    // oldNumber, newNumber: the line's number on each side it is on; for the side it is not on (an added
    // line's old side, a removed line's new side), how many lines of that side come before it.
    // line: the bytes in the codec of its side's form (removed and context lines: the form read, added: the
    // form written), without the line end; end: its line end; first: the file's first line on its side, which
    // the byte order mark precedes.
    virtual void line(DiffLine::Kind kind, std::uint64_t oldNumber, std::uint64_t newNumber,
                      std::string_view line, Terminator end, bool first) = 0;
    virtual void hunkEnd() = 0;
    // Just before the last hunk's hunkEnd(), when that hunk reaches the end of the file on a side: how many
    // lines each side has in all.
    virtual void lastHunk(std::uint64_t oldLines, std::uint64_t newLines) { (void)oldLines, (void)newLines; }
    // True once the receiver wants no more lines (it has kept its bound's worth): the rest are only counted.
    virtual bool full() const { return false; }
};

// Where a preview goes. Called from whichever thread works on a file (each file's calls come from one
// thread), so an implementation locks what its files share.
class PreviewSink
{
public:
    virtual ~PreviewSink() = default;
    // The receiver of file index's diff; null when the sink wants no lines (figures only).
    virtual std::unique_ptr<DiffReceiver> receiverFor(std::size_t index, const std::string& path,
                                                      const FileForm& before, const FileForm& after) = 0;
    // File index is done: what the job would do to it (its lines went to its receiver, which is then
    // destroyed). For a file that the job would leave alone or skip, the only call.
    virtual void fileDone(FilePreview file, std::unique_ptr<DiffReceiver> receiver) = 0;
    // How many of a file's first lines on each side FilePreview::firstBefore and firstAfter are to hold
    // (as the file's bytes in their form's codec; the sink converts them).
    virtual std::size_t firstLines() const { return 0; }
};

// One file's changes as a line-keeping command makes them, line by line in the file's order: it counts them
// and cuts them into hunks with kContext lines of context, as diff -u does (all the removed lines of a run
// of changes before its added lines), for the sink's receiver.
class FileChanges
{
public:
    static constexpr std::size_t kContext = 3;

    // before: the form the file is read in; after: the form the job writes it in (Convert's differs).
    FileChanges(PreviewSink& sink, std::size_t index, const std::string& path, const FileForm& before,
                const FileForm& after, const platform::FileId& identity);
    ~FileChanges();
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;

    // A line read that goes out as it came, its own line end kept.
    void kept(std::string_view line, Terminator end)
    {
        // A line that becomes the first, or stops being it, gains or loses the byte order mark.
        if ((oldNumber_ == 0 || newNumber_ == 0) &&
            (oldNumber_ == 0 ? bomBefore_ : std::string()) != (newNumber_ == 0 ? bomAfter_ : std::string())) {
            changed(line, end, line, end);
            return;
        }
        if (!receiver_ && firstLines_ == 0) {
            ++oldNumber_;
            ++newNumber_;
            return;
        }
        keptLine(line, end);
    }
    // A line read that goes out with the line end the job writes (form written's): kept when it had that
    // end already, else changed.
    void rewritten(std::string_view line, Terminator end);
    void removed(std::string_view line, Terminator end);
    void added(std::string_view line, Terminator end);
    // A line read that goes out as after with the line end afterEnd.
    void changed(std::string_view before, Terminator end, std::string_view after, Terminator afterEnd);

    bool anyChange() const { return removed_ + added_ + changed_ != 0; }
    std::uint64_t removedLines() const { return removed_; }
    std::uint64_t addedLines() const { return added_; }
    std::uint64_t changedLines() const { return changed_; }
    std::uint64_t linesRead() const { return oldNumber_; }

    // The file is done: hands the sink the outcome (Changed when anything changed, else Unchanged with the
    // note "无变化"), the figures, and what summary adds (creates, a note, ...).
    void finish(FilePreview summary = {});

private:
    struct Held
    {
        std::string text;
        Terminator end = Terminator::None;
        std::uint64_t oldNumber = 0;
        std::uint64_t newNumber = 0;
    };
    // Lines held for a while; their strings are reused, so that holding a line seldom allocates.
    class HeldLines
    {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Held& operator[](std::size_t i) const { return items_[i]; }
        Held& operator[](std::size_t i) { return items_[i]; }
        void push(std::string_view text, Terminator end, std::uint64_t oldNumber, std::uint64_t newNumber)
        {
            if (count_ == items_.size())
                items_.emplace_back();
            set(items_[count_++], text, end, oldNumber, newNumber);
        }
        static void set(Held& held, std::string_view text, Terminator end, std::uint64_t oldNumber,
                        std::uint64_t newNumber)
        {
            held.text.assign(text);
            held.end = end;
            held.oldNumber = oldNumber;
            held.newNumber = newNumber;
        }
        void clear() { count_ = 0; }
        // Keeps the last n, moved to the front.
        void keepLast(std::size_t n);

    private:
        std::vector<Held> items_;
        std::size_t count_ = 0;
    };
    void keptLine(std::string_view line, Terminator end);
    void removeLine(std::string_view line, Terminator end);
    void addLine(std::string_view line, Terminator end);
    void noteFirst(std::vector<std::string>& side, std::string_view line);
    void openChange();
    void flushAdded();

    PreviewSink& sink_;
    std::size_t index_;
    std::string path_;
    std::string formBefore_, formAfter_;
    std::string bomBefore_, bomAfter_;
    platform::FileId identity_;
    std::unique_ptr<DiffReceiver> receiver_;
    std::uint64_t oldNumber_ = 0, newNumber_ = 0; // lines passed on each side
    std::uint64_t removed_ = 0, added_ = 0, changed_ = 0;
    bool inHunk_ = false;
    HeldLines recent_;            // kept lines since the last change (up to 2 * kContext + 1)
    std::size_t recentStart_ = 0; // ring start of recent_ while no hunk is open
    HeldLines addedRun_;          // the added lines of the current run of changes, after its removed ones
    std::size_t firstLines_ = 0;
    std::vector<std::string> firstBefore_, firstAfter_;
    Terminator writtenEnd_;
    bool finished_ = false;
};

// A sink that keeps, for the window, a FilePreview of every file: at most linesPerFile diff lines each
// (the rest counted as omitted, so that a file with a million changes stays small) and the first
// firstLines lines on each side. Safe from any thread.
class PreviewCollector : public PreviewSink
{
public:
    static constexpr std::size_t kLinesPerFile = 3000;
    static constexpr std::size_t kFirstLines = 200;

    explicit PreviewCollector(std::size_t linesPerFile = kLinesPerFile, std::size_t firstLines = kFirstLines);

    std::unique_ptr<DiffReceiver> receiverFor(std::size_t index, const std::string& path,
                                              const FileForm& before, const FileForm& after) override;
    void fileDone(FilePreview file, std::unique_ptr<DiffReceiver> receiver) override;
    std::size_t firstLines() const override { return firstLines_; }

    // The files heard of so far, in list order.
    std::vector<FilePreview> files() const;
    // Takes them, in list order.
    std::vector<FilePreview> take();

private:
    const std::size_t linesPerFile_;
    const std::size_t firstLines_;
    mutable std::mutex mutex_;
    std::vector<FilePreview> files_;
};

} // namespace lindquay
