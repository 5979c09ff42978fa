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

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lindquay {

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
    std::vector<std::string> files;  // full paths, in list order
    std::filesystem::path dataDir;   // scratch file and line database
    std::string encoding = "system"; // a TextCodec name
    LineEnding lineEnding = LineEnding::CrLf;
    // The status line of Remove duplicates and Sort lines.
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
    // The figures of one listed file, with the encoding and line end the job uses; fileDone hands them in.
    FileFigures figures(std::size_t index, const std::string& path) const;
    void fileDone(FileFigures figures) const
    {
        if (record)
            record->fileDone(std::move(figures));
    }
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
};

// What the branches return; the runner turns it into a JobResult.
enum class BranchEnd { Completed, Refused, Silent };

inline constexpr const char* kDoneMessage = "处理完成！";
inline constexpr const char* kEmptyListMessage = "没有需要处理的文件！";

// The job runner: refuses an empty list, runs the selected command's branch, and turns failures into a
// result: file, database and encoding errors and a pattern that PCRE2 gave up on are Failed, any other
// exception (std::logic_error, std::bad_alloc, ...) is an InternalError. However the job ends, the files it
// changed are recorded for undo (replacing the last job's record) and the result carries its report. It does
// not show the completion
// message; the caller does that when the outcome is Completed.
JobResult runJob(const Panel& panel, JobContext& context, BranchUi& ui);

// The command's short name in reports and the record ("split", "merge", "delete", "find", "dedup", "sort",
// "headtail").
const char* commandName(const Panel& panel);
// "completed", "refused", "silent", "cancelled", "failed", "internal-error".
const char* outcomeName(JobOutcome outcome);

} // namespace lindquay
