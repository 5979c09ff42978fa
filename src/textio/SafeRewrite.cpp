#include "textio/SafeRewrite.h"

#include "textio/FileDescriptor.h"
#include "textio/FileError.h"
#include "textio/JobRecord.h"

#include "lindquay_version.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

fs::path resolveLinks(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

void syncFolder(const fs::path& folder)
{
    const FileDescriptor fd =
        FileDescriptor::open(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
    if (fd)
        ::fsync(fd.get());
}

// Copies the bytes of the file from onto the descriptor to (the file toPath) and makes them durable.
void copyBytes(const fs::path& from, FileDescriptor to, const fs::path& toPath,
               const char* readOperation = "读取临时文件")
{
    const FileDescriptor in = FileDescriptor::open(from, O_RDONLY);
    if (!in)
        FileError::fromErrno(readOperation, from, errno);
    LineWriter writer(std::move(to), toPath, LineEnding::CrLf);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FileError::fromErrno(readOperation, from, errno);
        }
        if (n == 0)
            break;
        writer.writeRaw(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    writer.sync();
    writer.close();
}

FileDescriptor openForOverwrite(const fs::path& path)
{
    FileDescriptor fd = FileDescriptor::open(path, O_WRONLY | O_TRUNC | O_CREAT, 0666);
    if (!fd)
        FileError::fromErrno("写入文件", path, errno);
    return fd;
}

// The copy over a target keeps the target's old content in the data folder and, once that copy is complete, a
// record naming the target. A record therefore means a copy over its target may have been cut short, and the
// kept content is put back. One copy at a time per data folder: the lock file says which job has it.
constexpr const char* kCopyLock = "~backup.lock";
constexpr const char* kBackup = "~backup.tmp";
constexpr const char* kCopyRecord = "~backup.target";

FileDescriptor lockCopies(const fs::path& dataDir, bool wait)
{
    const fs::path path = dataDir / kCopyLock;
    FileDescriptor lock = FileDescriptor::open(path, O_RDWR | O_CREAT, 0666);
    if (!lock)
        FileError::fromErrno("创建文件", path, errno);
    for (;;) {
        if (::flock(lock.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0)
            return lock;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return {};
        FileError::fromErrno("锁定文件", path, errno);
    }
}

std::string readRecord(const fs::path& path)
{
    const FileDescriptor fd = FileDescriptor::open(path, O_RDONLY);
    if (!fd)
        FileError::fromErrno("读取文件", path, errno);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FileError::fromErrno("读取文件", path, errno);
        if (n == 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

// Writes the record whole under its name (through a rename) and makes it durable.
void writeRecord(const fs::path& dataDir, const fs::path& target)
{
    const fs::path part = dataDir / (std::string(kCopyRecord) + ".part");
    LineWriter writer(openForOverwrite(part), part, LineEnding::Lf);
    writer.writeRaw(fs::absolute(target).string());
    writer.sync();
    writer.close();
    if (::rename(part.c_str(), (dataDir / kCopyRecord).c_str()) != 0)
        FileError::fromErrno("创建文件", dataDir / kCopyRecord, errno);
    syncFolder(dataDir);
}

void dropRecord(const fs::path& dataDir)
{
    ::unlink((dataDir / kCopyRecord).c_str());
    ::unlink((dataDir / kBackup).c_str());
}

// With the lock held: puts back the old content of a copy that was cut short. When that fails, the content is
// kept under a name of its own, the record goes, and the error says where the content is.
void restoreCutCopy(const fs::path& dataDir)
{
    const fs::path record = dataDir / kCopyRecord;
    std::error_code ec;
    if (!fs::exists(record, ec))
        return;
    const fs::path backup = dataDir / kBackup;
    const fs::path target = readRecord(record);
    if (!fs::exists(backup, ec)) {
        dropRecord(dataDir);
        return;
    }
    try {
        copyBytes(backup, openForOverwrite(target), target, "读取文件");
    } catch (const FileError& e) {
        std::string kept = (dataDir / "~backup-XXXXXX").string();
        const FileDescriptor keptFd(::mkostemp(kept.data(), O_CLOEXEC));
        if (!keptFd || ::rename(backup.c_str(), kept.c_str()) != 0)
            kept = backup.string();
        else
            ::unlink(record.c_str());
        throw FileError("恢复文件", target, e.reason() + "；原内容保存在“" + kept + "”");
    }
    dropRecord(dataDir);
}

// Copies src over dst in place; used only when dst's folder takes no temporary file. The old content is first
// kept whole in the data folder, so that a copy that fails halfway (a full disk, say) is undone from it, and
// so is one cut short by a crash, by the next job (recoverInterruptedCopy).
void copyOver(const fs::path& src, const fs::path& dst, const fs::path& dataDir, bool dstExists,
              JobRecord* record)
{
    if (!dstExists) {
        copyBytes(src, openForOverwrite(dst), dst);
        if (record)
            if (const auto state = FileState::at(dst))
                record->created(dst, *state);
        return;
    }
    ensureFolder(dataDir);
    struct stat old
    {
    };
    ::stat(dst.c_str(), &old);
    const FileDescriptor lock = lockCopies(dataDir, true);
    restoreCutCopy(dataDir);
    const fs::path backup = dataDir / kBackup;
    try {
        copyBytes(dst, openForOverwrite(backup), backup, "读取文件");
        writeRecord(dataDir, dst);
    } catch (...) {
        dropRecord(dataDir);
        throw;
    }
    try {
        copyBytes(src, openForOverwrite(dst), dst);
    } catch (...) {
        // The old content fitted before, and emptying the file gave its space back.
        bool restored = false;
        try {
            copyBytes(backup, openForOverwrite(dst), dst, "读取文件");
            restored = true;
        } catch (...) {
        }
        if (!restored) {
            // The record stays, so the next job tries again; say where the content is.
            try {
                throw;
            } catch (const FileError& e) {
                throw FileError(e.operation(), e.path(),
                                e.reason() + "；原内容保存在“" + backup.string() + "”");
            }
        }
        dropRecord(dataDir);
        throw;
    }
    // The copy that guarded the write is the old content that undo puts back.
    if (record) {
        const JobRecord::Kept kept = record->adoptCopy(backup, dst, old);
        if (const auto state = FileState::at(dst))
            record->replaced(dst, *state, kept);
    }
    dropRecord(dataDir);
}

} // namespace

fs::path defaultDataDir()
{
    if (const char* dir = std::getenv("LINDQUAY_DATA_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / kOrganisationName;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share" / kOrganisationName;
}

void ensureFolder(const fs::path& dataDir)
{
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        FileError::fromErrorCode("创建文件夹", dataDir, ec);
}

void recoverInterruptedCopy(const fs::path& dataDir)
{
    std::error_code ec;
    if (dataDir.empty() || !fs::exists(dataDir / kCopyRecord, ec))
        return;
    // A copy that is still running in another job holds the lock; it is not cut short.
    if (const FileDescriptor lock = lockCopies(dataDir, false))
        restoreCutCopy(dataDir);
}

fs::path scratchPath(const fs::path& dataDir)
{
    ensureFolder(dataDir);
    return dataDir / "~tmp.tmp";
}

SafeRewrite::SafeRewrite(const fs::path& target, const fs::path& dataDir, LineEnding ending,
                         JobRecord* record)
    : target_(resolveLinks(target)), dataDir_(dataDir), record_(record)
{
    struct stat st
    {
    };
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw FileError("改写文件", target, "不是普通文件");
        if (::access(target_.c_str(), W_OK) != 0)
            FileError::fromErrno("改写文件", target, errno);
        targetExists_ = true;
        mode_ = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        FileError::fromErrno("改写文件", target, errno);
    }

    const fs::path folder = target_.parent_path();
    std::string tempName = ".";
    tempName += target_.filename().string();
    tempName += ".lindquay-XXXXXX";
    std::string pattern = (folder / tempName).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ENAMETOOLONG)) {
        viaScratch_ = true;
        temp_ = scratchPath(dataDir);
        fd = LineWriter::createFile(temp_);
    } else if (!fd) {
        FileError::fromErrno("创建文件", target_, errno);
    } else {
        temp_ = pattern;
        if (targetExists_)
            ::fchmod(fd.get(), mode_);
        else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd.get(), 0666 & ~mask);
        }
    }
    writer_ = std::make_unique<LineWriter>(std::move(fd), viaScratch_ ? temp_ : target_, ending);
}

SafeRewrite::~SafeRewrite()
{
    if (writer_) {
        writer_.reset();
        ::unlink(temp_.c_str());
    }
}

namespace {

// Renames the complete temporary file temp over target. With a record, the old content is kept for undo just
// before the rename and the change is recorded after it.
void renameRecorded(const fs::path& temp, const fs::path& target, bool targetExists, JobRecord* record)
{
    // Nobody else knows the temporary file: its state is the one the job leaves.
    const std::optional<FileState> after = record ? FileState::at(temp) : std::nullopt;
    JobRecord::Kept kept;
    if (record && targetExists)
        kept = record->keepBeforeRename(target);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        if (record)
            record->discard(kept);
        FileError::fromErrno("替换文件", target, err);
    }
    if (record && after) {
        if (targetExists)
            record->replaced(target, *after, kept);
        else
            record->created(target, *after);
    }
}

} // namespace

ReplaceBatch::~ReplaceBatch()
{
    discardFrom(0);
}

void ReplaceBatch::hold(std::size_t index, fs::path temp, fs::path target, JobRecord* record)
{
    if (record)
        record->held(index);
    const std::lock_guard lock(mutex_);
    held_[index] = {std::move(temp), std::move(target), record};
}

void ReplaceBatch::replace(std::size_t index)
{
    Held h;
    {
        const std::lock_guard lock(mutex_);
        const auto it = held_.find(index);
        if (it == held_.end())
            return;
        h = std::move(it->second);
        held_.erase(it);
    }
    // The write-back was started when the file was finished, so this mostly waits for the journal commit,
    // which covers every file written meanwhile.
    const FileDescriptor fd = FileDescriptor::open(h.temp, O_RDONLY);
    if (!fd || (::fdatasync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)) {
        const int err = errno;
        ::unlink(h.temp.c_str());
        FileError::fromErrno("写入文件", h.target, err);
    }
    renameRecorded(h.temp, h.target, true, h.record);
    if (h.record)
        h.record->heldReplaced(index);
    const std::lock_guard lock(mutex_);
    folders_.insert(h.target.parent_path());
}

void ReplaceBatch::discardFrom(std::size_t from)
{
    const std::lock_guard lock(mutex_);
    for (auto it = held_.lower_bound(from); it != held_.end(); it = held_.erase(it))
        ::unlink(it->second.temp.c_str());
}

void ReplaceBatch::syncFolders()
{
    std::set<fs::path> folders;
    {
        const std::lock_guard lock(mutex_);
        folders.swap(folders_);
    }
    for (const fs::path& folder : folders) {
        const FileDescriptor fd =
            FileDescriptor::open(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
        if (fd && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
            FileError::fromErrno("替换文件", folder, errno);
    }
}

void SafeRewrite::commit()
{
    if (batch_ && targetExists_ && !viaScratch_) {
        // Finished: start the write-back now, so that it runs while other files are worked on; the batch
        // waits for it and renames.
        writer_->flush();
        ::sync_file_range(writer_->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        writer_->close();
        writer_.reset();
        batch_->hold(batchIndex_, temp_, target_, record_);
        return;
    }
    // Replacing a file must survive a crash right after the rename; a file that did not exist has nothing to
    // lose.
    if (targetExists_)
        writer_->sync();
    writer_->close();
    writer_.reset();
    if (viaScratch_) {
        try {
            copyOver(temp_, target_, dataDir_, targetExists_, record_);
        } catch (...) {
            ::unlink(temp_.c_str());
            throw;
        }
        ::unlink(temp_.c_str());
        return;
    }
    renameRecorded(temp_, target_, targetExists_, record_);
    if (targetExists_)
        syncFolder(target_.parent_path());
}

} // namespace lindquay
