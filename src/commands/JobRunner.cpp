/*
 * Runs one job from the empty-list check to the finished report and expresses how it ended as a
 * JobResult. runJob gives the context a fresh record and fresh notes, hands over to runBranch,
 * then puts the notes in list order and closes the record with outcome, error and time. runBranch
 * prepares the context in a fixed order (byte total, folder check, recovery, work files), then
 * picks the command by the panel's type and maps the branch's exceptions to outcomes. Two guards
 * end the work files and the busy pointer on each way out of the branch. The notice functions turn
 * the result's file lists into text for the user.
 */
#include "commands/JobRunner.h"

#include "commands/PatternMatch.h"
#include "job/DataFolder.h"
#include "job/JobRecord.h"
#include "job/Recovery.h"
#include "job/WorkFiles.h"
#include "linedb/DatabaseError.h"
#include "linedb/LineDatabase.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/FileIdentity.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

namespace lindquay {

void checkListedFiles(const JobContext& context)
{
    for (const auto& path : context.files) {
        // Without blocking: a FIFO without a writer would hold a blocking open forever. What cannot be opened
        // is left for the command to report.
        platform::FileStatus status;
        std::error_code ec;
        const FileDescriptor fd = platform::openForReading(platform::pathOf(path), status, ec);
        if (fd && !ec && status.kind != platform::FileKind::Regular)
            throw FileError("读取文件", platform::pathOf(path),
                            status.kind == platform::FileKind::Folder ? kIsFolder : kNotRegularFile);
    }
}

namespace {

const std::string kOutOfMemory = "内存不足，作业已停止。正在处理的文件保持原样。";
const std::string kInternalError = "程序内部错误，作业已停止（正在处理的文件保持原样）：";

JobOutcome outcomeOf(BranchEnd end)
{
    // There is no default label, so a compiler can warn when BranchEnd gains a value; a value
    // outside the enumerators ends as Failed.
    switch (end) {
    case BranchEnd::Completed:
        return JobOutcome::Completed;
    case BranchEnd::Refused:
        return JobOutcome::Refused;
    case BranchEnd::Silent:
        return JobOutcome::Silent;
    }
    return JobOutcome::Failed;
}

// The job's totals: progress counts the bytes of every listed file.
std::shared_ptr<JobTally> tallyOf(const std::vector<std::string>& files)
{
    auto tally = std::make_shared<JobTally>();
    for (const std::string& path : files) {
        std::error_code ec;
        const platform::FileStatus status = platform::status(platform::pathOf(path), ec);
        // A path without a readable status, or one that is not a regular file, adds nothing: files
        // of 100 and 50 bytes and a missing one give 150. A path listed twice counts twice.
        if (!ec && status.kind == platform::FileKind::Regular)
            tally->bytesTotal += status.id.size;
    }
    return tally;
}

// Ends the job's temporary files however the job ends.
class WorkGuard
{
public:
    explicit WorkGuard(JobContext& context) : context_(context) {}
    ~WorkGuard() { context_.endWork(); }

private:
    JobContext& context_;
};

// Restores the normal pointer however the walk ends.
class BusyGuard
{
public:
    explicit BusyGuard(BranchUi& ui) : ui_(ui) {}
    // Taking the guard does not set the busy state; only its end clears it, whether or not the
    // branch had set it.
    ~BusyGuard() { ui_.setBusy(false); }

private:
    BranchUi& ui_;
};

// Whether path is folder or lies inside it.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    const std::filesystem::path f = std::filesystem::absolute(folder, ec).lexically_normal();
    // The paths are compared component by component, so "/database" is not within "/data". A
    // folder written "/data/" ends in an empty component, which meets "x.tmp" of "/data/x.tmp" as
    // the mismatch; the second test below accepts that case. Symbolic links are not resolved.
    const auto [end, at] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return end == f.end() || (std::next(end) == f.end() && end->empty());
}

// The failure's text; when the data folder ran full, followed by what fills it and how to free it.
std::string failureText(const std::string& text, const std::filesystem::path& path, const std::string& reason,
                        const std::filesystem::path& dataDir)
{
    // The reason is recognised by its text, either the database's own constant or the system's
    // message for a full device, so both sides must keep the same wording.
    const bool full = reason == linedb::LineDatabase::kDiskFullReason ||
                      reason == systemErrorText(std::make_error_code(std::errc::no_space_on_device));
    // A disk that fills up under an output elsewhere gets the plain text, as emptying the data
    // folder is advice for that folder only.
    if (!full || dataDir.empty() || !isWithin(path, dataDir))
        return text;
    return text + "。" + fullDataFolderAdvice(dataDir);
}

JobResult runBranch(const Panel& panel, JobContext& context, BranchUi& ui)
{
    // Made anew for each run, so that a context used again does not carry over the last job's byte
    // counts.
    context.tally = tallyOf(context.files);
    // Nothing in the data folder is touched before it is known to be this user's alone; it is made only when
    // a part of the job needs it.
    try {
        checkDataFolder(context.dataDir);
    } catch (const FileError& e) {
        // Leaves before recovery, work files and branch; runJob still closes the record, so this
        // failure has a report too.
        return {JobOutcome::Failed, e.what()};
    }
    // Recovery comes before this job makes its work files, so it cannot take them for leftovers.
    for (const auto& message : recoverAfterCrash(context.dataDir))
        ui.showMessage(message, BranchUi::Icon::Information);
    // Declared ahead of the busy guard and so destroyed after it: the pointer is restored first,
    // then the work files end, and both happen before runJob closes the record.
    WorkGuard work(context);
    // Made now, before any worker thread may ask for it.
    context.work();
    BusyGuard busy(ui);
    try {
        // The lambda is instantiated for each panel type, and the constexpr chain keeps only the
        // matching call in each. The last else takes every type not named above it, so a new panel
        // needs its own test before it.
        const BranchEnd end = std::visit(
            [&](const auto& p) -> BranchEnd {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, SplitPanel>)
                    return runSplit(p, context, ui);
                else if constexpr (std::is_same_v<T, MergePanel>)
                    return runMerge(p, context, ui);
                else if constexpr (std::is_same_v<T, DeletePanel>)
                    return runDelete(p, context, ui);
                else if constexpr (std::is_same_v<T, FindPanel>)
                    return runFind(p, context, ui);
                else if constexpr (std::is_same_v<T, DistinctPanel>)
                    return runDistinct(p, context, ui);
                else if constexpr (std::is_same_v<T, SortPanel>)
                    return runSort(p, context, ui);
                else if constexpr (std::is_same_v<T, HeadTailPanel>)
                    return runHeadTail(p, context, ui);
                else if constexpr (std::is_same_v<T, ReplacePanel>)
                    return runReplace(p, context, ui);
                else
                    return runConvert(p, context, ui);
            },
            panel);
        return {outcomeOf(end)};
    } catch (const JobCancelled&) {
        return {JobOutcome::Cancelled};
    } catch (const FileError& e) {
        return {JobOutcome::Failed, failureText(e.what(), e.path(), e.reason(), context.dataDir)};
    } catch (const linedb::DatabaseError& e) {
        return {JobOutcome::Failed, failureText(e.what(), e.path(), e.reason(), context.dataDir)};
    } catch (const EncodingError& e) {
        return {JobOutcome::Failed, e.what()};
    } catch (const PatternStopped& e) {
        return {JobOutcome::Failed, e.what()};
    } catch (const std::system_error& e) {
        // std::filesystem's errors among them.
        return {JobOutcome::Failed, systemErrorMessage(e)};
    } catch (const std::bad_alloc&) {
        // Handlers are tried in order: this one and the std::system_error one must stand before
        // std::exception, their base, or such errors would be reported as internal ones with the
        // general text.
        return {JobOutcome::InternalError, kOutOfMemory};
    } catch (const std::exception& e) {
        return {JobOutcome::InternalError, kInternalError + e.what()};
    }
}

} // namespace

const char* commandName(const Panel& panel)
{
    // Indexed by the variant's position, so the order must follow Panel's alternatives. The
    // assertion below compares only the counts and would not notice two names swapped.
    static constexpr const char* names[] = {"split", "merge",    "delete",  "find",   "dedup",
                                            "sort",  "headtail", "replace", "convert"};
    static_assert(std::size(names) == std::variant_size_v<Panel>);
    return names[panel.index()];
}

const char* outcomeName(JobOutcome outcome)
{
    switch (outcome) {
    case JobOutcome::Completed:
        return "completed";
    case JobOutcome::Refused:
        return "refused";
    case JobOutcome::Silent:
        return "silent";
    case JobOutcome::Cancelled:
        return "cancelled";
    case JobOutcome::Failed:
        return "failed";
    // Shares the return after the switch with any value outside the enumerators.
    case JobOutcome::InternalError:
        break;
    }
    return "internal-error";
}

std::string invalidTextNotice(const std::vector<InvalidText>& files)
{
    if (files.empty())
        return {};
    constexpr std::size_t kNamed = 10;
    std::string text = "注意：以下文件中有不属于所用编码的字节，查找和匹配可能因此不全：";
    std::vector<std::string> seen;
    for (const InvalidText& f : files) {
        std::string lines;
        for (std::size_t i = 0; i < f.lines.size(); ++i)
            lines += (i == 0 ? "，第 " : "、") + std::to_string(f.lines[i]);
        if (!lines.empty())
            lines += " 行";
        const std::string entry = f.path + "（" + f.encoding + lines + "）";
        // Only an entry equal in path, encoding and lines is dropped, so a file noted with
        // different lines appears again.
        if (std::find(seen.begin(), seen.end(), entry) != seen.end())
            continue;
        seen.push_back(entry);
    }
    for (std::size_t i = 0; i < seen.size() && i < kNamed; ++i)
        text += (i > 0 ? "、" : "") + seen[i];
    // With 12 distinct entries the first ten are named and the text ends in " 等 12 个文件"; the
    // number is the total, not the rest.
    if (seen.size() > kNamed)
        text += " 等 " + std::to_string(seen.size()) + " 个文件";
    return text;
}

std::string notTextNotice(const std::vector<NotText>& files)
{
    std::string text;
    // The line break goes before each entry but the first, so the text never ends in one. Repeated
    // entries are not merged here.
    for (const NotText& f : files)
        text += (text.empty() ? "" : "\n") + std::string("“") + f.path + "”" + kNotTextNote;
    return text;
}

JobResult runJob(const Panel& panel, JobContext& context, BranchUi& ui)
{
    if (context.files.empty()) {
        ui.showMessage(kEmptyListMessage, BranchUi::Icon::Information);
        // Returns before a record is made, so the result has no report and the context keeps the
        // record it had.
        return {JobOutcome::Refused};
    }
    // A steady clock, so that setting the system time during the job cannot distort the duration.
    const auto started = std::chrono::steady_clock::now();
    // A record is made even when nothing is kept for undo, since the report comes from it; a
    // preview turns keeping off whatever keepForUndo says.
    context.record = std::make_shared<JobRecord>(context.dataDir, commandName(panel), context.undoCopyLimit,
                                                 context.keepForUndo && !context.previewing());
    context.record->setListed(context.files.size());
    context.notes = std::make_shared<FileNotes>();
    JobResult result = runBranch(panel, context, ui);
    result.invalidText = std::move(context.notes->invalidText);
    result.notText = std::move(context.notes->notText);
    // Files worked on at once may be noted in any order; sorting by index restores the list's, and
    // stability keeps entries of one index as they were added.
    std::stable_sort(result.notText.begin(), result.notText.end(),
                     [](const NotText& a, const NotText& b) { return a.index < b.index; });
    // The files were read in list order one at a time, or several at once.
    std::stable_sort(result.invalidText.begin(), result.invalidText.end(),
                     [](const InvalidText& a, const InvalidText& b) { return a.index < b.index; });
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
    result.report = std::make_shared<const JobReport>(
        context.record->finish(outcomeName(result.outcome), result.error, taken.count()));
    return result;
}

} // namespace lindquay
