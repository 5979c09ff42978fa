/*
 * Creates a job's temporary files and kept copies of old content, and journals them under the data
 * folder so that a later job can clean up after a crash. Each journal is locked with flock while
 * its job lives, which is how recovery tells a running job from a dead one. Around an in-place
 * write the order is fixed: K before the kept copy is made, W on disk before the target is
 * touched, D once the write is complete. recoverInterruptedJobs replays the unlocked journals,
 * rolling back writes that have W but no D before it deletes temporary files. On a normal end the
 * destructor removes the journal, and the kept copies stay.
 */
#include "textio/WorkFiles.h"

#include "textio/FileError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempPrefix = ".lindquay-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kJournalSuffix = ".job";
constexpr std::size_t kBlock = 1 << 20;
// The file's own name in a kept copy's name is cut to this many bytes, so the whole name always fits.
constexpr std::size_t kKeptNameBytes = 160;

const std::string kKeepOperation = "把原内容保存到数据文件夹";

// Lower-case hex of fixed width, padded with zeros on the left; higher digits that do not fit are
// dropped. hexDigits(0x1f3, 8) gives "000001f3", and hexDigits(0x12345, 4) gives "2345".
std::string hexDigits(std::uint64_t value, int digits)
{
    static const char* hex = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = hex[value & 0xF];
    return out;
}

std::uint64_t randomBits()
{
    std::uint64_t value = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting while the kernel's pool is not ready
    // yet. The generator below then takes over, seeded once per thread. The values only have to
    // make name clashes rare, since the files are opened with O_EXCL.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    static thread_local std::mt19937_64 fallback(std::random_device{}() ^
                                                 static_cast<std::uint64_t>(::getpid()));
    return fallback();
}

// Flushes the folder itself, because syncing a new file does not guarantee that its directory
// entry survives a crash. Failure is ignored. An empty path stands for the current folder.
void syncFolder(const fs::path& folder)
{
    const FileDescriptor fd =
        FileDescriptor::open(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
    if (fd)
        ::fsync(fd.get());
}

// Journal fields are separated by TAB and records by LF; both may occur in a path.
std::string escape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    // '%' has to be escaped along with the separators, or unescape() would take a literal "%09" in
    // a path for a TAB: "a%09" is written as "a%2509" and reads back as "a%09".
    for (const char c : field) {
        if (c == '%')
            out += "%25";
        else if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Two more characters must follow the '%', and only the three codes that escape() writes
        // are turned back. Anything else, such as a lone '%' at the end, is copied as it is.
        if (field[i] == '%' && i + 2 < field.size()) {
            const std::string_view code = field.substr(i + 1, 2);
            if (code == "25" || code == "09" || code == "0A") {
                out += code == "25" ? '%' : code == "09" ? '\t' : '\n';
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Splits first and unescapes each piece afterwards, so an escaped TAB stays inside its field.
// Empty fields are kept: "a", TAB, TAB, "b" gives three fields, and an empty line gives one empty
// field. The field counts that recoverJournal() checks rely on this.
std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

bool writeAll(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        // pwrite may take fewer bytes than asked; the pointer, size and offset then move on
        // together and the next turn writes the rest.
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Reads up to size bytes at offset; fewer only at the end of the file. -1 on an error.
ssize_t readFully(int fd, char* data, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Copies all of in to out from offset 0 without touching either descriptor's position. Returns 0 or errno.
int copyData(int in, int out, std::uint64_t& copied, bool hook)
{
    std::unique_ptr<char[]> buf(new char[kBlock]);
    copied = 0;
    // copied is both the running total and the offset for reading and writing. A file of 2500000
    // bytes goes in blocks of 1048576, 1048576 and 402848, and the fourth read returns 0 and ends
    // the loop. On an error, copied counts only the blocks written whole.
    for (;;) {
        const ssize_t n = readFully(in, buf.get(), kBlock, static_cast<off_t>(copied));
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (!writeAll(out, buf.get(), static_cast<std::size_t>(n), static_cast<off_t>(copied)))
            return errno;
        copied += static_cast<std::uint64_t>(n);
        if (hook && testhooks::afterCopyBlock)
            testhooks::afterCopyBlock();
    }
}

// The end of a file's name, at most maxBytes long and cut where a UTF-8 character starts.
std::string shortName(const fs::path& file, std::size_t maxBytes)
{
    std::string name = file.filename().string();
    if (name.size() <= maxBytes)
        return name;
    std::size_t cut = maxBytes;
    // Bytes of the form 10xxxxxx continue a character. If the limit falls on the third byte of a
    // three-byte character, cut moves back two places and the whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Journals name files absolutely: the job that cleans up may run in another folder.
fs::path absolutePath(const fs::path& path)
{
    // An empty path, such as the parent of a bare file name, means the current folder. When the
    // current folder cannot be found out, the path is returned unchanged.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
    return ec ? path : absolute;
}

} // namespace

bool isWorkFileName(std::string_view name)
{
    // The length is 10 + 16 + 4 = 30 bytes, and testing it first keeps the substr positions below
    // within the name. Recovery deletes a journalled temporary file only if its name passes here,
    // so this test and the name built in createTemp() must change together.
    if (name.size() != kTempPrefix.size() + 16 + kTempSuffix.size() ||
        name.substr(0, kTempPrefix.size()) != kTempPrefix ||
        name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
        return false;
    const std::string_view digits = name.substr(kTempPrefix.size(), 16);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An empty folder stays empty instead of becoming the current one: openJournal() reads empty as
// "no journal". Otherwise the path is made absolute here as in recoverInterruptedJobs(), which
// removeKeptCopy() needs for its comparison.
WorkFiles::WorkFiles(fs::path dataDir) : dataDir_(dataDir.empty() ? dataDir : absolutePath(dataDir)) {}

// Deletes the temporary files that were never released, then the journal. mutex_ is not taken, so
// no other thread may still be using the object. The journal is unlinked while its lock is held;
// the other way round, a recovering job could lock it in between and delete the kept copies it
// names.
WorkFiles::~WorkFiles()
{
    for (const auto& path : live_)
        ::unlink(path.c_str());
    if (journal_) {
        ::unlink(journalPath_.c_str());
        journal_.reset(); // releases the lock
    }
}

bool WorkFiles::openJournal()
{
    if (journal_)
        return true;
    // The journal is tried for once per object. After a failure every later record() returns false
    // without touching the disk again.
    if (journalTried_ || dataDir_.empty())
        return false;
    journalTried_ = true;
    const fs::path folder = dataDir_ / "jobs";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path path = folder / (std::to_string(::getpid()) + "-" + hexDigits(randomBits(), 16) +
                                        std::string(kJournalSuffix));
        FileDescriptor fd = FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // A job cleaning up may have taken the empty journal for a dead one between the open and the lock;
        // then the name no longer leads to this file, and a fresh one is made.
        struct stat mine
        {
        }, named{};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &mine) == 0 &&
            ::stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
            journal_ = std::move(fd);
            journalPath_ = path;
            // Makes the journal's own name last through a crash; records synced into a file that
            // no folder lists would be lost to recovery.
            syncFolder(folder);
            return true;
        }
    }
    return false;
}

bool WorkFiles::record(char kind, std::initializer_list<std::string_view> fields, bool durable)
{
    // Covers the opening of the journal as well as the write, so that threads neither open two
    // journals nor mix the pieces of their records when a write is split.
    const std::lock_guard lock(mutex_);
    if (!openJournal())
        return false;
    std::string line(1, kind);
    for (const auto field : fields) {
        line += '\t';
        line += escape(field);
    }
    line += '\n';
    const char* data = line.data();
    std::size_t size = line.size();
    while (size > 0) {
        const ssize_t n = ::write(journal_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    // Syncing applies to the whole file, so a durable record also brings the earlier, unsynced T
    // and K records to disk.
    return !durable || ::fdatasync(journal_.get()) == 0;
}

FileDescriptor WorkFiles::createTemp(const fs::path& folder, fs::path& path, mode_t mode)
{
    const fs::path dir = absolutePath(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate =
            dir / (std::string(kTempPrefix) + hexDigits(randomBits(), 16) + std::string(kTempSuffix));
        // Recorded before it exists, so that no crash can leave it unrecorded.
        record('T', {candidate.native()}, false);
        FileDescriptor fd = FileDescriptor::open(candidate, O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd) {
            const std::lock_guard lock(mutex_);
            live_.insert(candidate.native());
            path = candidate;
            return fd;
        }
        // Only a name already taken is worth another try. For other errors errno is left as open
        // set it, for the caller to report.
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

FileDescriptor WorkFiles::createScratch(fs::path& path)
{
    const fs::path folder = dataDir_ / "tmp";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        FileError::fromErrorCode("创建文件夹", folder, ec);
    FileDescriptor fd = createTemp(folder, path);
    if (!fd)
        FileError::fromErrno("在数据文件夹中创建临时文件", dataDir_, errno);
    return fd;
}

// Takes the file out of the destructor's hands, for example once it has been renamed into place.
// Its T record stays in the journal, which does no harm then: recovery looks for the temporary
// name and finds nothing there.
void WorkFiles::released(const fs::path& path)
{
    const std::lock_guard lock(mutex_);
    live_.erase(path.native());
}

void WorkFiles::remove(const fs::path& path)
{
    ::unlink(path.c_str());
    released(path);
}

// Passes a callback that writes the K record before the copy is created. If the job dies before a
// matching W record, recovery knows the copy was not needed and deletes it.
fs::path WorkFiles::keepOldContent(int fd, const fs::path& file)
{
    return lindquay::keepOldContent(fd, file, dataDir_,
                                    [this](const fs::path& kept) { record('K', {kept.native()}, false); });
}

// Call this after the kept copy is complete and before the first byte of target changes. It throws
// if the record cannot be written and synced, so that the overwrite does not start without a way
// back. Device and inode let recovery check that the path still leads to the same file.
void WorkFiles::noteInPlaceWrite(const fs::path& kept, const fs::path& target, const fs::path& newContent,
                                 dev_t device, ino_t inode)
{
    if (!record('W',
                {kept.native(), absolutePath(target).native(), newContent.native(), std::to_string(device),
                 std::to_string(inode)},
                true))
        throw FileError(kKeepOperation, dataDir_, errno ? systemErrorText(errno) : "无法记录作业的进度");
}

// Call this only once the new content is completely on disk. Without a D record recovery takes
// even a finished write for an interrupted one and puts the old content back; with it, recovery
// only deletes the kept copy.
void WorkFiles::noteInPlaceDone(const fs::path& kept)
{
    record('D', {kept.native()}, true);
}

fs::path keepOldContent(int fd, const fs::path& file, const fs::path& dataDir,
                        const std::function<void(const fs::path&)>& beforeMaking)
{
    const fs::path folder = dataDir / "kept";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        FileError::fromErrorCode(kKeepOperation, dataDir, ec);
    fs::path kept;
    FileDescriptor out;
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
        // The longest name is 15 bytes of time, a dash, 8 hex digits, a dash and 160 bytes of file
        // name: 185 in all, under the 255 that Linux allows for a name.
        kept =
            folder / (timestamp() + "-" + hexDigits(randomBits(), 8) + "-" + shortName(file, kKeptNameBytes));
        if (beforeMaking)
            beforeMaking(kept);
        out = FileDescriptor::open(kept, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!out && errno != EEXIST)
            FileError::fromErrno(kKeepOperation, dataDir, errno);
    }
    if (!out)
        FileError::fromErrno(kKeepOperation, dataDir, EEXIST);
    std::uint64_t copied = 0;
    int err = copyData(fd, out.get(), copied, false);
    // The copy must be on disk before the caller overwrites the original, or a power loss could
    // take both.
    if (err == 0 && ::fdatasync(out.get()) != 0)
        err = errno;
    // A failed close counts only if nothing failed before it. EINTR is passed over because the
    // data has already been synced by then.
    if (const int closed = out.close(); closed != 0 && err == 0 && closed != EINTR)
        err = closed;
    if (err != 0) {
        ::unlink(kept.c_str());
        FileError::fromErrno(kKeepOperation, dataDir, err);
    }
    syncFolder(folder);
    return kept;
}

// Overwrites from the start and cuts the file to its new length only after all the data is
// written. At any moment before that, out holds new content up to some point and its old bytes
// after it, which is the pattern stateOf() recognises. Changing this order means changing
// stateOf() too.
int copyOver(int in, int out)
{
    std::uint64_t copied = 0;
    if (const int err = copyData(in, out, copied, true))
        return err;
    if (::ftruncate(out, static_cast<off_t>(copied)) != 0 || ::fdatasync(out) != 0)
        return errno;
    return 0;
}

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
    // A length of -1 marks missing new content. prefixOpen then starts false, and the result can
    // only be Old or Other.
    const off_t lt = ts.st_size, lo = os.st_size, ln = n >= 0 ? ns.st_size : -1;
    std::unique_ptr<char[]> tb(new char[kBlock]), ob(new char[kBlock]), nb(new char[kBlock]);
    off_t prefixNew = 0;      // t and n agree on [0, prefixNew)
    bool prefixOpen = n >= 0; // ... and maybe further
    off_t lastOldDiff = -1;   // the last place where t and o differ, within both
    for (off_t at = 0; at < lt; at += static_cast<off_t>(kBlock)) {
        const ssize_t nt = readFully(t, tb.get(), kBlock, at);
        if (nt <= 0)
            return TargetState::Other;
        const ssize_t no = at < lo ? readFully(o, ob.get(), kBlock, at) : 0;
        if (no < 0)
            return TargetState::Other;
        for (ssize_t i = 0; i < std::min(nt, no); ++i) {
            if (tb[static_cast<std::size_t>(i)] != ob[static_cast<std::size_t>(i)])
                lastOldDiff = at + i;
        }
        if (prefixOpen) {
            const ssize_t nn = at < ln ? readFully(n, nb.get(), kBlock, at) : 0;
            if (nn < 0)
                return TargetState::Other;
            ssize_t i = 0;
            while (i < std::min(nt, nn) && tb[static_cast<std::size_t>(i)] == nb[static_cast<std::size_t>(i)])
                ++i;
            // The common prefix grows block by block and is closed for good at the first
            // difference, or where the new content ends inside the block.
            prefixNew = at + i;
            prefixOpen = i == nt;
        }
    }
    // Tested first, so that a target equal to its old content is never reported as Partial, even
    // when the new content begins the same way. Two empty files also end here.
    if (lt == lo && lastOldDiff < 0)
        return TargetState::Old;
    // Written up to k: n[0, k) then o[k, lo), as long as the old content was; beyond it n[0, k) alone.
    if (n >= 0 && prefixNew == lt && (lt == ln || lt > lo))
        return TargetState::Partial;
    // Same length, and every difference from the old content lies inside the part that matches the
    // new. With old "aaaaaa" and new "bbb", a target "bbaaaa" has its last difference at 1 and a
    // prefix of 2, so 1 + 1 <= 2 and it is Partial. "bbaaax" differs at 5, and 6 <= 2 fails, so it
    // is Other and is left alone.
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
    // The path alone proves nothing, since another file may have been put there meanwhile. Only
    // the same regular file, by device and inode, is ever written to.
    if (!t || ::fstat(t.get(), &ts) != 0 || !S_ISREG(ts.st_mode) || ts.st_dev != device ||
        ts.st_ino != inode) {
        messages.push_back(intro + "，此后该文件已被移走或替换，所以没有恢复；" + keptAt);
        return;
    }
    // The temporary descriptor lives until the end of this whole statement, so it is still open
    // while stateOf() reads from it. It must not be split into a get() on a line of its own.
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
    // The kept copy goes only when the target is known to hold the old content, untouched or
    // restored. In the other cases it may be the last copy, and the message tells the user where
    // it is.
    if (removeKept)
        ::unlink(kept.c_str());
}

// Removes a kept copy that a journal names, as long as it is one: a file in the data folder's kept/.
void removeKeptCopy(const fs::path& kept, const fs::path& dataDir)
{
    struct stat st
    {
    };
    // The parent folders are compared as written, without resolving links or "..", so dataDir must
    // be made absolute the same way as when the journal was written. lstat keeps a symbolic link
    // from passing for a regular file.
    if (kept.parent_path() == dataDir / "kept" && ::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(kept.c_str());
}

void removeWorkFile(const fs::path& path)
{
    struct stat st
    {
    };
    // A journal is plain text in a folder, so the path is not enough: the name must have the form
    // createTemp() gives and the file must be a regular one.
    if (isWorkFileName(path.filename().native()) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path.c_str());
}

void recoverJournal(const fs::path& path, const fs::path& dataDir, std::vector<std::string>& messages)
{
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO with that name from holding
    // up the open until a writer comes. The inode comparison after the lock catches a journal that
    // another job finished and unlinked in the meantime.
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
        // The two characters skipped are the kind and its TAB. A record of unknown kind or with
        // the wrong number of fields is passed over, and the rest of the journal still counts.
        std::vector<std::string> fields = splitFields(line.substr(2));
        if (line[0] == 'T' && fields.size() == 1) {
            temps.emplace_back(fields[0]);
        } else if (line[0] == 'K' && fields.size() == 1) {
            keptCopies.emplace_back(fields[0]);
        } else if (line[0] == 'W' && fields.size() == 5) {
            writes.push_back({std::move(fields)});
        } else if (line[0] == 'D' && fields.size() == 1) {
            // The kept copy's path ties a D record to its W record; D follows W in the journal, so
            // the write is already in the list.
            for (auto& w : writes) {
                if (w.fields[0] == fields[0])
                    w.done = true;
            }
        }
    }
    // A kept copy with a W record is left for the next loop, which may need it to restore the
    // target.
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
    // Temporary files go last, because one of them may hold the new content that recoverInPlace()
    // has just compared with the target.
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
    // The names are collected before any journal is handled, because recoverJournal() deletes
    // entries from this same folder. If the folder does not exist, ec is set and the list stays
    // empty.
    std::vector<fs::path> journals;
    for (auto it = fs::directory_iterator(dataDir / "jobs", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > kJournalSuffix.size() && name.ends_with(kJournalSuffix))
            journals.push_back(it->path());
    }
    for (const auto& journal : journals)
        recoverJournal(journal, absolutePath(dataDir), messages);
    // The one shared scratch file of earlier versions.
    const fs::path legacy = dataDir / "~tmp.tmp";
    struct stat st
    {
    };
    if (::lstat(legacy.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(legacy.c_str());
    return messages;
}

} // namespace lindquay
