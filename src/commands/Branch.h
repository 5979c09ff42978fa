#pragma once

#include "textio/LineWriter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lindquay {

// What a command's branch needs from whoever shows it: the window, the command line, or a test recorder.
// Control names are the panel controls' object names ("txtLines", "txtSearchResult", ...). All texts are
// UTF-8.
class BranchUi
{
public:
    enum class Icon { Information, Question };
    enum class Picker { SplitOutDir, MergeOutFile };

    virtual ~BranchUi() = default;

    // A modal message; returns once the user has closed it.
    virtual void showMessage(const std::string& text, Icon icon) = 0;
    virtual void setFocus(std::string_view control) = 0;
    // Replaces the text of a control (a check's write-back, or clearing the result box).
    virtual void setText(std::string_view control, const std::string& text) = 0;
    // Appends to a control's text (the Find lines result box).
    virtual void appendText(std::string_view control, const std::string& text) = 0;
    // Opens a picker exactly as its button does; the picker writes its choice (or "") into its box.
    virtual void openPicker(Picker picker) = 0;
    // The busy pointer for the walk over the files.
    virtual void setBusy(bool busy) = 0;
};

// Everything a job is given besides its panel.
struct JobContext
{
    std::vector<std::string> files;  // full paths, in list order
    std::filesystem::path dataDir;   // scratch file and line database
    std::string encoding = "system"; // a TextCodec name
    LineEnding lineEnding = LineEnding::CrLf;
    // Files finished, index of the current file, bytes done of it and its size.
    std::function<void(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                       std::uint64_t bytesTotal)>
        progress;
    // The status line (lblDistinct).
    std::function<void(const std::string&)> status;
    // Polled between lines; when set the job throws JobCancelled and the current file keeps its old content.
    const std::atomic<bool>* cancel = nullptr;

    bool cancelRequested() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void throwIfCancelled() const;
    void reportProgress(std::size_t filesDone, std::size_t current, std::uint64_t bytesDone,
                        std::uint64_t bytesTotal) const
    {
        if (progress)
            progress(filesDone, current, bytesDone, bytesTotal);
    }
    void reportStatus(const std::string& text) const
    {
        if (status)
            status(text);
    }
};

// The panels' entries, as the controls hold them when the run button is pressed.
struct SplitPanel
{
    std::string txtLines;
    std::string txtHeadLines = "0";
    std::string txtSplitOutDir;
    bool firstLineNaming = true; // OptNewName(1); false is OptNewName(0), numbered names
    std::string txtNewName;
};

struct MergePanel
{
    std::string txtUniteFile;
    std::string TxtUniteBlankLines = "0";
};

struct DeletePanel
{
    enum class Mode {
        Range,
        Key,
        Empty,
        CharSet
    }; // OptDelLine, OptDelLineByStr, OptDelEmptyLine, OptDelNullLine
    Mode mode = Mode::Range;
    std::string txtDelLinesStart = "1";
    std::string txtDelLinesEnd = "1";
    std::string txtDelKey;
    std::string TxtDelLineKeyCount = "1";
    bool ChkDelTxtCompare = false;
    bool ChkSpecialChar0 = false; // TAB
    bool ChkSpecialChar1 = false; // space
};

struct FindPanel
{
    std::string txtSearchKey;
    std::string txtSearchCount = "1";
    bool ChkTxtCompare = false;
};

struct DistinctPanel
{
};

struct SortPanel
{
    bool descending = false; // OptOrder(1)
};

struct HeadTailPanel
{
    bool lineNumbers = true; // OptLineHeader(1); false is OptLineHeader(0), the custom head text
    std::string txtLineHead;
    int CmbLineHeader = 0; // 0 TAB, 1 space, -1 no entry selected
    bool ChkHeaderName = false;
    std::string txtLineTail;
};

// One alternative per command, in the order of the command column (OptCommand(0) .. OptCommand(6)).
using Panel =
    std::variant<SplitPanel, MergePanel, DeletePanel, FindPanel, DistinctPanel, SortPanel, HeadTailPanel>;

enum class JobOutcome {
    Completed, // the walk finished: show "处理完成！"
    Refused,   // a check failed; its message, focus or picker has been shown
    Silent,    // the panel asked for nothing to be done; nothing shown
    Cancelled, // the user stopped the job
    Failed,    // a file or database operation failed; see JobResult::error
};

struct JobResult
{
    JobOutcome outcome = JobOutcome::Completed;
    std::string error; // for Failed: the operation, the path and the system's reason
};

// What the branches return; the runner turns it into a JobResult.
enum class BranchEnd { Completed, Refused, Silent };

inline constexpr const char* kDoneMessage = "处理完成！";
inline constexpr const char* kEmptyListMessage = "没有需要处理的文件！";

// The job runner: refuses an empty list, runs the selected command's branch, and turns failures into a
// result. It does not show the completion message; the caller does that when the outcome is Completed.
JobResult runJob(const Panel& panel, JobContext& context, BranchUi& ui);

// The branches, one per command. Each runs its checks in order, then walks context.files.
BranchEnd runSplit(SplitPanel panel, JobContext& context, BranchUi& ui);
BranchEnd runMerge(MergePanel panel, JobContext& context, BranchUi& ui);
BranchEnd runDelete(DeletePanel panel, JobContext& context, BranchUi& ui);
BranchEnd runFind(FindPanel panel, JobContext& context, BranchUi& ui);
BranchEnd runDistinct(DistinctPanel panel, JobContext& context, BranchUi& ui);
BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui);
BranchEnd runHeadTail(HeadTailPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
