#include "job/Recovery.h"

#include "job/JournalFormat.h"
#include "job/WorkFiles.h"
#include "linedb/LineTable.h"
#include "platform/FileDescriptor.h"
#include "textio/FileError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

enum class TargetState {
    Old,     // holds its old content: the in-place write had not begun
    Partial, // the new content up to some point, the old content after it: only our write leaves that
    Other,   // anything else: changed by someone since
};

// Which state the target (descriptor t) is in, given its old content (descriptor o) and the new content being
// written over it (descriptor n, or -1 when that is gone).
TargetState stateOf(int t, int o, int n)
{
    struct stat ts
    {
    }, os{}, ns{};
    if (::fstat(t, &ts) != 0 || ::fstat(o, &os) != 0 || (n >= 0 && ::fstat(n, &ns) != 0))
        return TargetState::Other;
    const off_t lt = ts.st_size, lo = os.st_size, ln = n >= 0 ? ns.st_size : -1;
    std::unique_ptr<char[]> tb(new char[journal::kBlock]), ob(new char[journal::kBlock]),
        nb(new char[journal::kBlock]);
    off_t prefixNew = 0;      // t and n agree on [0, prefixNew)
    bool prefixOpen = n >= 0; // ... and maybe further
    off_t lastOldDiff = -1;   // the last place where t and o differ, within both
    for (off_t at = 0; at < lt; at += static_cast<off_t>(journal::kBlock)) {
        const ssize_t nt = journal::readFully(t, tb.get(), journal::kBlock, at);
        if (nt <= 0)
            return TargetState::Other;
        const ssize_t no = at < lo ? journal::readFully(o, ob.get(), journal::kBlock, at) : 0;
        if (no < 0)
            return TargetState::Other;
        for (ssize_t i = 0; i < std::min(nt, no); ++i) {
            if (tb[static_cast<std::size_t>(i)] != ob[static_cast<std::size_t>(i)])
                lastOldDiff = at + i;
        }
        if (prefixOpen) {
            const ssize_t nn = at < ln ? journal::readFully(n, nb.get(), journal::kBlock, at) : 0;
            if (nn < 0)
                return TargetState::Other;
            ssize_t i = 0;
            while (i < std::min(nt, nn) && tb[static_cast<std::size_t>(i)] == nb[static_cast<std::size_t>(i)])
                ++i;
            prefixNew = at + i;
            prefixOpen = i == nt;
        }
    }
    if (lt == lo && lastOldDiff < 0)
        return TargetState::Old;
    // Written up to k: n[0, k) then o[k, lo), as long as the old content was; beyond it n[0, k) alone.
    if (n >= 0 && prefixNew == lt && (lt == ln || lt > lo))
        return TargetState::Partial;
    if (n >= 0 && lt == lo && lastOldDiff + 1 <= prefixNew)
        return TargetState::Partial;
    return TargetState::Other;
}

std::string quoted(const fs::path& path)
{
    return "“" + path.string() + "”";
}

// Rolls back one in-place write that a dead job left unfinished.
void recoverInPlace(const fs::path& kept, const fs::path& target, const fs::path& newContent, dev_t device,
                    ino_t inode, std::vector<std::string>& messages)
{
    FileDescriptor o = FileDescriptor::open(kept, O_RDONLY);
    if (!o)
        return; // nothing left to restore from
    const std::string intro = "上次的作业在改写文件" + quoted(target) + "时中断";
    const std::string keptAt = "它原来的内容保存在" + quoted(kept);
    const FileDescriptor t = FileDescriptor::open(target, O_RDWR | O_NONBLOCK | O_NOCTTY);
    struct stat ts
    {
    };
    if (!t || ::fstat(t.get(), &ts) != 0 || !S_ISREG(ts.st_mode) || ts.st_dev != device ||
        ts.st_ino != inode) {
        messages.push_back(intro + "，此后该文件已被移走或替换，所以没有恢复；" + keptAt);
        return;
    }
    const TargetState state = stateOf(t.get(), o.get(), FileDescriptor::open(newContent, O_RDONLY).get());
    bool removeKept = false;
    if (state == TargetState::Old) {
        removeKept = true;
    } else if (state == TargetState::Other) {
        messages.push_back(intro + "，此后该文件已被改动，所以没有恢复；" + keptAt);
    } else if (const int err = copyOver(o.get(), t.get())) {
        messages.push_back(intro + "，恢复它原来的内容失败（" + systemErrorText(err) + "）；" + keptAt);
    } else {
        messages.push_back(intro + "，已恢复它原来的内容");
        removeKept = true;
    }
    o.reset();
    if (removeKept)
        ::unlink(kept.c_str());
}

// Removes a kept copy that a journal names, as long as it is one: a file in the data folder's kept/.
void removeKeptCopy(const fs::path& kept, const fs::path& dataDir)
{
    struct stat st
    {
    };
    if (kept.parent_path() == dataDir / "kept" && ::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(kept.c_str());
}

void removeWorkFile(const fs::path& path)
{
    struct stat st
    {
    };
    if (isWorkFileName(path.filename().native()) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path.c_str());
}

void recoverJournal(const fs::path& path, const fs::path& dataDir, std::vector<std::string>& messages)
{
    const FileDescriptor fd = FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd)
        return;
    struct stat mine
    {
    }, named{};
    // A journal that is locked belongs to a job that is still running.
    if (::fstat(fd.get(), &mine) != 0 || !S_ISREG(mine.st_mode) ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::stat(path.c_str(), &named) != 0 ||
        named.st_ino != mine.st_ino || named.st_dev != mine.st_dev)
        return;
    std::string text;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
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
        } else if (line[0] == 'W' && fields.size() == 5) {
            writes.push_back({std::move(fields)});
        } else if (line[0] == 'D' && fields.size() == 1) {
            for (auto& w : writes) {
                if (w.fields[0] == fields[0])
                    w.done = true;
            }
        }
    }
    for (const auto& kept : keptCopies) {
        const bool written = std::any_of(writes.begin(), writes.end(),
                                         [&](const Write& w) { return w.fields[0] == kept.native(); });
        if (!written)
            removeKeptCopy(kept, dataDir);
    }
    for (const auto& w : writes) {
        if (w.done) {
            removeKeptCopy(w.fields[0], dataDir);
            continue;
        }
        char* end = nullptr;
        const auto device = static_cast<dev_t>(std::strtoull(w.fields[3].c_str(), &end, 10));
        const auto inode = static_cast<ino_t>(std::strtoull(w.fields[4].c_str(), &end, 10));
        recoverInPlace(w.fields[0], w.fields[1], w.fields[2], device, inode, messages);
    }
    for (const auto& temp : temps)
        removeWorkFile(temp);
    ::unlink(path.c_str()); // before the lock goes with the descriptor
}

} // namespace

std::vector<std::string> recoverInterruptedJobs(const fs::path& dataDir)
{
    std::vector<std::string> messages;
    if (dataDir.empty())
        return messages;
    std::error_code ec;
    std::vector<fs::path> journals;
    for (auto it = fs::directory_iterator(dataDir / "jobs", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > journal::kSuffix.size() && name.ends_with(journal::kSuffix))
            journals.push_back(it->path());
    }
    for (const auto& journal : journals)
        recoverJournal(journal, journal::absolutePath(dataDir), messages);
    // The one shared scratch file of earlier versions.
    const fs::path legacy = dataDir / "~tmp.tmp";
    struct stat st
    {
    };
    if (::lstat(legacy.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(legacy.c_str());
    return messages;
}

std::vector<std::string> recoverAfterCrash(const std::filesystem::path& dataDir)
{
    std::vector<std::string> messages = recoverInterruptedJobs(dataDir);
    linedb::LineDatabase::discardAbandonedTable(dataDir);
    return messages;
}

} // namespace lindquay
