#pragma once

#include "commands/DeleteLines.h"
#include "commands/Distinct.h"
#include "commands/FindLines.h"
#include "commands/HeadTail.h"
#include "commands/Merge.h"
#include "commands/SortLines.h"
#include "commands/Split.h"
#include "textio/JobRecord.h"
#include "textio/LineWriter.h"
#include "textio/Progress.h"
#include "textio/TextCodec.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lindquay {

class WorkFiles;

// The panel entries that a check moves the focus to or writes a text into. The window maps each one to its
// control, the command line to its option.
enum class Entry {
    LinesPerPiece,  // Split
    TitleLines,     // Split
    OutputDir,      // Split
    NameLength,     // Split
    BlankLines,     // Merge
    FirstLine,      // Delete lines
    LastLine,       // Delete lines
    DeleteKey,      // Delete lines
    DeleteKeyCount, // Delete lines
    SearchKey,      // Find lines
    SearchCount,    // Find lines
    SearchResult,   // Find lines: the result box
    HeadText,       // Line head and tail
    TitleRow,       // Line head and tail
    TailText,       // Line head and tail
};

// What a command's branch needs from whoever shows it: the window, the command line, or a test recorder.
// All texts are UTF-8.
class BranchUi
{
public:
    enum class Icon { Information, Question };
    enum class Picker { SplitOutDir, MergeOutFile };

    virtual ~BranchUi() = default;

    // A modal message; returns once the user has closed it.
    virtual void showMessage(const std::string& text, Icon icon) = 0;
    virtual void setFocus(Entry entry) = 0;
    // Replaces the text of an entry (a check's write-back, or clearing the result box).
    virtual void setText(Entry entry, const std::string& text) = 0;
    // Appends to an entry's text (the Find lines result box).
    virtual void appendText(Entry entry, const std::string& text) = 0;
    // Opens a picker exactly as its button does; the picker writes its choice (or "") into its box.
    virtual void openPicker(Picker picker) = 0;
    // The busy pointer for the walk over the files.
    virtual void setBusy(bool busy) = 0;
};

// Everything a job is given besides its panel; the progress callback and the cancel flag come with
// JobControl.
struct JobContext : JobControl
{
    std::vector<std::string> files; // full paths, in list order
    std::filesystem::path dataDir;  // the job's temporary files, kept copies and the line database
    // The encoding to read files in: "auto" (each file's own, found), or one that applies to all (see
    // FormChoice::encoding).
    std::string encoding = "auto";
    // The line end of every written line; nullopt keeps each file's own.
    std::optional<LineEnding> lineEnding;
    // How many files Delete lines, Find lines and Line head and tail work on at once: 0 for one per core,
    // else 1 to kMaxJobs.
    unsigned jobs = 0;
    // The status line: the step of Remove duplicates and Sort lines, the files in work of a walk over
    // several at once. Called on the job's thread.
    std::function<void(const std::string&)> status;

    void reportStatus(const std::string& text) const
    {
        if (status)
            status(text);
    }

    // What undo needs and the report's figures, made anew by runJob for every job. A job's copies of old
    // content stay within undoCopyLimit bytes.
    std::shared_ptr<JobRecord> record;
    std::uint64_t undoCopyLimit = kDefaultUndoCopyLimit;
    bool keepForUndo = true; // false: this job keeps nothing, and the last record stays as it is
    JobRecord* recorder() const { return record.get(); }
    // The figures of one listed file, with the encoding and line end the job uses for it (form: as found for
    // the file); fileDone hands them in.
    FileFigures figures(std::size_t index, const std::string& path, const FileForm* form = nullptr) const;
    void fileDone(FileFigures figures) const
    {
        if (record)
            record->fileDone(std::move(figures));
    }

    // The job's own temporary files and kept copies in dataDir: made when first needed, ended by runJob with
    // the job (which removes what is left of them).
    WorkFiles& work() const;
    void endWork() { work_.reset(); }
    mutable std::shared_ptr<WorkFiles> work_;

    FormChoice formChoice() const
    {
        FormChoice choice;
        choice.encoding = encoding;
        choice.lineEnding = lineEnding;
        return choice;
    }
    // The codec of the lines of a file in form, made once per job for each encoding, for the job's own thread
    // (a walk's workers have their own: PerEncoding). Throws EncodingError for a name it cannot use.
    const TextCodec& codecFor(const FileForm& form) const { return codecNamed(form.codec); }
    // The codec for what the job's checks convert before any file has been read: the one encoding chosen, or
    // UTF-8 when each file's own is found (all that "auto" may find can hold any character) and for UTF-16
    // (whose files the commands see as UTF-8).
    const TextCodec& chosenCodec() const { return codecNamed(codecNameOf(encoding)); }

private:
    const TextCodec& codecNamed(const std::string& name) const;
    std::shared_ptr<std::map<std::string, std::unique_ptr<TextCodec>>> codecs_ =
        std::make_shared<std::map<std::string, std::unique_ptr<TextCodec>>>();
};

inline constexpr unsigned kMaxJobs = 16;

// The number of files a walk over count files works on at once: jobs (0 for one per core), at most count.
unsigned workersFor(unsigned jobs, std::size_t count);

// What one file of a walk gives the result box (Find lines' entries). With one file at a time the text goes
// out in batches as it grows; otherwise it is held until every file before it in the list is done.
class FileOutput
{
public:
    std::string text;
    // Which of the walk's workers works on the file: 0 to workersFor(...) - 1. See PerWorker.
    unsigned worker = 0;
    // Call after appending: hands the text on when it streams and has grown large.
    void flushIfLarge()
    {
        if (stream_ && text.size() >= kBatch)
            stream_(text);
    }

private:
    friend void walkFiles(JobContext&, BranchUi&, std::optional<Entry>,
                          const std::function<void(std::size_t, FileOutput&)>&);
    static constexpr std::size_t kBatch = 64 * 1024;
    std::function<void(std::string&)> stream_;
};

// Runs work(index, output) for every listed file, up to workersFor(context.jobs, ...) files at once, on
// threads of its own when more than one. Each file's output goes to the entry outputEntry (when given) in
// list order, so the result reads as with one file at a time. A failure or a cancel stops the walk: no file
// is started after it, the files in work run to their end (or to the cancel), the output of the files before
// the failing one is still shown, and the failure of the first failing file in the list is thrown. The
// status line names the files in work. With several at once, a rewrite's finished file waits in
// context.replaces (SafeRewrite::holdIn) and replaces its file in list order: after a failure or a cancel the
// files before it in the list are done and none after it is changed; the folders are synced once each.
void walkFiles(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry,
               const std::function<void(std::size_t index, FileOutput& output)>& work);

// What each worker of a walk keeps for itself across its files: a codec and the matchers built on it serve
// one thread at a time. make() builds a worker's own on its first file.
template <class T> class PerWorker
{
public:
    PerWorker(const JobContext& context, std::function<std::unique_ptr<T>()> make)
        : items_(workersFor(context.jobs, context.files.size())), make_(std::move(make))
    {
    }
    T& operator()(const FileOutput& file)
    {
        std::unique_ptr<T>& item = items_.at(file.worker);
        if (!item)
            item = make_();
        return *item;
    }

private:
    std::vector<std::unique_ptr<T>> items_;
    std::function<std::unique_ptr<T>()> make_;
};

// One alternative per command, in the order of the window's command column and of the CLI's command table.
using Panel =
    std::variant<SplitPanel, MergePanel, DeletePanel, FindPanel, DistinctPanel, SortPanel, HeadTailPanel>;

enum class JobOutcome {
    Completed, // the walk finished: show "处理完成！"
    Refused,   // a check failed; its message, focus or picker has been shown
    Silent,    // the panel asked for nothing to be done; nothing shown
    Cancelled, // the user stopped the job
    Failed,    // a file or database operation failed; see JobResult::error
    // The program itself went wrong (a broken invariant, memory exhausted); see JobResult::error. Not a
    // failure of any file: the file being worked on keeps its old content.
    InternalError,
};

struct JobResult
{
    JobResult(JobOutcome outcome_ = JobOutcome::Completed, std::string error_ = {},
              std::shared_ptr<const JobReport> report_ = {})
        : outcome(outcome_), error(std::move(error_)), report(std::move(report_))
    {
    }

    JobOutcome outcome = JobOutcome::Completed;
    std::string error; // for Failed: the operation, the path and the system's reason; for InternalError: what
    // What the job did; none when it was refused before it began (an empty list).
    std::shared_ptr<const JobReport> report;
    // The files whose bytes were not all text in the encoding used, in list order.
    std::vector<InvalidText> invalidText;
};

// The line that follows the completion message when some files held bytes that are not text in the encoding
// they were read in, so that a key found nowhere has an explanation; empty when there are none.
std::string invalidTextNotice(const std::vector<InvalidText>& files);

// What the branches return; the runner turns it into a JobResult.
enum class BranchEnd { Completed, Refused, Silent };

inline constexpr const char* kDoneMessage = "处理完成！";
inline constexpr const char* kEmptyListMessage = "没有需要处理的文件！";

// The job runner: refuses an empty list, cleans up after a job that died (telling the user about any file it
// restored or could not), runs the selected command's branch, and turns failures into a result: file,
// database and encoding errors and a pattern that PCRE2 gave up on are Failed, any other exception
// (std::logic_error, std::bad_alloc, ...) is an InternalError. However the job ends, the files it changed are
// recorded for undo (replacing the last job's record) and the result carries its report. It does not show the
// completion message; the caller does that when the outcome is Completed.
JobResult runJob(const Panel& panel, JobContext& context, BranchUi& ui);

// Before a branch walks the list: throws FileError for the first listed path that exists but is not a regular
// file (a FIFO, a device, a folder), so that nothing is touched and nothing waits on it. Paths that cannot be
// opened are left to the walk, which reports them when it reaches them.
void checkListedFiles(const JobContext& context);

// The command's short name in reports and the record ("split", "merge", "delete", "find", "dedup", "sort",
// "headtail").
const char* commandName(const Panel& panel);
// "completed", "refused", "silent", "cancelled", "failed", "internal-error".
const char* outcomeName(JobOutcome outcome);

} // namespace lindquay
