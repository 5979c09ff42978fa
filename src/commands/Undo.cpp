#include "commands/Undo.h"

#include "job/DataFolder.h"
#include "job/JobReport.h"
#include "job/RecordLock.h"
#include "job/Recovery.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "textio/FileError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

enum class EntryState {
    Undoable,      // as the job left it, and what undo needs is there
    Changed,       // changed since
    AccessChanged, // its mode, owner or access list changed since
    NotMine,       // another user's file: a record of this user's has no say over it
    Gone,          // no longer there
    NotKept,       // replaced, but its old content was not kept
    KeptLost,      // its kept old content is no longer as it was kept
    KeptWider,     // the kept content is someone else's, or would give the file access it does not have now
    AsBefore,      // holds its old content already: an undo cut short put it back
    PathTooLong,   // its whole path is longer than the system takes (from a folder deeper than PATH_MAX)
};

// Whether the files at a and b hold the same bytes.
bool sameBytes(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const FileDescriptor fa = platform::openForReading(a, ec);
    const FileDescriptor fb = fa ? platform::openForReading(b, ec) : FileDescriptor();
    if (!fb)
        return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (std::uint64_t at = 0;;) {
        const std::size_t na = platform::readAt(fa, at, ba.data(), ba.size(), ec);
        if (ec)
            return false;
        const std::size_t nb = platform::readAt(fb, at, bb.data(), na == 0 ? 1 : na, ec);
        if (ec || na != nb)
            return false;
        if (na == 0)
            return true;
        if (std::memcmp(ba.data(), bb.data(), na) != 0)
            return false;
        at += na;
    }
}

EntryState stateOf(const RecordEntry& e)
{
    std::error_code ec;
    const platform::FileStatus file = platform::status(e.file(), ec);
    if (ec == std::errc::filename_too_long)
        return EntryState::PathTooLong;
    if (ec)
        return EntryState::Gone;
    const FileState now = FileState::of(file.id);
    if (!(now == e.after)) {
        if (e.holdsOldContent(now))
            return EntryState::AsBefore;
        // A copy written back in place by an undo cut short before it gave the file its old time.
        if (!e.keptByLink && !e.kept.empty() && now.size == e.before.size &&
            sameBytes(e.file(), e.keptFile()))
            return EntryState::AsBefore;
        return EntryState::Changed;
    }
    if (e.afterAccess && AccessState::at(e.file()) != e.afterAccess)
        return EntryState::AccessChanged;
    // Root works on everyone's files; any other user only on their own.
    const std::uint32_t me = platform::currentUserId();
    if (me != 0 && file.access.owner != me)
        return EntryState::NotMine;
    if (e.kind == RecordEntry::Kind::Created)
        return EntryState::Undoable;
    if (e.kept.empty())
        return EntryState::NotKept;
    const platform::FileStatus kept = platform::linkStatus(e.keptFile(), ec);
    if (ec || kept.kind != platform::FileKind::Regular || !(FileState::of(kept.id) == e.keptState))
        return EntryState::KeptLost;
    // A copy is the job's own file; a kept link is the old file itself, which had the file's owner. Undo
    // never gives the file a mode bit it does not have now (the job kept the old mode).
    const bool ownerFits = e.keptByLink ? kept.access.owner == file.access.owner : kept.access.owner == me;
    if (!ownerFits || (e.keptByLink && (kept.access.mode & ~file.access.mode) != 0))
        return EntryState::KeptWider;
    return EntryState::Undoable;
}

// Writes the kept copy's bytes over e.path through the safe rewrite and gives the file its old mode, owner
// and modification time.
void restoreCopy(const RecordEntry& e, WorkFiles& work)
{
    std::error_code ec;
    const FileDescriptor in = platform::openForReading(e.keptFile(), ec, platform::LastLink::Refuse);
    if (!in)
        FileError::fromErrorCode("读取文件", e.keptFile(), ec);
    const platform::FileAccess now = platform::status(e.file(), ec).access;
    if (ec)
        FileError::fromErrorCode("恢复文件", e.file(), ec);
    // A file the job wrote in place to keep its hard links is put back in place too, for all its names.
    SafeRewrite rewrite(e.file(), work, LineEnding::Lf, nullptr, nullptr, {.keepHardLinks = true});
    // The system copies from file to file without the bytes passing through here; the writer's buffer stays
    // empty, so its position is where the copy ends.
    const FileDescriptor& out = rewrite.out().descriptor();
    platform::copyContent(in, out, ec);
    if (ec)
        FileError::fromErrorCode("恢复文件", e.file(), ec);
    // The old file's time before the copy is named, so that the moment it is back it is known as the old
    // content (RecordEntry::holdsOldContent) by an undo after this one was cut short.
    platform::setModifiedTime(out, e.mtimeNs);
    rewrite.commit();
    // The file keeps the owner it has, and of the old mode only the bits it still has: the job kept the old
    // access, so nothing is lost, and a record can never make a file more open (or set-user-ID) than it is.
    platform::takeAccess(e.file(), {now.owner, now.group, e.mode & now.mode});
    platform::setModifiedTime(e.file(), e.mtimeNs);
    platform::removeFile(e.keptFile());
}

// Puts the old content back: the kept inode itself renamed into place (bytes, mode, owner and time as they
// were, at no cost; its folder is synced with the others at the end), or the copy written back.
void restore(const RecordEntry& e, WorkFiles& work, std::set<fs::path>& toSync)
{
    if (e.keptByLink) {
        const std::error_code ec = platform::renameOver(e.keptFile(), e.file());
        if (!ec) {
            toSync.insert(e.file().parent_path());
            return;
        }
        if (ec != std::errc::cross_device_link)
            FileError::fromErrorCode("恢复文件", e.file(), ec);
        // The data folder has moved to another file system since.
    }
    restoreCopy(e, work);
}

std::string keptAt(const RecordEntry& e)
{
    return e.kept.empty() ? std::string() : "；原来的内容保存在“" + e.kept + "”，直到下一次处理";
}

// Why undo leaves a file alone, in the report and in "nothing to undo"; empty for a file undo does something
// with or has nothing to say about (a new file that is gone).
std::string leftNote(const RecordEntry& e, EntryState state)
{
    switch (state) {
    case EntryState::Changed:
        return "处理后已被修改，保持原样" + keptAt(e);
    case EntryState::Gone:
        return e.kind == RecordEntry::Kind::Created ? std::string()
                                                    : "处理后已被删除或移走，保持原样" + keptAt(e);
    case EntryState::PathTooLong:
        return "完整路径长 " + std::to_string(e.path.size()) +
               " 字节，超过了系统对路径长度的上限，撤销无法处理它，保持原样" + keptAt(e);
    case EntryState::NotKept:
        return "原来的内容没有保存（超过撤销副本的大小上限），无法恢复";
    case EntryState::KeptLost:
        return "保存的原内容已被改动或删除，无法恢复";
    case EntryState::AccessChanged:
        return "处理后权限、所有者或访问控制列表已被修改，保持原样" + keptAt(e);
    case EntryState::NotMine:
        return "不属于当前用户，撤销记录对它不予采信，保持原样";
    case EntryState::KeptWider:
        return "保存的原内容不属于当前用户或文件的所有者，或会放宽文件的权限，不予采信，保持原样";
    case EntryState::Undoable:
    case EntryState::AsBefore:
        break;
    }
    return {};
}

std::string leftLine(const std::string& path, const std::string& note)
{
    return "“" + path + "”：" + note;
}

std::string nothingToUndoWith(const std::vector<std::string>& left)
{
    std::string text = kNothingToUndo;
    for (const std::string& line : left)
        text += "\n" + line;
    return text;
}

} // namespace

std::string UndoPlan::question() const
{
    std::string text = "将";
    if (restore > 0)
        text += "恢复 " + std::to_string(restore) + " 个文件";
    if (restore > 0 && remove > 0)
        text += "，";
    if (remove > 0)
        text += "删除 " + std::to_string(remove) + " 个新文件";
    text += "，是否继续？";
    if (leave > 0)
        text += "\n（另有 " + std::to_string(leave) + " 个文件在处理后已被改动或无法恢复，将保持原样。）";
    return text;
}

std::string UndoPlan::heading() const
{
    return "撤销" + (when.empty() ? std::string("上次") : " " + when + " ") + "的 " +
           commandCaption(command) + "：";
}

namespace {

// "12:03" for a time of today, "12月24日 12:03" for another day.
std::string timeText(std::int64_t ns)
{
    const std::time_t then = static_cast<std::time_t>(ns / 1'000'000'000);
    const std::tm at = platform::localTime(then);
    const std::tm today = platform::localTime(std::time(nullptr));
    char text[64];
    if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday)
        std::snprintf(text, sizeof text, "%02d:%02d", at.tm_hour, at.tm_min);
    else
        std::snprintf(text, sizeof text, "%d月%d日 %02d:%02d", at.tm_mon + 1, at.tm_mday, at.tm_hour,
                      at.tm_min);
    return text;
}

} // namespace

std::string UndoPlan::nothingToUndo() const
{
    return nothingToUndoWith(left);
}

UndoPlan planUndo(const fs::path& dataDir)
{
    UndoPlan plan;
    try {
        checkDataFolder(dataDir);
    } catch (const std::exception&) {
        return plan;
    }
    // What undo's clean-up after a job that died would do comes first, as it does in undo.
    const RecoveryPlan recovery = planRecovery(dataDir);
    for (const InterruptedWrite& w : recovery.writes) {
        if (w.file.empty()) {
            plan.left.push_back(w.message);
        } else if (w.restored) {
            ++plan.restore;
            plan.recovery.push_back(w.message);
        } else {
            ++plan.leave;
            plan.left.push_back(leftLine(platform::textOf(w.file), w.message));
        }
    }
    for (const fs::path& temp : recovery.temporaries)
        plan.recovery.push_back("将删除中断的作业留下的临时文件“" + platform::textOf(temp) + "”");
    std::optional<JobRecordData> record;
    try {
        record = loadLastRecord(dataDir);
    } catch (const std::exception&) {
        return plan;
    }
    if (!record)
        return plan;
    plan.command = record->report.command;
    // The record is written as the job ends.
    std::error_code ec;
    if (const platform::FileStatus recorded = platform::status(undoFolder(dataDir) / "record.json", ec); !ec)
        plan.when = timeText(recorded.id.mtimeNs);
    for (const auto& e : record->entries) {
        const EntryState state = stateOf(e);
        if (state == EntryState::Undoable) {
            ++(e.kind == RecordEntry::Kind::Created ? plan.remove : plan.restore);
        } else if (const std::string note = leftNote(e, state); !note.empty()) {
            ++plan.leave;
            plan.left.push_back(leftLine(e.path, note));
        }
    }
    return plan;
}

JobResult undoLastJob(JobContext& context)
{
    const auto started = std::chrono::steady_clock::now();
    // The temporary files of the copies written back go with the undo.
    struct EndWork
    {
        JobContext& context;
        ~EndWork() { context.endWork(); }
    } endWork{context};
    try {
        checkDataFolder(context.dataDir);
        // A job that died while it wrote a file in place left it half written: that comes first.
        std::vector<InterruptedWrite> interrupted;
        recoverAfterCrash(context.dataDir, interrupted);
        const RecordLock lock(context.dataDir);
        std::optional<JobRecordData> record = loadLastRecord(context.dataDir, lock);
        if (!record && interrupted.empty())
            return JobResult::refused(kNothingToUndo);
        if (!record)
            record = JobRecordData{};

        auto report = std::make_shared<JobReport>();
        report->command = "undo";
        report->listed = record->entries.size() + interrupted.size();
        if (!record->report.command.empty())
            report->notes.push_back("撤销的作业：" + commandCaption(record->report.command));
        JobRecordData rest{record->id, {}, record->report};
        bool anything = false;
        std::vector<std::string> left;
        // Each folder that changed is made durable once, after all its files.
        std::set<fs::path> toSync;
        bool cancelled = false;
        const std::size_t count = record->entries.size();
        for (std::size_t done = 0; done < count; ++done) {
            // The last change first.
            const RecordEntry& e = record->entries[count - 1 - done];
            if (cancelled || context.cancelRequested()) {
                cancelled = true;
                rest.entries.insert(rest.entries.begin(), e);
                continue;
            }
            if (context.onProgress)
                context.onProgress(done, done, 0, 0);
            FileFigures figures;
            figures.index = count - 1 - done;
            figures.path = e.path;
            const bool created = e.kind == RecordEntry::Kind::Created;
            const EntryState state = stateOf(e);
            const std::string note = leftNote(e, state);
            switch (state) {
            case EntryState::Undoable:
                anything = true;
                try {
                    if (created) {
                        if (const std::error_code ec = platform::removeFile(e.file()))
                            FileError::fromErrorCode("删除文件", e.file(), ec);
                        toSync.insert(e.file().parent_path());
                        figures.role = "removed";
                        figures.notes.push_back("已删除（这项作业新建的文件）");
                    } else {
                        restore(e, context.work(), toSync);
                        figures.role = "restored";
                        figures.notes.push_back("已恢复原来的内容");
                    }
                } catch (const FileError& error) {
                    figures.role = "left";
                    figures.notes.push_back(std::string("未能恢复：") + error.what() + keptAt(e));
                    rest.entries.insert(rest.entries.begin(), e);
                }
                break;
            case EntryState::AsBefore:
                figures.role = "restored";
                figures.notes.push_back("已是原来的内容（之前中断的撤销已恢复它）");
                if (!e.keptByLink && !e.kept.empty()) {
                    // What that undo may not have come to.
                    platform::setModifiedTime(e.file(), e.mtimeNs);
                    platform::removeFile(e.keptFile());
                }
                break;
            case EntryState::Changed:
            case EntryState::Gone:
            case EntryState::AccessChanged:
            case EntryState::PathTooLong:
                figures.role = state == EntryState::Gone && created ? "gone" : "left";
                figures.notes.push_back(note.empty() ? std::string("已不存在") : note);
                if (!e.kept.empty())
                    rest.entries.insert(rest.entries.begin(), e);
                break;
            case EntryState::NotMine:
            case EntryState::KeptWider:
            case EntryState::NotKept:
            case EntryState::KeptLost:
                figures.role = "left";
                figures.notes.push_back(note);
                break;
            }
            if (figures.role == "left")
                left.push_back(leftLine(figures.path, figures.notes.front()));
            report->files.push_back(std::move(figures));
        }
        for (std::size_t i = 0; i < interrupted.size(); ++i) {
            const InterruptedWrite& w = interrupted[i];
            if (w.file.empty()) {
                report->notes.push_back(w.message); // about the data folder, not a file
                left.push_back(w.message);
                continue;
            }
            FileFigures figures;
            figures.index = count + i;
            figures.path = platform::textOf(w.file);
            figures.role = w.restored ? "restored" : "left";
            figures.notes.push_back(w.message);
            anything = anything || w.restored;
            if (!w.restored)
                left.push_back(leftLine(figures.path, w.message));
            report->files.push_back(std::move(figures));
        }
        for (const auto& folder : toSync)
            platform::syncFolder(folder);
        if (!record->id.empty())
            replaceLastRecord(context.dataDir, rest, lock);
        const auto finishReport = [&](const char* outcome) {
            std::stable_sort(report->files.begin(), report->files.end(),
                             [](const FileFigures& a, const FileFigures& b) { return a.index < b.index; });
            report->outcome = outcome;
            report->seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        };
        if (!anything && !cancelled) {
            JobResult refused = JobResult::refused(nothingToUndoWith(left));
            // The files it left stay in the report, so that a caller can tell "nothing to undo" from an undo
            // that had files to undo and could not.
            if (!left.empty()) {
                finishReport("refused");
                refused.report = report;
            }
            return refused;
        }
        if (context.onProgress && count > 0)
            context.onProgress(count, count - 1, 0, 0);
        finishReport(cancelled ? "cancelled" : "completed");
        return {cancelled ? JobOutcome::Cancelled : JobOutcome::Completed, {}, report};
    } catch (const FileError& e) {
        return {JobOutcome::Failed, e.what()};
    } catch (const std::system_error& e) {
        return {JobOutcome::Failed, systemErrorMessage(e)};
    }
}

} // namespace lindquay
