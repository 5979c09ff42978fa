#include "job/SafeRewrite.h"

#include "job/JobRecord.h"
#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "textio/FileError.h"

#include "lindquay_version.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

FileIdentity identityOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void syncFolder(const fs::path& folder)
{
    const FileDescriptor fd =
        FileDescriptor::open(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
    if (fd)
        ::fsync(fd.get());
}

// Our own jobs hold this lock only from the last check to the rename, so two of them never both replace one
// file; another program's lock is waited for briefly and then ignored (the check still applies).
void lockBriefly(int fd)
{
    for (int i = 0; i < 200; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool takesNoNewFile(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

} // namespace

namespace {

// Follows path's symlinks to the path a write reaches. lstatResult is lstat's answer for that path (0, or -1
// with errno set), st its findings.
fs::path followLinks(const fs::path& path, struct stat& st, int& lstatResult)
{
    fs::path current = path;
    // The kernel's own limit on links in a row; a loop beyond it fails when the file is opened.
    for (int hops = 0; hops < 40; ++hops) {
        lstatResult = ::lstat(current.c_str(), &st);
        if (lstatResult != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::error_code ec;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec)
            break;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    lstatResult = ::stat(current.c_str(), &st);
    return current;
}

} // namespace

fs::path resolveLinks(const fs::path& path)
{
    struct stat st
    {
    };
    int result = 0;
    return followLinks(path, st, result);
}

namespace {

FileForm plainForm(LineEnding ending)
{
    FileForm form;
    form.lineEnding = ending;
    return form;
}

} // namespace

SafeRewrite::SafeRewrite(const fs::path& target, WorkFiles& work, LineEnding ending,
                         const FileIdentity* readFrom, JobRecord* record)
    : SafeRewrite(target, work, plainForm(ending), readFrom, record)
{
}

SafeRewrite::SafeRewrite(const fs::path& target, WorkFiles& work, const FileForm& form,
                         const FileIdentity* readFrom, JobRecord* record)
    : work_(work), record_(record)
{
    struct stat st
    {
    };
    int found = 0;
    target_ = followLinks(target, st, found);
    if (found == 0) {
        if (!S_ISREG(st.st_mode))
            throw FileError("改写文件", target, kNotRegularFile);
        if (::access(target_.c_str(), W_OK) != 0)
            FileError::fromErrno("改写文件", target, errno);
        targetExists_ = true;
        expected_ = readFrom ? *readFrom : identityOf(st);
        if (!(identityOf(st) == expected_))
            refuseChanged();
    } else if (errno != ENOENT) {
        FileError::fromErrno("改写文件", target, errno);
    } else if (readFrom) {
        refuseChanged(); // read a moment ago, gone now
    }

    // A new file gets the mode that the process's umask gives it; a replaced one gets its old mode below.
    FileDescriptor fd = work_.createTemp(target_.parent_path(), temp_, targetExists_ ? 0600 : 0666);
    if (!fd && targetExists_ && takesNoNewFile(errno)) {
        inPlace_ = true;
        fd = work_.createScratch(temp_);
    } else if (!fd) {
        FileError::fromErrno("创建文件", target_, errno);
    }
    tempLive_ = true;
    if (!inPlace_) {
        if (targetExists_) {
            // Owner first: a change of owner clears the set-user-ID and set-group-ID bits that the mode
            // restores. A process that may not give the file away may still keep its group.
            if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0 &&
                ::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
            }
            ::fchmod(fd.get(), st.st_mode & 07777);
        }
    }
    writer_ = std::make_unique<LineWriter>(std::move(fd), inPlace_ ? temp_ : target_, form);
}

SafeRewrite::~SafeRewrite()
{
    writer_.reset();
    if (tempLive_)
        work_.remove(temp_);
}

void SafeRewrite::refuseChanged()
{
    if (tempLive_) {
        work_.remove(temp_);
        tempLive_ = false;
    }
    throw FileError("改写文件", target_, kChangedDuringJob);
}

void replaceIfUnchanged(const fs::path& temp, const fs::path& target, const FileIdentity& expected,
                        WorkFiles& work, JobRecord* record)
{
    const FileDescriptor lock = FileDescriptor::open(target, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (lock)
        lockBriefly(lock.get());
    struct stat now
    {
    };
    if (::stat(target.c_str(), &now) != 0 || !(identityOf(now) == expected)) {
        work.remove(temp);
        throw FileError("改写文件", target, kChangedDuringJob);
    }
    // Nobody else knows the temporary file: its state is the one the job leaves.
    const std::optional<FileState> after = record ? FileState::at(temp) : std::nullopt;
    JobRecord::Kept kept;
    if (record)
        kept = record->keepBeforeRename(target);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        work.remove(temp);
        if (record)
            record->discard(kept);
        FileError::fromErrno("替换文件", target, err);
    }
    work.released(temp);
    if (record && after)
        record->replaced(target, *after, kept);
}

void SafeRewrite::commit()
{
    if (batch_ && targetExists_ && !inPlace_) {
        // Finished: made durable here, while other workers do the same (the file system commits their
        // syncs together); the batch then only checks the target and renames, in list order.
        writer_->sync();
        writer_->close();
        writer_.reset();
        batch_->hold(batchIndex_, temp_, target_, expected_, work_, record_);
        tempLive_ = false;
        return;
    }
    // Replacing a file must survive a crash right after the rename; a file that did not exist has nothing to
    // lose.
    if (targetExists_ || inPlace_)
        writer_->sync();
    writer_->close();
    writer_.reset();
    if (inPlace_) {
        commitInPlace();
        return;
    }
    if (!targetExists_) {
        const std::optional<FileState> after = record_ ? FileState::at(temp_) : std::nullopt;
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            int err = errno;
            if (err == EEXIST)
                refuseChanged();
            // A file system without the no-replace rename: check, then rename.
            if (err == EINVAL || err == ENOSYS) {
                struct stat st
                {
                };
                if (::lstat(target_.c_str(), &st) == 0)
                    refuseChanged();
                err = ::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
            }
            if (err != 0) {
                work_.remove(temp_);
                tempLive_ = false;
                FileError::fromErrno("替换文件", target_, err);
            }
        }
        work_.released(temp_);
        tempLive_ = false;
        if (record_ && after)
            record_->created(target_, *after);
        return;
    }
    tempLive_ = false; // replaceIfUnchanged removes it when it fails
    replaceIfUnchanged(temp_, target_, expected_, work_, record_);
    syncFolder(target_.parent_path());
}

void SafeRewrite::commitInPlace()
{
    const FileDescriptor target = FileDescriptor::open(target_, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (!target)
        FileError::fromErrno("写入文件", target_, errno);
    lockBriefly(target.get());
    struct stat now
    {
    };
    if (::fstat(target.get(), &now) != 0 || !(identityOf(now) == expected_))
        refuseChanged();

    fs::path kept;
    try {
        kept = work_.keepOldContent(target.get(), target_);
        work_.noteInPlaceWrite(kept, target_, temp_, now.st_dev, now.st_ino);
    } catch (...) {
        if (!kept.empty())
            ::unlink(kept.c_str());
        throw;
    }

    int err = 0;
    {
        const FileDescriptor in = FileDescriptor::open(temp_, O_RDONLY);
        err = !in ? errno : copyOver(in.get(), target.get());
    }
    if (err != 0) {
        int back = 0;
        {
            const FileDescriptor old = FileDescriptor::open(kept, O_RDONLY);
            back = !old ? errno : copyOver(old.get(), target.get());
        }
        if (back != 0)
            throw FileError("写入文件", target_,
                            systemErrorText(err) + "；恢复原来的内容也失败了（" + systemErrorText(back) +
                                "），原来的内容保存在“" + kept.string() + "”");
        work_.noteInPlaceDone(kept);
        ::unlink(kept.c_str());
        throw FileError("写入文件", target_, systemErrorText(err) + "；文件已恢复原来的内容");
    }
    // The copy that guarded the write is the old content that undo puts back.
    if (record_) {
        const JobRecord::Kept adopted = record_->adoptCopy(kept, target_, now);
        if (const auto state = FileState::at(target_))
            record_->replaced(target_, *state, adopted);
    }
    work_.noteInPlaceDone(kept);
    ::unlink(kept.c_str()); // gone already when the record took it
    work_.remove(temp_);
    tempLive_ = false;
}

} // namespace lindquay
