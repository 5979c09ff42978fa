#include "job/Recovery.h"

#include "job/DataFolder.h"
#include "job/JournalFormat.h"
#include "job/WorkFiles.h"
#include "linedb/LineDatabase.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "textio/FileError.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

enum class TargetState {
    Old,     // holds its old content: the in-place write had not begun
    Partial, // the new content up to some point, the old content after it: only our write leaves that
    Other,   // anything else: changed by someone since
};

// Up to a block of fd's bytes at offset; -1 when they cannot be read.
std::int64_t readBlock(const FileDescriptor& fd, char* data, std::int64_t offset)
{
    std::error_code ec;
    const std::size_t n = platform::readAt(fd, static_cast<std::uint64_t>(offset), data, journal::kBlock, ec);
    return ec ? -1 : static_cast<std::int64_t>(n);
}

// Which state the target (t) is in, given its old content (o) and the new content being written over it (n,
// empty when that is gone).
TargetState stateOf(const FileDescriptor& t, const FileDescriptor& o, const FileDescriptor& n)
{
    std::error_code et, eo, en;
    const platform::FileStatus ts = platform::status(t, et), os = platform::status(o, eo);
    const platform::FileStatus ns = n ? platform::status(n, en) : platform::FileStatus{};
    if (et || eo || en)
        return TargetState::Other;
    const auto lt = static_cast<std::int64_t>(ts.id.size), lo = static_cast<std::int64_t>(os.id.size);
    const std::int64_t ln = n ? static_cast<std::int64_t>(ns.id.size) : -1;
    std::unique_ptr<char[]> tb(new char[journal::kBlock]), ob(new char[journal::kBlock]),
        nb(new char[journal::kBlock]);
    std::int64_t prefixNew = 0;    // t and n agree on [0, prefixNew)
    bool prefixOpen = n.valid();   // ... and maybe further
    std::int64_t lastOldDiff = -1; // the last place where t and o differ, within both
    for (std::int64_t at = 0; at < lt; at += static_cast<std::int64_t>(journal::kBlock)) {
        const std::int64_t nt = readBlock(t, tb.get(), at);
        if (nt <= 0)
            return TargetState::Other;
        const std::int64_t no = at < lo ? readBlock(o, ob.get(), at) : 0;
        if (no < 0)
            return TargetState::Other;
        for (std::int64_t i = 0; i < std::min(nt, no); ++i) {
            if (tb[static_cast<std::size_t>(i)] != ob[static_cast<std::size_t>(i)])
                lastOldDiff = at + i;
        }
        if (prefixOpen) {
            const std::int64_t nn = at < ln ? readBlock(n, nb.get(), at) : 0;
            if (nn < 0)
                return TargetState::Other;
            std::int64_t i = 0;
            while (i < std::min(nt, nn) && tb[static_cast<std::size_t>(i)] == nb[static_cast<std::size_t>(i)])
                ++i;
            prefixNew = at + i;
            prefixOpen = i == nt;
        }
    }
    if (lt == lo && lastOldDiff < 0)
        return TargetState::Old;
    // Written up to k: n[0, k) then o[k, lo), as long as the old content was; beyond it n[0, k) alone.
    if (n && prefixNew == lt && (lt == ln || lt > lo))
        return TargetState::Partial;
    if (n && lt == lo && lastOldDiff + 1 <= prefixNew)
        return TargetState::Partial;
    return TargetState::Other;
}

std::string quoted(const fs::path& path)
{
    return "“" + platform::textOf(path) + "”";
}

bool isMine(const platform::FileStatus& st)
{
    return st.access.owner == platform::currentUserId();
}

// Rolls back one in-place write that a dead job left unfinished. The journal line is believed only within
// limits: the old content must be a file of this user's in the data folder's kept/, and the target this
// user's file (root excepted, who works on everyone's); anything else is named and left alone. With mtimeNs
// (the target's time before the write; absent from the journals of earlier versions) the file gets that back
// too, so that it is again exactly the file the job found.
// With look, only what would become of it is said ("restored": it would be), and nothing is touched.
void recoverInPlace(const fs::path& kept, const fs::path& target, const fs::path& newContent,
                    std::uint64_t device, std::uint64_t inode, std::optional<std::int64_t> mtimeNs,
                    const fs::path& dataDir, bool look, std::vector<InterruptedWrite>& writes)
{
    const std::string notRestored = look ? "不会恢复" : "没有恢复";
    std::error_code ec;
    platform::FileStatus ks;
    FileDescriptor o = platform::openForReading(kept, ks, ec, platform::LastLink::Refuse);
    if (!o && ec == std::errc::no_such_file_or_directory)
        return; // nothing left to restore from
    const std::string intro = "上次的作业在改写文件" + quoted(target) + "时中断";
    if (!o || ec || ks.kind != platform::FileKind::Regular || !isMine(ks) ||
        kept.parent_path() != dataDir / "kept" || kept.filename() == "..") {
        writes.push_back({target, false,
                          intro + "，但作业日志所指的原内容" + quoted(kept) +
                              "不是数据文件夹中属于当前用户的文件，不予采信，" + notRestored});
        return;
    }
    const std::string keptAt = "它原来的内容保存在" + quoted(kept);
    platform::FileStatus ts;
    const FileDescriptor t =
        look ? platform::openForReading(target, ts, ec) : platform::openForUpdate(target, ts, ec);
    if (!t || ec || ts.kind != platform::FileKind::Regular || ts.id.device != device ||
        ts.id.inode != inode) {
        writes.push_back(
            {target, false, intro + "，此后该文件已被移走或替换，所以" + notRestored + "；" + keptAt});
        return;
    }
    if (!isMine(ts) && platform::currentUserId() != 0) {
        writes.push_back(
            {target, false,
             intro + "，但该文件不属于当前用户，作业日志对它不予采信，" + notRestored + "；" + keptAt});
        return;
    }
    const TargetState state =
        stateOf(t, o, platform::openForReading(newContent, ec, platform::LastLink::Refuse));
    bool removeKept = false;
    if (look) {
        if (state == TargetState::Partial)
            writes.push_back({target, true, intro + "，将恢复它原来的内容"});
        else if (state == TargetState::Other)
            writes.push_back({target, false, intro + "，此后该文件已被改动，所以不会恢复；" + keptAt});
        return;
    }
    if (state == TargetState::Old) {
        removeKept = true;
    } else if (state == TargetState::Other) {
        writes.push_back({target, false, intro + "，此后该文件已被改动，所以没有恢复；" + keptAt});
    } else if (const std::error_code err = copyOver(o, t)) {
        writes.push_back(
            {target, false, intro + "，恢复它原来的内容失败（" + systemErrorText(err) + "）；" + keptAt});
    } else {
        writes.push_back({target, true, intro + "，已恢复它原来的内容"});
        removeKept = true;
    }
    if (removeKept && mtimeNs)
        platform::setModifiedTime(t, *mtimeNs);
    o.reset();
    if (removeKept)
        platform::removeFile(kept);
}

// Whether path names a regular file itself (not through a symlink), and one of this user's.
bool isPlainFile(const fs::path& path)
{
    std::error_code ec;
    const platform::FileStatus st = platform::linkStatus(path, ec);
    return !ec && st.kind == platform::FileKind::Regular && isMine(st);
}

// Removes a kept copy that a journal names, as long as it is one: a file in the data folder's kept/.
void removeKeptCopy(const fs::path& kept, const fs::path& dataDir)
{
    if (kept.parent_path() == dataDir / "kept" && isPlainFile(kept))
        platform::removeFile(kept);
}

void removeWorkFile(const fs::path& path)
{
    if (isWorkFileName(platform::textOf(path.filename())) && isPlainFile(path))
        platform::removeFile(path);
}

// With look (a RecoveryPlan), nothing is touched: what would be done goes into it.
void recoverJournal(const fs::path& path, const fs::path& dataDir, std::vector<InterruptedWrite>& outcomes,
                    RecoveryPlan* look)
{
    platform::FileStatus mine;
    std::error_code ec;
    const FileDescriptor fd = platform::openForReading(path, mine, ec, platform::LastLink::Refuse);
    if (!fd || ec || mine.kind != platform::FileKind::Regular)
        return;
    if (!isMine(mine)) {
        outcomes.push_back({{},
                            false,
                            "数据文件夹中的作业日志" + quoted(path) +
                                "不属于当前用户，不予采信，其中所列的文件都没有动过；请删除它"});
        return;
    }
    // A journal that is locked belongs to a job that is still running.
    if (!platform::tryLockExclusive(fd, ec))
        return;
    const platform::FileId named = platform::status(path, ec).id;
    if (ec || !named.sameFile(mine.id))
        return;
    std::string text;
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = platform::readAt(fd, text.size(), buf, sizeof buf, ec);
        if (ec || n == 0)
            break;
        text.append(buf, n);
    }
    struct Write
    {
        std::vector<std::string> fields;
        bool done = false;
    };
    std::vector<Write> writes;
    std::vector<fs::path> temps;
    std::vector<fs::path> keptCopies; // made for an in-place write that may never have begun
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a record cut off by the crash was never acted on
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        if (line.size() < 2 || line[1] != '\t')
            continue;
        std::vector<std::string> fields = journal::splitFields(line.substr(2));
        if (line[0] == 'T' && fields.size() == 1) {
            temps.emplace_back(fields[0]);
        } else if (line[0] == 'K' && fields.size() == 1) {
            keptCopies.emplace_back(fields[0]);
        } else if (line[0] == 'W' && (fields.size() == 5 || fields.size() == 6)) {
            writes.push_back({std::move(fields)});
        } else if (line[0] == 'D' && fields.size() == 1) {
            for (auto& w : writes) {
                if (w.fields[0] == fields[0])
                    w.done = true;
            }
        }
    }
    if (look) {
        for (const auto& w : writes) {
            if (w.done)
                continue;
            char* end = nullptr;
            recoverInPlace(platform::pathOf(w.fields[0]), platform::pathOf(w.fields[1]),
                           platform::pathOf(w.fields[2]), std::strtoull(w.fields[3].c_str(), &end, 10),
                           std::strtoull(w.fields[4].c_str(), &end, 10), std::nullopt, dataDir, true,
                           outcomes);
        }
        // Those in the data folder are its own business; those beside the user's files are seen.
        for (const auto& temp : temps) {
            const fs::path within = temp.lexically_normal().lexically_relative(dataDir);
            const bool inData = !within.empty() && *within.begin() != "..";
            if (!inData && isWorkFileName(platform::textOf(temp.filename())) && isPlainFile(temp))
                look->temporaries.push_back(temp);
        }
        return;
    }
    for (const auto& kept : keptCopies) {
        const bool written = std::any_of(writes.begin(), writes.end(), [&](const Write& w) {
            return w.fields[0] == platform::textOf(kept);
        });
        if (!written)
            removeKeptCopy(kept, dataDir);
    }
    for (const auto& w : writes) {
        if (w.done) {
            removeKeptCopy(platform::pathOf(w.fields[0]), dataDir);
            continue;
        }
        char* end = nullptr;
        const std::uint64_t device = std::strtoull(w.fields[3].c_str(), &end, 10);
        const std::uint64_t inode = std::strtoull(w.fields[4].c_str(), &end, 10);
        std::optional<std::int64_t> mtimeNs;
        if (w.fields.size() == 6)
            mtimeNs = std::strtoll(w.fields[5].c_str(), &end, 10);
        recoverInPlace(platform::pathOf(w.fields[0]), platform::pathOf(w.fields[1]),
                       platform::pathOf(w.fields[2]), device, inode, mtimeNs, dataDir, false, outcomes);
    }
    for (const auto& temp : temps)
        removeWorkFile(temp);
    platform::removeFile(path); // before the lock goes with the descriptor
}

} // namespace

namespace {

void recoverJournals(const fs::path& dataDir, std::vector<InterruptedWrite>& writes,
                     RecoveryPlan* look = nullptr)
{
    if (dataDir.empty())
        return;
    std::error_code ec;
    std::vector<fs::path> journals;
    for (auto it = fs::directory_iterator(dataDir / "jobs", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = platform::textOf(it->path().filename());
        if (name.size() > journal::kSuffix.size() && name.ends_with(journal::kSuffix))
            journals.push_back(it->path());
    }
    for (const auto& journal : journals)
        recoverJournal(journal, journal::absolutePath(dataDir), writes, look);
    // The one shared scratch file of earlier versions.
    const fs::path legacy = dataDir / "~tmp.tmp";
    if (isPlainFile(legacy) && !look)
        platform::removeFile(legacy);
}

std::vector<std::string> messagesOf(const std::vector<InterruptedWrite>& writes)
{
    std::vector<std::string> messages;
    for (const InterruptedWrite& w : writes)
        messages.push_back(w.message);
    return messages;
}

} // namespace

std::vector<std::string> recoverInterruptedJobs(const fs::path& dataDir)
{
    std::vector<InterruptedWrite> writes;
    recoverJournals(dataDir, writes);
    return messagesOf(writes);
}

std::vector<std::string> recoverAfterCrash(const fs::path& dataDir, std::vector<InterruptedWrite>& writes)
{
    try {
        checkDataFolder(dataDir);
    } catch (const FileError& e) {
        writes.push_back({{}, false, e.what()});
        return {e.what()};
    }
    const std::size_t before = writes.size();
    recoverJournals(dataDir, writes);
    linedb::LineDatabase::discardAbandonedTable(dataDir);
    return messagesOf({writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()});
}

std::vector<std::string> recoverAfterCrash(const fs::path& dataDir)
{
    std::vector<InterruptedWrite> writes;
    return recoverAfterCrash(dataDir, writes);
}

RecoveryPlan planRecovery(const fs::path& dataDir)
{
    RecoveryPlan plan;
    try {
        checkDataFolder(dataDir);
    } catch (const FileError& e) {
        plan.writes.push_back({{}, false, e.what()});
        return plan;
    }
    recoverJournals(dataDir, plan.writes, &plan);
    return plan;
}

} // namespace lindquay
