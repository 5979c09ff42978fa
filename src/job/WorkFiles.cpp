#include "job/WorkFiles.h"

#include "job/JournalFormat.h"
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
constexpr std::size_t kBlock = 1 << 20;
// The file's own name in a kept copy's name is cut to this many bytes, so the whole name always fits.
constexpr std::size_t kKeptNameBytes = 160;

const std::string kKeepOperation = "把原内容保存到数据文件夹";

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
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    static thread_local std::mt19937_64 fallback(std::random_device{}() ^
                                                 static_cast<std::uint64_t>(::getpid()));
    return fallback();
}

void syncFolder(const fs::path& folder)
{
    const FileDescriptor fd =
        FileDescriptor::open(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
    if (fd)
        ::fsync(fd.get());
}

bool writeAll(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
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

// Copies all of in to out from offset 0 without touching either descriptor's position. Returns 0 or errno.
int copyData(int in, int out, std::uint64_t& copied, bool hook)
{
    std::unique_ptr<char[]> buf(new char[kBlock]);
    copied = 0;
    for (;;) {
        const ssize_t n = journal::readFully(in, buf.get(), kBlock, static_cast<off_t>(copied));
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

} // namespace

bool isWorkFileName(std::string_view name)
{
    if (name.size() != kTempPrefix.size() + 16 + kTempSuffix.size() ||
        name.substr(0, kTempPrefix.size()) != kTempPrefix ||
        name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
        return false;
    const std::string_view digits = name.substr(kTempPrefix.size(), 16);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

WorkFiles::WorkFiles(fs::path dataDir) : dataDir_(dataDir.empty() ? dataDir : journal::absolutePath(dataDir))
{
}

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
                                        std::string(journal::kSuffix));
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
            syncFolder(folder);
            return true;
        }
    }
    return false;
}

bool WorkFiles::record(char kind, std::initializer_list<std::string_view> fields, bool durable)
{
    const std::lock_guard lock(mutex_);
    if (!openJournal())
        return false;
    std::string line(1, kind);
    for (const auto field : fields) {
        line += '\t';
        line += journal::escape(field);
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
    return !durable || ::fdatasync(journal_.get()) == 0;
}

FileDescriptor WorkFiles::createTemp(const fs::path& folder, fs::path& path, mode_t mode)
{
    const fs::path dir = journal::absolutePath(folder);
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

fs::path WorkFiles::keepOldContent(int fd, const fs::path& file)
{
    return lindquay::keepOldContent(fd, file, dataDir_,
                                    [this](const fs::path& kept) { record('K', {kept.native()}, false); });
}

void WorkFiles::noteInPlaceWrite(const fs::path& kept, const fs::path& target, const fs::path& newContent,
                                 dev_t device, ino_t inode)
{
    if (!record('W',
                {kept.native(), journal::absolutePath(target).native(), newContent.native(),
                 std::to_string(device), std::to_string(inode)},
                true))
        throw FileError(kKeepOperation, dataDir_, errno ? systemErrorText(errno) : "无法记录作业的进度");
}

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
    if (err == 0 && ::fdatasync(out.get()) != 0)
        err = errno;
    if (const int closed = out.close().value(); closed != 0 && err == 0 && closed != EINTR)
        err = closed;
    if (err != 0) {
        ::unlink(kept.c_str());
        FileError::fromErrno(kKeepOperation, dataDir, err);
    }
    syncFolder(folder);
    return kept;
}

int copyOver(int in, int out)
{
    std::uint64_t copied = 0;
    if (const int err = copyData(in, out, copied, true))
        return err;
    if (::ftruncate(out, static_cast<off_t>(copied)) != 0 || ::fdatasync(out) != 0)
        return errno;
    return 0;
}

} // namespace lindquay
