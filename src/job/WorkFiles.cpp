/*
 * Names, records and removes the files a job makes beside its output. A name goes into the job's
 * journal first and the file is made after it; names of live temporary files also stay in memory
 * for the destructor. The journal is opened by the first record, and one mutex guards it together
 * with that set of names. An in-place write goes in a fixed order: keep the old content, note the
 * write durably, copy over the target, note the end.
 */
#include "job/WorkFiles.h"

#include "job/DataFolder.h"
#include "job/JournalFormat.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "textio/FileError.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

// isWorkFileName accepts exactly the shape createTemp builds from these: 10 + 16 + 4 = 30 bytes. A
// change to either must keep both in step.
constexpr std::string_view kTempPrefix = ".lindquay-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kBlock = 1 << 20;
// The file's own name in a kept copy's name is cut to this many bytes, so the whole name always fits.
constexpr std::size_t kKeptNameBytes = 160;

const std::string kKeepOperation = "把原内容保存到数据文件夹";

// Fills from the right, four bits a digit: short values get leading zeros and bits beyond the
// digits are dropped. With 4 digits 0x2f gives "002f"; with 2 digits 0x1a2b gives "2b".
std::string hexDigits(std::uint64_t value, int digits)
{
    static const char* hex = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = hex[value & 0xF];
    return out;
}

// Copies all of in to out from offset 0 without touching either descriptor's position.
std::error_code copyData(const FileDescriptor& in, const FileDescriptor& out, std::uint64_t& copied,
                         bool hook)
{
    std::unique_ptr<char[]> buf(new char[kBlock]);
    copied = 0;
    for (;;) {
        std::error_code ec;
        const std::size_t n = platform::readAt(in, copied, buf.get(), kBlock, ec);
        if (ec)
            return ec;
        // The end is found by reading, not from a size taken beforehand, so content appended
        // during the copy is copied too.
        if (n == 0)
            return {};
        if (const std::error_code written = platform::writeAt(out, copied, buf.get(), n))
            return written;
        copied += n;
        if (hook && testhooks::afterCopyBlock)
            testhooks::afterCopyBlock();
    }
}

// The end of a file's name, at most maxBytes long and cut where a UTF-8 character starts.
std::string shortName(const fs::path& file, std::size_t maxBytes)
{
    std::string name = platform::textOf(file.filename());
    if (name.size() <= maxBytes)
        return name;
    // name[cut] is the first byte dropped. While it continues a character, the cut moves back:
    // with a limit of 160 and a three-byte character at bytes 159 to 161, it lands on 159 and the
    // whole character goes.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string timestamp()
{
    const std::tm local = platform::localTime(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

bool isWorkFileName(std::string_view name)
{
    // The length is compared first, which keeps the substr calls below within the name.
    if (name.size() != kTempPrefix.size() + 16 + kTempSuffix.size() ||
        name.substr(0, kTempPrefix.size()) != kTempPrefix ||
        name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
        return false;
    const std::string_view digits = name.substr(kTempPrefix.size(), 16);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An empty path stays empty, because openJournal takes that as having no data folder.
WorkFiles::WorkFiles(fs::path dataDir) : dataDir_(dataDir.empty() ? dataDir : journal::absolutePath(dataDir))
{
}

WorkFiles::~WorkFiles()
{
    // The files go before the journal, so a crash halfway still leaves their names on record. No
    // lock is taken here: other threads must have finished with this object.
    for (const auto& path : live_)
        platform::removeFile(platform::pathOf(path));
    if (journal_) {
        platform::removeFile(journalPath_);
        journal_.reset(); // releases the lock
    }
}

// Runs with mutex_ held by record(). The journal is tried for once per job; after a failure, later
// records fail at once with the error saved from that try.
bool WorkFiles::openJournal()
{
    if (journal_)
        return true;
    if (journalTried_ || dataDir_.empty())
        return false;
    journalTried_ = true;
    const fs::path folder = dataDir_ / "jobs";
    std::error_code& ec = journalError_;
    if ((ec = platform::createPrivateFolders(folder)))
        return false;
    try {
        prepareDataSubfolder(folder);
    } catch (const FileError&) {
        // Another user's folder, or one others may write to: nothing of this job goes there.
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    const platform::Folder jobs = platform::Folder::open(folder, ec);
    if (!jobs)
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = std::to_string(platform::processId()) + "-" +
                                 hexDigits(platform::randomBits(), 16) + std::string(journal::kSuffix);
        const fs::path path = folder / platform::pathOf(name);
        FileDescriptor fd = jobs.createNewAppending(platform::pathOf(name), 0600, ec);
        if (!fd) {
            if (ec == std::errc::file_exists)
                continue;
            return false;
        }
        // A job cleaning up may have taken the empty journal for a dead one between the open and the lock;
        // then the name no longer leads to this file, and a fresh one is made.
        if (!platform::tryLockExclusive(fd, ec))
            continue;
        // Compared after the lock is held: an earlier check could pass and the name still be
        // removed before the lock was taken.
        const platform::FileId mine = platform::status(fd, ec).id;
        if (ec)
            continue;
        const platform::FileId named = platform::status(path, ec).id;
        if (!ec && named.sameFile(mine)) {
            journal_ = std::move(fd);
            journalPath_ = path;
            jobs.sync();
            return true;
        }
    }
    return false;
}

// For records the job can do without: the reason for a failure is dropped, and the callers of this
// form ignore the result as well.
bool WorkFiles::record(char kind, std::initializer_list<std::string_view> fields, bool durable)
{
    std::error_code ec;
    return record(kind, fields, durable, ec);
}

bool WorkFiles::record(char kind, std::initializer_list<std::string_view> fields, bool durable,
                       std::error_code& ec)
{
    const std::lock_guard lock(mutex_);
    if (!openJournal()) {
        // This may be no error at all, as with an empty data folder, so callers must go by the
        // returned false and not by ec.
        ec = journalError_;
        return false;
    }
    std::string line(1, kind);
    for (const auto field : fields) {
        line += '\t';
        line += journal::escape(field);
    }
    line += '\n';
    // The line goes out in one call under the mutex, so lines of different threads do not mix.
    ec = platform::writeAll(journal_, line.data(), line.size());
    if (!ec && durable)
        ec = platform::syncData(journal_);
    return !ec;
}

FileDescriptor WorkFiles::createTemp(const fs::path& folder, fs::path& path, std::error_code& ec,
                                     std::uint32_t mode)
{
    const fs::path dir = journal::absolutePath(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name =
            std::string(kTempPrefix) + hexDigits(platform::randomBits(), 16) + std::string(kTempSuffix);
        // Recorded whole before it exists, so that no crash can leave it unrecorded and the next job finds it
        // from any folder.
        record('T', {platform::textOf(dir / platform::pathOf(name))}, false);
        // Made as the caller names it: a folder named relative to the working folder stays reachable when
        // the whole path is longer than the system takes.
        const fs::path candidate =
            folder.is_absolute() ? dir / platform::pathOf(name) : folder / platform::pathOf(name);
        FileDescriptor fd = platform::createNew(candidate, mode, ec);
        if (fd) {
            // Locked only now because record() above takes the same mutex, which is not recursive.
            // The path is stored as the caller gets it, so released() and remove() must be given
            // that same path.
            const std::lock_guard lock(mutex_);
            live_.insert(platform::textOf(candidate));
            path = candidate;
            return fd;
        }
        if (ec != std::errc::file_exists)
            return {};
    }
    return {};
}

FileDescriptor WorkFiles::createScratch(fs::path& path)
{
    const fs::path folder = dataDir_ / "tmp";
    prepareDataSubfolder(folder);
    std::error_code ec;
    FileDescriptor fd = createTemp(folder, path, ec);
    if (!fd)
        FileError::fromErrorCode("在数据文件夹中创建临时文件", dataDir_, ec);
    return fd;
}

void WorkFiles::released(const fs::path& path)
{
    const std::lock_guard lock(mutex_);
    live_.erase(platform::textOf(path));
}

void WorkFiles::remove(const fs::path& path)
{
    platform::removeFile(path);
    released(path);
}

fs::path WorkFiles::keepOldContent(const FileDescriptor& fd, const fs::path& file)
{
    // The name is qualified because the member function hides the free one.
    return lindquay::keepOldContent(
        fd, file, dataDir_, [this](const fs::path& kept) { record('K', {platform::textOf(kept)}, false); });
}

void WorkFiles::noteInPlaceWrite(const fs::path& kept, const fs::path& target, const fs::path& newContent,
                                 std::uint64_t device, std::uint64_t inode, std::int64_t mtimeNs)
{
    std::error_code ec;
    // Unlike the other records, this one must reach the disk: without it a crash during the write
    // could not be rolled back. The fixed text serves when the journal failed without a system
    // error.
    if (!record('W',
                {platform::textOf(kept), platform::textOf(journal::absolutePath(target)),
                 platform::textOf(newContent), std::to_string(device), std::to_string(inode),
                 std::to_string(mtimeNs)},
                true, ec))
        throw FileError(kKeepOperation, dataDir_, ec ? systemErrorText(ec) : "无法记录作业的进度");
}

void WorkFiles::noteInPlaceDone(const fs::path& kept)
{
    record('D', {platform::textOf(kept)}, true);
}

fs::path keepOldContent(const FileDescriptor& fd, const fs::path& file, const fs::path& dataDir,
                        const std::function<void(const fs::path&)>& beforeMaking)
{
    prepareDataSubfolder(dataDir / "kept");
    std::error_code ec;
    const platform::Folder folder = platform::Folder::open(dataDir / "kept", ec);
    if (!folder)
        FileError::fromErrorCode(kKeepOperation, dataDir, ec);
    fs::path name; // it takes the file's name, which is UTF-8 text
    FileDescriptor out;
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
        // At most 15 + 1 + 8 + 1 + 160 = 185 bytes.
        name = platform::pathOf(timestamp() + "-" + hexDigits(platform::randomBits(), 8) + "-" +
                                shortName(file, kKeptNameBytes));
        if (beforeMaking)
            beforeMaking(folder.path() / name);
        out = folder.createNew(name, 0600, ec);
        if (!out && ec != std::errc::file_exists)
            FileError::fromErrorCode(kKeepOperation, dataDir, ec);
    }
    if (!out)
        FileError::fromErrorCode(kKeepOperation, dataDir, ec);
    std::uint64_t copied = 0;
    ec = copyData(fd, out, copied, false);
    if (!ec)
        ec = platform::syncData(out);
    // The copy is closed even after a failure, but the first error is the one reported.
    if (const std::error_code closed = out.close(); !ec)
        ec = closed;
    if (ec) {
        folder.removeFile(name);
        FileError::fromErrorCode(kKeepOperation, dataDir, ec);
    }
    // Makes the new name durable as well as the data, before a caller relies on the copy to
    // overwrite the original.
    folder.sync();
    return folder.path() / name;
}

std::error_code copyOver(const FileDescriptor& in, const FileDescriptor& out)
{
    std::uint64_t copied = 0;
    if (const std::error_code ec = copyData(in, out, copied, true))
        return ec;
    // Cut after the copy: 3 new bytes over 10 old ones leave 7 old bytes at the end until here. A
    // failure at any step can leave out partly written; restoring it is up to the caller.
    if (const std::error_code ec = platform::setSize(out, copied))
        return ec;
    return platform::syncData(out);
}

} // namespace lindquay
