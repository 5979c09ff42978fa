/*
 * Wraps the POSIX and Linux calls that open, read, write, copy, sync, rename and lock files,
 * turning errno into std::error_code. Opens by path go through openWith and opens by a name within
 * a held folder through openAtWith; both retry when a signal interrupts and set O_CLOEXEC. An open
 * of an existing file for its content also passes through withStatus, which tells what was found
 * before the caller reads from it. A Folder keeps its descriptor, so its methods go on working in
 * the same folder even when its path is renamed. New content lasts through a crash only once its
 * data and then its folder are synced.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace lindquay::platform {

namespace fs = std::filesystem;

namespace {

// Has to run before any other call that may set errno, since it reads what the failed call left
// there.
std::error_code lastError()
{
    return {errno, std::system_category()};
}

// For calls that return 0 on success; the call is the argument, so errno is still its own when
// lastError reads it.
std::error_code resultOf(int rc)
{
    return rc == 0 ? std::error_code() : lastError();
}

// The kernel reads mode only when flags may create a file, so callers that open existing ones pass
// 0; the process's umask still narrows it.
FileDescriptor openWith(const fs::path& path, int flags, std::uint32_t mode, std::error_code& ec)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    ec = fd >= 0 ? std::error_code() : lastError();
    return FileDescriptor(fd);
}

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    // stat and fstat look through a link, so this answer comes from an lstat, as in linkStatus.
    if (S_ISLNK(mode))
        return FileKind::Link;
    return FileKind::Other;
}

FileStatus statusOf(const struct stat& st)
{
    FileStatus status;
    status.kind = kindOf(st.st_mode);
    // Device and inode tell which file it is, size and time whether it changed since. The time
    // becomes one count of nanoseconds: 5 s and 20 ns give 5000000020.
    status.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    // 07777 keeps the permissions with the set-ID and sticky bits and drops the file type: 0100644
    // becomes 0644.
    status.access = {st.st_uid, st.st_gid, static_cast<std::uint32_t>(st.st_mode & 07777)};
    status.links = static_cast<std::uint64_t>(st.st_nlink);
    return status;
}

// What an open made without blocking found: its status, and a regular file's blocking reads back on (a FIFO
// or a device keeps O_NONBLOCK, and the caller refuses it).
FileDescriptor withStatus(FileDescriptor fd, FileStatus& status, std::error_code& ec)
{
    // The failed open has filled ec already; going on would replace its error with that of fstat.
    if (!fd)
        return fd;
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0) {
        // The descriptor is returned all the same, so a caller has to look at ec as well as at the
        // descriptor.
        ec = lastError();
        return fd;
    }
    status = statusOf(st);
    // The present flags are read first so that only O_NONBLOCK goes and the others stay set.
    if (status.kind == FileKind::Regular)
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileDescriptor openExisting(const fs::path& path, int flags, FileStatus& status, std::error_code& ec,
                            LastLink last)
{
    // Cleared first, so that a failed open does not leave the values of an earlier file.
    status = {};
    // Concerns the last part of the path only: a link there fails with ELOOP, while links in the
    // folders before it are still followed.
    if (last == LastLink::Refuse)
        flags |= O_NOFOLLOW;
    // O_NONBLOCK: a FIFO without a writer would hold the open forever, a device might wait for its medium.
    return withStatus(openWith(path, flags | O_NONBLOCK | O_NOCTTY, 0, ec), status, ec);
}

} // namespace

// A folder, a FIFO or a device can open successfully here, so status.kind has to be checked before
// reading.
FileDescriptor openForReading(const fs::path& path, FileStatus& status, std::error_code& ec,
                              LastLink last) noexcept
{
    return openExisting(path, O_RDONLY, status, ec, last);
}

FileDescriptor openForReading(const fs::path& path, std::error_code& ec, LastLink last) noexcept
{
    FileStatus status;
    // The status is dropped but still needed on the way: it decides whether blocking reads are
    // turned back on.
    return openExisting(path, O_RDONLY, status, ec, last);
}

// Unlike opening for reading, this fails on a folder, with EISDIR.
FileDescriptor openForUpdate(const fs::path& path, FileStatus& status, std::error_code& ec,
                             LastLink last) noexcept
{
    return openExisting(path, O_RDWR, status, ec, last);
}

FileDescriptor createNew(const fs::path& path, std::uint32_t mode, std::error_code& ec) noexcept
{
    // O_EXCL makes the check and the creation one step: a name already taken, even by a dangling
    // link, gives EEXIST.
    return openWith(path, O_RDWR | O_CREAT | O_EXCL, mode, ec);
}

FileDescriptor createNewAppending(const fs::path& path, std::uint32_t mode, std::error_code& ec) noexcept
{
    // With O_APPEND the kernel moves to the end before each write, whatever the descriptor's
    // offset is.
    return openWith(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, mode, ec);
}

FileDescriptor createOrTruncate(const fs::path& path, std::uint32_t mode, std::error_code& ec) noexcept
{
    // A file already there loses its content but keeps its own mode; mode counts only for a new
    // one.
    return openWith(path, O_WRONLY | O_CREAT | O_TRUNC, mode, ec);
}

FileDescriptor openOrCreate(const fs::path& path, std::uint32_t mode, std::error_code& ec) noexcept
{
    // Without O_EXCL or O_TRUNC an existing file is opened with its content, and the caller is not
    // told which case it was.
    return openWith(path, O_RDWR | O_CREAT | O_NOFOLLOW, mode, ec);
}

// Leaves the descriptor's own offset alone. Fewer bytes than asked for with ec clear means the
// file ended: 8 bytes from offset 6 of a 10-byte file give 4, then a second pread at 10 gives 0
// and 4 is returned.
std::size_t readAt(const FileDescriptor& fd, std::uint64_t offset, char* data, std::size_t size,
                   std::error_code& ec) noexcept
{
    ec.clear();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd.get(), data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ec = lastError();
            break;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// Writes all of data through write(data, size, done), which writes some of it after done bytes and returns
// how many, or -1; an interrupted call is made again.
template <class Write> std::error_code writeWhole(const char* data, std::size_t size, Write write) noexcept
{
    // A call may take only part of the data. Of 10 bytes with 6 taken, the next call gets data +
    // 6, 4 left and done = 6.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(data + done, size - done, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

// Writes at the descriptor's offset, which the kernel moves on itself, so the lambda has no use
// for done.
std::error_code writeAll(const FileDescriptor& fd, const char* data, std::size_t size) noexcept
{
    return writeWhole(
        data, size, [&](const char* from, std::size_t n, std::size_t) { return ::write(fd.get(), from, n); });
}

// pwrite does not move the offset, so done is added for each part. The descriptor must not be in
// append mode: Linux would then write at the end whatever offset is given.
std::error_code writeAt(const FileDescriptor& fd, std::uint64_t offset, const char* data,
                        std::size_t size) noexcept
{
    return writeWhole(data, size, [&](const char* from, std::size_t n, std::size_t done) {
        return ::pwrite(fd.get(), from, n, static_cast<off_t>(offset + done));
    });
}

// Copies from the current offset of from to its end, and to the current offset of to. All three
// ways move those same offsets, so a change of way in the middle goes on where the last one
// stopped. The count returned is also valid when ec is set.
std::uint64_t copyContent(const FileDescriptor& from, const FileDescriptor& to, std::error_code& ec) noexcept
{
    ec.clear();
    // copy_file_range within a file system, sendfile across them: no byte passes through here. A plain read
    // and write where neither goes.
    enum { Range, Send, Plain } how = Range;
    constexpr std::size_t kBlock = 1 << 20;
    // Allocated only when the plain way is reached, then used again for each block.
    std::unique_ptr<char[]> buf;
    std::uint64_t copied = 0;
    for (;;) {
        ssize_t n = -1;
        if (how == Range) {
            // Null offsets make the call use and advance the descriptors' own. One call moves at
            // most 1 GiB and may move less; the loop asks for the rest.
            n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, 1 << 30, 0);
        } else if (how == Send) {
            n = ::sendfile(to.get(), from.get(), nullptr, 1 << 30);
        } else {
            // The function is noexcept, so a throwing new would end the program; a null result
            // becomes an error instead.
            if (!buf)
                buf.reset(new (std::nothrow) char[kBlock]);
            if (!buf) {
                ec = std::make_error_code(std::errc::not_enough_memory);
                return copied;
            }
            n = ::read(from.get(), buf.get(), kBlock);
            if (n > 0) {
                // A block counts only once it is written whole, so after a failure the target may
                // hold more than copied says.
                if (const std::error_code written = writeAll(to, buf.get(), static_cast<std::size_t>(n))) {
                    ec = written;
                    return copied;
                }
            }
        }
        // These errors say that the call does not work for this pair of files, not that data was
        // lost. Plain is left out because it has no further way to try, so there they are
        // reported.
        if (n < 0 && how != Plain &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Moves one way only: EXDEV from copy_file_range leads to sendfile, and EINVAL from
            // that to read and write.
            how = how == Range ? Send : Plain;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ec = lastError();
            return copied;
        }
        if (n == 0)
            return copied;
        copied += static_cast<std::uint64_t>(n);
    }
}

// A larger size adds zero bytes at the end; the descriptor's offset stays where it was, even past
// a new, nearer end.
std::error_code setSize(const FileDescriptor& fd, std::uint64_t size) noexcept
{
    return resultOf(::ftruncate(fd.get(), static_cast<off_t>(size)));
}

// Offset 0 and length 0 stand for the whole file. It is a hint on reading ahead, so its result
// does not matter.
void adviseSequential(const FileDescriptor& fd) noexcept
{
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void startWriteBack(const FileDescriptor& fd) noexcept
{
#ifdef __linux__
    // Without a wait flag it only queues the dirty pages; a failure shows in the sync that follows.
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

// fdatasync also writes what is needed to read the data back, such as a new size, but may leave
// out the times. The file's name belongs to its folder and needs syncFolder.
std::error_code syncData(const FileDescriptor& fd) noexcept
{
    if (testhooks::onSyncData)
        testhooks::onSyncData(fd);
    return resultOf(::fdatasync(fd.get()));
}

// The path only picks the file system: all that waits to be written there goes out, not just what
// lies below path.
std::error_code syncFileSystem(const fs::path& path) noexcept
{
    if (testhooks::onSyncFileSystem)
        testhooks::onSyncFileSystem(path);
    std::error_code ec;
    const FileDescriptor fd = openWith(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, ec);
    if (!fd)
        return ec;
    // Linux's syncfs waits for the writes and reports a failed one (since 5.8).
    return resultOf(::syncfs(fd.get()));
}

// Makes names created, renamed or removed in the folder last; syncing the file itself does not
// promise that.
std::error_code syncFolder(const fs::path& folder) noexcept
{
    if (testhooks::onSyncFolder)
        testhooks::onSyncFolder(folder);
    std::error_code ec;
    const FileDescriptor fd =
        openWith(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY, 0, ec);
    // EINVAL comes from file systems that cannot sync a folder, EROFS from read-only ones; neither
    // counts as a failure.
    if (!fd || ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS)
        return {};
    return lastError();
}

// Whoever opens to meanwhile finds the old file or the new one, never a gap. Both have to be on
// one file system, else it fails with EXDEV.
std::error_code renameOver(const fs::path& from, const fs::path& to) noexcept
{
    return resultOf(::rename(from.c_str(), to.c_str()));
}

// An open file can be renamed on POSIX and its descriptor stays valid, so the held one needs no
// handling.
std::error_code renameOverHeld(const fs::path& from, const fs::path& to, FileDescriptor&) noexcept
{
    return renameOver(from, to);
}

std::error_code renameNoReplace(const fs::path& from, const fs::path& to) noexcept
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // Only these two mean that the kernel or the file system does not know the flag; any other
    // error, such as EEXIST, is the answer itself.
    if (errno != EINVAL && errno != ENOSYS)
        return lastError();
    struct stat st
    {
    };
    // lstat rather than stat, so that a dangling link also counts as a name taken.
    if (::lstat(to.c_str(), &st) == 0)
        return std::make_error_code(std::errc::file_exists);
    return renameOver(from, to);
}

// A hard link: both names lead to the same content, which lasts until the last of them is removed.
// Fails if link exists or lies on another file system.
std::error_code keepSecondLink(const fs::path& existing, const fs::path& link) noexcept
{
    return resultOf(::link(existing.c_str(), link.c_str()));
}

// Removes the name, and of a link the link itself; descriptors still open keep the content.
std::error_code removeFile(const fs::path& path) noexcept
{
    return resultOf(::unlink(path.c_str()));
}

std::error_code createFolder(const fs::path& path, std::uint32_t mode) noexcept
{
    return resultOf(::mkdir(path.c_str(), static_cast<mode_t>(mode)));
}

// Goes up until a folder exists, then creates on the way back. For a/b/c with only a present, a/b
// is made first, then a/b/c. Only new folders get 0700; those already there keep their mode.
std::error_code createPrivateFolders(const fs::path& path) noexcept
{
    struct stat st
    {
    };
    // The empty path is where the climb ends for a relative path, as the parent of a is empty.
    if (path.empty() || ::stat(path.c_str(), &st) == 0)
        return {};
    if (errno != ENOENT)
        return lastError();
    const fs::path parent = path.parent_path();
    // The parent of the root is the root itself; without this test the recursion would not end
    // there.
    if (parent != path) {
        if (const std::error_code ec = createPrivateFolders(parent))
            return ec;
    }
    // EEXIST is no failure: another process may have made it meanwhile, and for a/b/ the parent
    // a/b is already the same folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return lastError();
    return {};
}

namespace {

// The first test that fails decides, so a folder of another user that is also open to writing is
// NotOwned.
FolderTrust trustOf(const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        return FolderTrust::NotAFolder;
    if (st.st_uid != ::geteuid())
        return FolderTrust::NotOwned;
    // Only writing by others counts: 0755 is still Private, 0775 is not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FolderTrust::OpenToOthers;
    return FolderTrust::Private;
}

} // namespace

namespace {

// Within single quotes a shell takes each character as it is, except the quote. That one closes
// the string, follows escaped and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const fs::path& path)
{
    std::string out = "'";
    for (const char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

// Builds a command as text and does not run it. For user 1000 and a folder /srv/x owned by someone
// else it gives chown -R 1000 '/srv/x'; where nothing is to be mended it gives an empty string.
std::string trustFix(FolderTrust trust, const fs::path& path)
{
    switch (trust) {
    case FolderTrust::NotAFolder:
        return "rm " + shellQuoted(path);
    case FolderTrust::NotOwned:
        return "chown -R " + std::to_string(::geteuid()) + " " + shellQuoted(path);
    case FolderTrust::OpenToOthers:
        return "chmod 700 " + shellQuoted(path);
    case FolderTrust::Private:
    case FolderTrust::Missing:
        break;
    }
    return {};
}

FolderTrust folderTrust(const fs::path& path, LastLink last, std::error_code& ec) noexcept
{
    ec.clear();
    struct stat st
    {
    };
    // Without following, a link to a folder is itself looked at and comes out as NotAFolder.
    const int rc = last == LastLink::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
        // ENOTDIR means that a part before the last is no folder, so nothing can exist at path
        // either.
        if (errno == ENOENT || errno == ENOTDIR)
            return FolderTrust::Missing;
        // NotAFolder stands here for not known; ec has to be checked before the value is believed.
        ec = lastError();
        return FolderTrust::NotAFolder;
    }
    return trustOf(st);
}

namespace {

// O_NOFOLLOW holds for the last part of name only, and an absolute name would make openat ignore
// the folder, so name should be a single part.
FileDescriptor openAtWith(const FileDescriptor& folder, const fs::path& name, int flags, std::uint32_t mode,
                          std::error_code& ec)
{
    int fd;
    do {
        fd = ::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    ec = fd >= 0 ? std::error_code() : lastError();
    return FileDescriptor(fd);
}

} // namespace

Folder Folder::open(const fs::path& path, std::error_code& ec, LastLink last) noexcept
{
    Folder folder;
    const int nofollow = last == LastLink::Refuse ? O_NOFOLLOW : 0;
    folder.fd_ = openWith(path.empty() ? fs::path(".") : path, O_RDONLY | O_DIRECTORY | nofollow, 0, ec);
    // Set only on success, so a Folder that failed to open has neither descriptor nor path.
    if (folder.fd_)
        folder.path_ = path;
    return folder;
}

Folder Folder::openFolder(const fs::path& name, std::error_code& ec) const noexcept
{
    Folder folder;
    folder.fd_ = openAtWith(fd_, name, O_RDONLY | O_DIRECTORY, 0, ec);
    if (folder.fd_)
        folder.path_ = path_ / name;
    return folder;
}

std::error_code Folder::createFolder(const fs::path& name, std::uint32_t mode) const noexcept
{
    return resultOf(::mkdirat(fd_.get(), name.c_str(), static_cast<mode_t>(mode)));
}

// Asks the held descriptor, so the answer is about the very folder the other methods work in,
// whatever its path leads to by now.
FolderTrust Folder::trust(std::error_code& ec) const noexcept
{
    struct stat st
    {
    };
    ec = resultOf(::fstat(fd_.get(), &st));
    return ec ? FolderTrust::NotAFolder : trustOf(st);
}

FileDescriptor Folder::openForReading(const fs::path& name, FileStatus& status,
                                      std::error_code& ec) const noexcept
{
    status = {};
    return withStatus(openAtWith(fd_, name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, ec), status, ec);
}

FileDescriptor Folder::createNew(const fs::path& name, std::uint32_t mode, std::error_code& ec) const noexcept
{
    return openAtWith(fd_, name, O_RDWR | O_CREAT | O_EXCL, mode, ec);
}

FileDescriptor Folder::createNewAppending(const fs::path& name, std::uint32_t mode,
                                          std::error_code& ec) const noexcept
{
    return openAtWith(fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, mode, ec);
}

FileDescriptor Folder::openOrCreate(const fs::path& name, std::uint32_t mode,
                                    std::error_code& ec) const noexcept
{
    return openAtWith(fd_, name, O_RDWR | O_CREAT, mode, ec);
}

std::error_code Folder::renameOver(const fs::path& from, const fs::path& to) const noexcept
{
    // Both names are looked up in the held folder, so the file cannot leave it by way of a plain
    // name.
    return resultOf(::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()));
}

std::error_code Folder::removeFile(const fs::path& name) const noexcept
{
    // The flag 0 removes files only; a folder fails.
    return resultOf(::unlinkat(fd_.get(), name.c_str(), 0));
}

std::error_code Folder::sync() const noexcept
{
    if (::fsync(fd_.get()) == 0 || errno == EINVAL || errno == EROFS)
        return {};
    return lastError();
}

// Asks only for the size. No list, no support and a failed call all give false.
bool hasExtendedAcl(const fs::path& path) noexcept
{
    // The system keeps no list for a file whose access the mode bits say whole.
    return ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// On failure the result is a default FileStatus, so ec has to be checked first; the two below do
// the same.
FileStatus status(const FileDescriptor& fd, std::error_code& ec) noexcept
{
    struct stat st
    {
    };
    ec = resultOf(::fstat(fd.get(), &st));
    return ec ? FileStatus{} : statusOf(st);
}

FileStatus status(const fs::path& path, std::error_code& ec) noexcept
{
    struct stat st
    {
    };
    ec = resultOf(::stat(path.c_str(), &st));
    return ec ? FileStatus{} : statusOf(st);
}

// Tells about a link itself, where status would tell about what it leads to.
FileStatus linkStatus(const fs::path& path, std::error_code& ec) noexcept
{
    struct stat st
    {
    };
    ec = resultOf(::lstat(path.c_str(), &st));
    return ec ? FileStatus{} : statusOf(st);
}

// access goes by the real user, not the effective one that opening a file uses.
std::error_code checkWritable(const fs::path& path) noexcept
{
    return resultOf(::access(path.c_str(), W_OK));
}

void takeAccess(const FileDescriptor& fd, const FileAccess& access) noexcept
{
    // When the owner may not be changed, -1 leaves it as it is and the group alone is tried.
    if (::fchown(fd.get(), access.owner, access.group) != 0 &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), access.group) != 0) {
        // Only root may give a file away, and only a member of the group give it that group.
    }
    ::fchmod(fd.get(), static_cast<mode_t>(access.mode & 07777));
}

// Owner before mode here too, as chown may clear the set-ID bits that chmod then restores. Links
// are followed.
void takeAccess(const fs::path& path, const FileAccess& access) noexcept
{
    if (::chown(path.c_str(), access.owner, access.group) != 0 &&
        ::chown(path.c_str(), static_cast<uid_t>(-1), access.group) != 0) {
    }
    ::chmod(path.c_str(), static_cast<mode_t>(access.mode & 07777));
}

std::error_code setModifiedTime(const fs::path& path, std::int64_t mtimeNs) noexcept
{
    // UTIME_OMIT leaves the access time alone. The split undoes the sum in statusOf: 1500000000
    // becomes 1 s and 500000000 ns.
    const timespec times[2] = {{0, UTIME_OMIT}, {mtimeNs / 1000000000, mtimeNs % 1000000000}};
    return resultOf(::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

std::error_code setModifiedTime(const FileDescriptor& fd, std::int64_t mtimeNs) noexcept
{
    const timespec times[2] = {{0, UTIME_OMIT}, {mtimeNs / 1000000000, mtimeNs % 1000000000}};
    return resultOf(::futimens(fd.get(), times));
}

namespace {

// False with ec clear means that someone else holds the lock; false with ec set means that locking
// failed. The lock belongs to the open file, so duplicates of the descriptor share it.
bool tryLock(const FileDescriptor& fd, int how, std::error_code& ec)
{
    ec.clear();
    for (;;) {
        if (::flock(fd.get(), how | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            ec = lastError();
        return false;
    }
}

} // namespace

// Waits as long as it takes: a signal only makes it ask again.
std::error_code lockExclusive(const FileDescriptor& fd) noexcept
{
    for (;;) {
        if (::flock(fd.get(), LOCK_EX) == 0)
            return {};
        if (errno != EINTR)
            return lastError();
    }
}

bool tryLockExclusive(const FileDescriptor& fd, std::error_code& ec) noexcept
{
    return tryLock(fd, LOCK_EX, ec);
}

bool tryLockShared(const FileDescriptor& fd, std::error_code& ec) noexcept
{
    return tryLock(fd, LOCK_SH, ec);
}

std::uint64_t freeSpace(const fs::path& path, std::error_code& ec) noexcept
{
    struct statvfs vfs
    {
    };
    ec = resultOf(::statvfs(path.c_str(), &vfs));
    // f_bavail leaves out the blocks kept for root, and f_frsize is their unit: 1000 blocks of
    // 4096 give 4096000 bytes. A result of 0 means a full disk only when ec is clear.
    return ec ? 0 : static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::size_t longestName(const fs::path& folder, std::error_code& ec) noexcept
{
    ec.clear();
    // pathconf returns -1 both for no limit and for an error; only an errno cleared beforehand
    // tells them apart. So 0 with ec clear means no limit.
    errno = 0;
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (limit > 0)
        return static_cast<std::size_t>(limit);
    if (errno != 0)
        ec = lastError();
    return 0;
}

} // namespace lindquay::platform
