#pragma once

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// Files as the operating system keeps them, through operations named by what they promise to the caller. None
// throws: a failure is an error code of errno values (std::system_category on POSIX; the Windows side maps
// its system's errors onto them, in std::generic_category), compared with std::errc and worded by the caller
// (textio/FileError).
namespace lindquay::platform {

// Which file a name leads to and which content it holds: the volume and the file on it, its size and when it
// was last written. Equal ids: the same file, not changed as far as the system can tell.
struct FileId
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0; // since the epoch

    bool sameFile(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileId&) const = default;
};

enum class FileKind {
    Regular,
    Folder,
    Link,  // only from linkStatus
    Other, // a FIFO, a device, a socket
};

// Who may do what with a file: its owner, its group and its permission bits (07777).
struct FileAccess
{
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

struct FileStatus
{
    FileKind kind = FileKind::Other;
    FileId id;
    FileAccess access;
    std::uint64_t links = 0; // how many names the file has
};

// ---- opening ----

enum class Access { Read, ReadWrite };
// Whether a symlink as the last part of a path is followed, or the open fails.
enum class LastLink { Follow, Refuse };

// Opens an existing file without waiting for anything (a FIFO without a writer, a device) and never as the
// controlling terminal, then examines it: status says what it is. A regular file comes back ready for
// ordinary reads; anything else comes back too, for the caller to refuse. When the path cannot be opened the
// handle is empty and ec says why; when it opened but could not be examined, ec is set and the handle is
// open.
FileDescriptor openForReading(const std::filesystem::path& path, FileStatus& status, std::error_code& ec,
                              LastLink last = LastLink::Follow) noexcept;
// The same when what the file is does not matter to the caller.
FileDescriptor openForReading(const std::filesystem::path& path, std::error_code& ec,
                              LastLink last = LastLink::Follow) noexcept;
// openForReading for reading and writing: a file written over in place.
FileDescriptor openForUpdate(const std::filesystem::path& path, FileStatus& status, std::error_code& ec,
                             LastLink last = LastLink::Follow) noexcept;

// A new empty file, open for reading and writing; fails (std::errc::file_exists) when the name is taken by
// anything, a symlink included. mode is narrowed by the process's umask.
FileDescriptor createNew(const std::filesystem::path& path, std::uint32_t mode, std::error_code& ec) noexcept;
// createNew for a journal: write-only, and every write goes to the end of the file.
FileDescriptor createNewAppending(const std::filesystem::path& path, std::uint32_t mode,
                                  std::error_code& ec) noexcept;
// Opens path for writing from its start, emptied, and creates it when missing.
FileDescriptor createOrTruncate(const std::filesystem::path& path, std::uint32_t mode,
                                std::error_code& ec) noexcept;
// Opens path for reading and writing as it is, and creates it empty when missing: a lock file. A symlink at
// path is refused (std::errc::too_many_symbolic_link_levels), never followed.
FileDescriptor openOrCreate(const std::filesystem::path& path, std::uint32_t mode,
                            std::error_code& ec) noexcept;

// ---- reading and writing ----

// Reads up to size bytes from offset; fewer only at the end of the file. The handle's position stays.
std::size_t readAt(const FileDescriptor& fd, std::uint64_t offset, char* data, std::size_t size,
                   std::error_code& ec) noexcept;
// Writes all of data at the handle's position (at the end, for an appending handle) and moves past it. A
// failure may leave part of it written.
std::error_code writeAll(const FileDescriptor& fd, const char* data, std::size_t size) noexcept;
// Writes all of data at offset. The handle's position stays.
std::error_code writeAt(const FileDescriptor& fd, std::uint64_t offset, const char* data,
                        std::size_t size) noexcept;
// Writes what from holds after its position at to's position, moving both; the system copies from file to
// file where it can. Returns the bytes copied (until the failure, when ec is set).
std::uint64_t copyContent(const FileDescriptor& from, const FileDescriptor& to, std::error_code& ec) noexcept;
// Cuts or extends the file to size bytes.
std::error_code setSize(const FileDescriptor& fd, std::uint64_t size) noexcept;
// The file will be read from start to end once: the system may read ahead further.
void adviseSequential(const FileDescriptor& fd) noexcept;
// Has the system start writing what was written to the file so far to its disk, without waiting for it: a
// later syncData or syncFileSystem then finds less to write. A hint only; nothing where there is no such
// call.
void startWriteBack(const FileDescriptor& fd) noexcept;

// ---- durability ----

// Makes the file's data durable, and whatever is needed to read it back (its size), not its other metadata.
std::error_code syncData(const FileDescriptor& fd) noexcept;
// Makes the folder's entries durable: a name made or renamed into it survives a crash. A folder that cannot
// be opened for it, or a file system that keeps folders durable on its own terms (read-only, or no sync of a
// folder), counts as done; only a sync that was tried and failed is an error. An empty path is the current
// folder.
std::error_code syncFolder(const std::filesystem::path& folder) noexcept;

// Makes the data of every file on the file system that holds path (a file or a folder) durable, with what is
// needed to read it back: for many new files at once, one call instead of a syncData of each. Names made or
// renamed are not covered (syncFolder). An error where the system has no such call (std::errc::not_supported)
// or the sync failed: then sync each file.
std::error_code syncFileSystem(const std::filesystem::path& path) noexcept;

namespace testhooks {
// Called at the start of every syncData, syncFileSystem and syncFolder: a test sees what was made durable,
// and when.
inline void (*onSyncData)(const FileDescriptor& fd) = nullptr;
inline void (*onSyncFileSystem)(const std::filesystem::path& path) = nullptr;
inline void (*onSyncFolder)(const std::filesystem::path& folder) = nullptr;
} // namespace testhooks

// ---- names ----

// Puts from in to's place, replacing what to names: at every moment to names the old file or the new one. Not
// durable by itself: syncFolder of to's folder makes it so.
std::error_code renameOver(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// renameOver while held is open on to (and may hold its lock). Where the system replaces no open file, held
// is closed first, its lock with it; elsewhere it stays open.
std::error_code renameOverHeld(const std::filesystem::path& from, const std::filesystem::path& to,
                               FileDescriptor& held) noexcept;
// renameOver where nothing may be replaced: fails (std::errc::file_exists) when to exists. On a file system
// without such a rename, to is checked just before a plain one.
std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// Gives the file at existing a second name, link (on the same volume): the old content stays reachable there
// after a rename puts another file under existing.
std::error_code keepSecondLink(const std::filesystem::path& existing,
                               const std::filesystem::path& link) noexcept;
// Removes one name of a file (a symlink itself, never what it leads to); not for folders.
std::error_code removeFile(const std::filesystem::path& path) noexcept;
// Makes one folder with mode (narrowed by the umask); fails when the name is taken.
std::error_code createFolder(const std::filesystem::path& path, std::uint32_t mode) noexcept;
// Makes path and each missing folder on the way to it with mode 0700 (only its owner may enter it or
// change it); folders already there stay as they are.
std::error_code createPrivateFolders(const std::filesystem::path& path) noexcept;

// Whether a folder is this process's user's alone: nobody else could put, rename or remove a name in it.
enum class FolderTrust {
    Private,
    Missing,
    NotAFolder,   // a file, or a symlink where links are refused
    NotOwned,     // another user's
    OpenToOthers, // its group or everyone may write to it
};
// How far the folder at path may be trusted; last says whether a symlink there is followed (to a folder that
// is then judged) or counts as NotAFolder. ec is set only when the folder could not be examined.
FolderTrust folderTrust(const std::filesystem::path& path, LastLink last, std::error_code& ec) noexcept;
// The command that mends what trust says is wrong with the folder (or file) at path, for the system's shell:
// remove it (NotAFolder), make it the user's (NotOwned), keep others out (OpenToOthers). Empty otherwise.
std::string trustFix(FolderTrust trust, const std::filesystem::path& path);
// Whether the file at path (not followed when a symlink) has an access control list beyond its mode bits.
bool hasExtendedAcl(const std::filesystem::path& path) noexcept;

// ---- a folder held open ----

// An open folder whose files are named relative to it: once it is open, no rename or symlink on the way to it
// can send a file elsewhere, and none of its operations follows a symlink as the name itself (a link there is
// refused: std::errc::too_many_symbolic_link_levels, or file_exists where a file is made). Names are plain
// names in the folder, without '/'. For the data folder, whose files nobody else may plant or swap.
class Folder
{
public:
    Folder() = default;
    // Opens the folder at path; with last Refuse a symlink there is refused instead of followed.
    static Folder open(const std::filesystem::path& path, std::error_code& ec,
                       LastLink last = LastLink::Refuse) noexcept;

    bool valid() const noexcept { return fd_.valid(); }
    explicit operator bool() const noexcept { return valid(); }
    // The path it was opened by, for messages and for names handed to others.
    const std::filesystem::path& path() const noexcept { return path_; }

    // A folder in this one (never through a symlink).
    Folder openFolder(const std::filesystem::path& name, std::error_code& ec) const noexcept;
    // Makes a folder in this one with mode (narrowed by the umask); fails when the name is taken.
    std::error_code createFolder(const std::filesystem::path& name, std::uint32_t mode) const noexcept;
    // Whether this folder is its user's alone (FolderTrust, judged on the open folder itself).
    FolderTrust trust(std::error_code& ec) const noexcept;

    // As openForReading, of a file in this folder.
    FileDescriptor openForReading(const std::filesystem::path& name, FileStatus& status,
                                  std::error_code& ec) const noexcept;
    // As createNew and createNewAppending: a new file, never through a symlink.
    FileDescriptor createNew(const std::filesystem::path& name, std::uint32_t mode,
                             std::error_code& ec) const noexcept;
    FileDescriptor createNewAppending(const std::filesystem::path& name, std::uint32_t mode,
                                      std::error_code& ec) const noexcept;
    // As openOrCreate: a lock file.
    FileDescriptor openOrCreate(const std::filesystem::path& name, std::uint32_t mode,
                                std::error_code& ec) const noexcept;
    // Puts from in to's place within this folder, as renameOver.
    std::error_code renameOver(const std::filesystem::path& from,
                               const std::filesystem::path& to) const noexcept;
    // Removes one name (a symlink itself, never what it leads to); not a folder.
    std::error_code removeFile(const std::filesystem::path& name) const noexcept;
    // Makes the folder's entries durable, as syncFolder.
    std::error_code sync() const noexcept;

private:
    FileDescriptor fd_;
    std::filesystem::path path_;
};

// ---- what a file is ----

FileStatus status(const FileDescriptor& fd, std::error_code& ec) noexcept;
// The file that path leads to, symlinks followed.
FileStatus status(const std::filesystem::path& path, std::error_code& ec) noexcept;
// What path itself names: a symlink is FileKind::Link.
FileStatus linkStatus(const std::filesystem::path& path, std::error_code& ec) noexcept;
// Whether this process may write the file at path; the reason when it may not.
std::error_code checkWritable(const std::filesystem::path& path) noexcept;

// Gives a file access's owner and group where the process may (else the group alone, where it may), then its
// mode: a new file takes an old one's place without widening who may read it. The owner goes first, since a
// change of owner clears the set-ID bits that the mode restores. What the process may not set stays as it is.
void takeAccess(const FileDescriptor& fd, const FileAccess& access) noexcept;
void takeAccess(const std::filesystem::path& path, const FileAccess& access) noexcept;
// Sets when the file was last written; its last access stays.
std::error_code setModifiedTime(const std::filesystem::path& path, std::int64_t mtimeNs) noexcept;
std::error_code setModifiedTime(const FileDescriptor& fd, std::int64_t mtimeNs) noexcept;

// ---- locks ----
// Held on an open file until its handle closes. Every process of ours takes them before it acts, so they keep
// our processes apart; other programs need not heed them.

// Waits until the file is locked for this handle alone.
std::error_code lockExclusive(const FileDescriptor& fd) noexcept;
// Locks the file for this handle alone if nobody holds a lock on it: false, with ec clear, when somebody
// does; false with ec set when the lock could not be tried.
bool tryLockExclusive(const FileDescriptor& fd, std::error_code& ec) noexcept;
// A lock shared with other shared ones, if nobody holds the file exclusively: false, with ec clear, when
// somebody does.
bool tryLockShared(const FileDescriptor& fd, std::error_code& ec) noexcept;

// ---- volumes ----

// The bytes this process may still write on the volume that holds path.
std::uint64_t freeSpace(const std::filesystem::path& path, std::error_code& ec) noexcept;
// The longest file name the folder takes, in bytes; 0 when it cannot be told (ec says why when the folder
// could not be examined).
std::size_t longestName(const std::filesystem::path& folder, std::error_code& ec) noexcept;

} // namespace lindquay::platform
