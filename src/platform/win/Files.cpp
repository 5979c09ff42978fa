#include "platform/Files.h"

#include "platform/win/WinError.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace lindquay::platform {

namespace fs = std::filesystem;
using win::lastError;
using win::widePath;

namespace {

// Every open shares reading, writing and deleting, as POSIX opens do: our own handles never keep another
// program (or ourselves) from renaming or removing the file, only Windows' rules for open files do.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILETIME counts 100 ns from 1601; FileId counts nanoseconds from 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

std::int64_t nanosecondsOf(const FILETIME& ft)
{
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (ticks - kEpochDifference) * 100;
}

FILETIME filetimeOf(std::int64_t ns)
{
    const auto ticks = static_cast<std::uint64_t>(ns / 100 + kEpochDifference);
    return {static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
}

FileDescriptor openWith(const fs::path& path, DWORD access, DWORD disposition, DWORD flags,
                        std::error_code& ec)
{
    HANDLE h = ::CreateFileW(widePath(path).c_str(), access, kShareAll, nullptr, disposition,
                             flags | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = lastError();
        // A name that is a folder opened as a file: as POSIX says it.
        if (ec == std::errc::permission_denied && disposition != OPEN_EXISTING) {
            const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                ec = std::make_error_code(std::errc::is_a_directory);
        }
        return FileDescriptor();
    }
    ec.clear();
    return FileDescriptor(h);
}

bool isSymlink(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The status of an open handle. A device or a pipe has no file information: it is Other, with no error.
FileStatus statusOfHandle(HANDLE h, std::error_code& ec)
{
    ec.clear();
    FileStatus status;
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
            ec = lastError();
        status.kind = FileKind::Other;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        ec = lastError();
        return status;
    }
    DWORD tag = 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tagInfo{};
        if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tagInfo, sizeof tagInfo))
            tag = tagInfo.ReparseTag;
    }
    if (isSymlink(info.dwFileAttributes, tag))
        status.kind = FileKind::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status.kind = FileKind::Folder;
    else
        status.kind = FileKind::Regular;
    status.id.device = info.dwVolumeSerialNumber;
    status.id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.id.mtimeNs = nanosecondsOf(info.ftLastWriteTime);
    // Windows has no owner bits to carry over; the read-only attribute is the one permission a file keeps.
    status.access.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    status.links = info.nNumberOfLinks;
    return status;
}

FileDescriptor openExisting(const fs::path& path, DWORD access, FileStatus& status, std::error_code& ec,
                            LastLink last)
{
    status = {};
    // Backup semantics: a folder opens too, so that it is told apart rather than failing as denied.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (last == LastLink::Refuse)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    FileDescriptor fd = openWith(path, access, OPEN_EXISTING, flags, ec);
    if (!fd)
        return fd;
    status = statusOfHandle(fd.get(), ec);
    if (!ec && last == LastLink::Refuse && status.kind == FileKind::Link) {
        status = {};
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return FileDescriptor();
    }
    return fd;
}

// The file's pointer, which reads and writes at an offset move on Windows, is put back afterwards.
class KeepPosition
{
public:
    explicit KeepPosition(HANDLE h) : h_(h) { ok_ = ::SetFilePointerEx(h_, {}, &at_, FILE_CURRENT); }
    ~KeepPosition()
    {
        if (ok_)
            ::SetFilePointerEx(h_, at_, nullptr, FILE_BEGIN);
    }
    KeepPosition(const KeepPosition&) = delete;
    KeepPosition& operator=(const KeepPosition&) = delete;

private:
    HANDLE h_;
    LARGE_INTEGER at_{};
    BOOL ok_ = FALSE;
};

OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

constexpr std::size_t kLargestCall = 1u << 30;

} // namespace

FileDescriptor openForReading(const fs::path& path, FileStatus& status, std::error_code& ec,
                              LastLink last) noexcept
{
    return openExisting(path, GENERIC_READ, status, ec, last);
}

FileDescriptor openForReading(const fs::path& path, std::error_code& ec, LastLink last) noexcept
{
    FileStatus status;
    return openExisting(path, GENERIC_READ, status, ec, last);
}

FileDescriptor openForUpdate(const fs::path& path, FileStatus& status, std::error_code& ec,
                             LastLink last) noexcept
{
    FileDescriptor fd = openExisting(path, GENERIC_READ | GENERIC_WRITE, status, ec, last);
    // A folder is not written over, as on POSIX (Windows opens one for writing with backup semantics).
    if (fd && status.kind == FileKind::Folder) {
        fd.reset();
        ec = std::make_error_code(std::errc::is_a_directory);
        return fd;
    }
    if (!fd && ec == std::errc::permission_denied) {
        std::error_code probe;
        FileStatus found;
        if (openExisting(path, GENERIC_READ, found, probe, LastLink::Follow) &&
            found.kind == FileKind::Folder)
            ec = std::make_error_code(std::errc::is_a_directory);
    }
    return fd;
}

FileDescriptor createNew(const fs::path& path, std::uint32_t, std::error_code& ec) noexcept
{
    // CREATE_NEW fails on any name that is taken, a symlink included, and never follows one.
    return openWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, ec);
}

FileDescriptor createNewAppending(const fs::path& path, std::uint32_t, std::error_code& ec) noexcept
{
    // Append-only access: every write goes to the end. Reading stays allowed, for the lock.
    return openWith(path,
                    FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                        READ_CONTROL | SYNCHRONIZE,
                    CREATE_NEW, 0, ec);
}

FileDescriptor createOrTruncate(const fs::path& path, std::uint32_t, std::error_code& ec) noexcept
{
    return openWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0, ec);
}

FileDescriptor openOrCreate(const fs::path& path, std::uint32_t, std::error_code& ec) noexcept
{
    return openWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0, ec);
}

std::size_t readAt(const FileDescriptor& fd, std::uint64_t offset, char* data, std::size_t size,
                   std::error_code& ec) noexcept
{
    ec.clear();
    const KeepPosition keep(fd.get());
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED o = at(offset + done);
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min(size - done, kLargestCall));
        if (!::ReadFile(fd.get(), data + done, want, &n, &o)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_HANDLE_EOF)
                ec = win::errorOf(error);
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::error_code writeAll(const FileDescriptor& fd, const char* data, std::size_t size) noexcept
{
    std::size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min(size - done, kLargestCall));
        if (!::WriteFile(fd.get(), data + done, want, &n, nullptr))
            return lastError();
        done += n;
    }
    return {};
}

std::error_code writeAt(const FileDescriptor& fd, std::uint64_t offset, const char* data,
                        std::size_t size) noexcept
{
    const KeepPosition keep(fd.get());
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED o = at(offset + done);
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min(size - done, kLargestCall));
        if (!::WriteFile(fd.get(), data + done, want, &n, &o))
            return lastError();
        done += n;
    }
    return {};
}

std::uint64_t copyContent(const FileDescriptor& from, const FileDescriptor& to, std::error_code& ec) noexcept
{
    ec.clear();
    constexpr std::size_t kBlock = 1 << 20;
    const std::unique_ptr<char[]> buf(new (std::nothrow) char[kBlock]);
    if (!buf) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return 0;
    }
    std::uint64_t copied = 0;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(from.get(), buf.get(), kBlock, &n, nullptr)) {
            if (::GetLastError() != ERROR_HANDLE_EOF)
                ec = lastError();
            return copied;
        }
        if (n == 0)
            return copied;
        if ((ec = writeAll(to, buf.get(), n)))
            return copied;
        copied += n;
    }
}

std::error_code setSize(const FileDescriptor& fd, std::uint64_t size) noexcept
{
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(fd.get(), FileEndOfFileInfo, &info, sizeof info))
        return lastError();
    return {};
}

void adviseSequential(const FileDescriptor&) noexcept
{
    // Windows reads ahead on its own for a file read in order; the hint exists only at open time there.
}

void startWriteBack(const FileDescriptor&) noexcept
{
    // Windows has no call that starts the write-back without waiting for it; its lazy writer starts soon.
}

std::error_code syncData(const FileDescriptor& fd) noexcept
{
    if (testhooks::onSyncData)
        testhooks::onSyncData(fd);
    if (::FlushFileBuffers(fd.get()))
        return {};
    if (::GetLastError() != ERROR_ACCESS_DENIED)
        return lastError();
    // A handle opened for reading cannot flush on Windows (it can on POSIX): a writing one to the same file
    // can.
    HANDLE writer = ::ReOpenFile(fd.get(), GENERIC_WRITE, kShareAll, 0);
    if (writer == INVALID_HANDLE_VALUE)
        return lastError();
    const bool flushed = ::FlushFileBuffers(writer);
    const std::error_code ec = flushed ? std::error_code() : lastError();
    ::CloseHandle(writer);
    return ec;
}

std::error_code syncFileSystem(const fs::path& path) noexcept
{
    if (testhooks::onSyncFileSystem)
        testhooks::onSyncFileSystem(path);
    // Flushing a whole volume takes an administrator's handle to it: the caller syncs each file instead.
    return std::make_error_code(std::errc::not_supported);
}

std::error_code syncFolder(const fs::path& folder) noexcept
{
    if (testhooks::onSyncFolder)
        testhooks::onSyncFolder(folder);
    // NTFS logs its folders' changes itself; a rename made with MOVEFILE_WRITE_THROUGH is on disk when it
    // returns. There is nothing more to make durable.
    return {};
}

namespace {

// Another program that holds the target open without sharing it (an editor, a virus scanner taking a look)
// usually lets go within moments: the move is tried again for about two seconds before it is reported.
std::error_code moveWithRetry(const fs::path& from, const fs::path& to, DWORD flags)
{
    const std::wstring source = widePath(from);
    const std::wstring target = widePath(to);
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(), flags | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = ::GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          (error == ERROR_ACCESS_DENIED && (flags & MOVEFILE_REPLACE_EXISTING));
        if (!busy || attempt == 40)
            return win::errorOf(error);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

namespace {

FileStatus statusAt(const fs::path& path, LastLink last, std::error_code& ec)
{
    FileStatus st;
    // No access asked: the file's attributes are readable even when its data is not.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (last == LastLink::Refuse)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const FileDescriptor fd = openWith(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags, ec);
    if (!fd)
        return st;
    st = statusOfHandle(fd.get(), ec);
    return ec ? FileStatus{} : st;
}

} // namespace

std::error_code renameOver(const fs::path& from, const fs::path& to) noexcept
{
    // Windows refuses to replace a read-only file; Wine does not, so the attribute is looked at first.
    const DWORD before = ::GetFileAttributesW(widePath(to).c_str());
    if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY))
        return std::make_error_code(std::errc::permission_denied);
    std::error_code ec = moveWithRetry(from, to, MOVEFILE_REPLACE_EXISTING);
    // Replacing is refused with "access denied" while another program keeps the file open, and also for a
    // read-only target: only the first is the program's "in use".
    if (ec == std::errc::permission_denied) {
        const DWORD attributes = ::GetFileAttributesW(widePath(to).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            ec = std::make_error_code(std::errc::text_file_busy);
    }
    return ec;
}

std::error_code renameOverHeld(const fs::path& from, const fs::path& to, FileDescriptor& held) noexcept
{
    // Windows replaces no file that is open, not even by the process that holds it.
    held.reset();
    return renameOver(from, to);
}

std::error_code renameNoReplace(const fs::path& from, const fs::path& to) noexcept
{
    return moveWithRetry(from, to, 0);
}

std::error_code keepSecondLink(const fs::path& existing, const fs::path& link) noexcept
{
    // NTFS has hard links; FAT and most network shares do not (the caller copies there). Two drive letters
    // are two volumes to the caller even where they lead to one disk (Wine's drives, a folder mounted as a
    // drive): a link between them would be a file whose volume depends on the name it is reached by.
    std::error_code ec;
    const FileStatus from = statusAt(existing, LastLink::Follow, ec);
    if (ec)
        return ec;
    const fs::path folder = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    const FileStatus into = statusAt(folder, LastLink::Follow, ec);
    if (ec)
        return ec;
    if (from.id.device != into.id.device)
        return std::make_error_code(std::errc::cross_device_link);
    if (::CreateHardLinkW(widePath(link).c_str(), widePath(existing).c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
        return std::make_error_code(std::errc::operation_not_permitted);
    return win::errorOf(error);
}

std::error_code removeFile(const fs::path& path) noexcept
{
    const std::wstring name = widePath(path);
    if (::DeleteFileW(name.c_str()))
        return {};
    const DWORD error = ::GetLastError();
    // A read-only file is removed as on POSIX, where the folder's permission decides.
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            if (::DeleteFileW(name.c_str()))
                return {};
            ::SetFileAttributesW(name.c_str(), attributes);
        }
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::make_error_code(std::errc::is_a_directory);
    }
    return win::errorOf(error);
}

std::error_code createFolder(const fs::path& path, std::uint32_t) noexcept
{
    // The new folder inherits its parent's ACL: under the user's profile, private to the user.
    if (::CreateDirectoryW(widePath(path).c_str(), nullptr))
        return {};
    return lastError();
}

std::error_code createPrivateFolders(const fs::path& path) noexcept
{
    // Each new folder inherits its parent's ACL: under the user's profile (the data folder's place), only the
    // user and the system may enter it.
    std::error_code ec;
    fs::path current;
    for (const fs::path& part : path) {
        current /= part;
        if (current == current.root_path() || current == current.root_name())
            continue;
        const DWORD attributes = ::GetFileAttributesW(widePath(current).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (!::CreateDirectoryW(widePath(current).c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS)
            return lastError();
    }
    return {};
}

namespace {

bool isOneOf(PSID sid, PSID me)
{
    return (me != nullptr && ::EqualSid(sid, me)) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Who may write to the folder, by its owner and the entries of its DACL that apply to it: only the user, the
// system and the administrators (as in a profile's folders, where the data folder lives).
FolderTrust trustOfSecurity(const fs::path& path, std::error_code& ec)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = ::GetNamedSecurityInfoW(widePath(path).c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                             nullptr, &dacl, nullptr, &descriptor);
    // A file system without security descriptors (FAT, most shares) has no one to keep out.
    if (rc == ERROR_NOT_SUPPORTED || rc == ERROR_INVALID_FUNCTION)
        return FolderTrust::Private;
    if (rc != ERROR_SUCCESS) {
        ec = win::errorOf(rc);
        return FolderTrust::NotAFolder;
    }
    std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
    HANDLE token = nullptr;
    alignas(TOKEN_USER) unsigned char user[256];
    DWORD size = 0;
    PSID me = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (::GetTokenInformation(token, TokenUser, user, sizeof user, &size))
            me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
        ::CloseHandle(token);
    }
    if (owner == nullptr || !isOneOf(owner, me))
        return FolderTrust::NotOwned;
    if (dacl == nullptr)
        return FolderTrust::OpenToOthers; // no list: everyone may do anything
    constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                    FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                    GENERIC_WRITE | GENERIC_ALL;
    ACL_SIZE_INFORMATION info{};
    if (!::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) {
        ec = lastError();
        return FolderTrust::NotAFolder;
    }
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kWrites) != 0 && !isOneOf(reinterpret_cast<PSID>(&allowed->SidStart), me))
            return FolderTrust::OpenToOthers;
    }
    return FolderTrust::Private;
}

std::string quotedForCmd(const fs::path& path)
{
    return "\"" + win::toUtf8(path.wstring().c_str()) + "\"";
}

} // namespace

FolderTrust folderTrust(const fs::path& path, LastLink last, std::error_code& ec) noexcept
{
    ec.clear();
    std::error_code open;
    const FileStatus st = statusAt(path, last, open);
    if (open) {
        if (open == std::errc::no_such_file_or_directory)
            return FolderTrust::Missing;
        ec = open;
        return FolderTrust::NotAFolder;
    }
    if (st.kind != FileKind::Folder)
        return FolderTrust::NotAFolder;
    try {
        return trustOfSecurity(path, ec);
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return FolderTrust::NotAFolder;
    }
}

std::string trustFix(FolderTrust trust, const fs::path& path)
{
    switch (trust) {
    case FolderTrust::NotAFolder:
        return "rmdir " + quotedForCmd(path) + " 或 del " + quotedForCmd(path);
    case FolderTrust::NotOwned:
        return "takeown /f " + quotedForCmd(path) + " /r";
    case FolderTrust::OpenToOthers:
        return "icacls " + quotedForCmd(path) + " /inheritance:r /grant:r \"%USERNAME%:(OI)(CI)F\"";
    case FolderTrust::Private:
    case FolderTrust::Missing:
        break;
    }
    return {};
}

bool hasExtendedAcl(const fs::path&) noexcept
{
    // Every Windows file has its ACL, and copyAccess carries it whole: there is no list beyond mode bits.
    return false;
}

// ---- a folder held open ----

Folder Folder::open(const fs::path& path, std::error_code& ec, LastLink last) noexcept
{
    Folder folder;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (last == LastLink::Refuse)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Not shared for deleting: while it is held, nobody renames or removes the folder, so its files stay
    // where its path says.
    HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = lastError();
        return folder;
    }
    FileDescriptor fd(h);
    const FileStatus st = statusOfHandle(h, ec);
    if (ec)
        return folder;
    if (st.kind != FileKind::Folder) {
        ec = std::make_error_code(st.kind == FileKind::Link ? std::errc::too_many_symbolic_link_levels
                                                            : std::errc::not_a_directory);
        return folder;
    }
    folder.fd_ = std::move(fd);
    folder.path_ = path;
    return folder;
}

Folder Folder::openFolder(const fs::path& name, std::error_code& ec) const noexcept
{
    return open(path_ / name, ec, LastLink::Refuse);
}

std::error_code Folder::createFolder(const fs::path& name, std::uint32_t mode) const noexcept
{
    return platform::createFolder(path_ / name, mode);
}

FolderTrust Folder::trust(std::error_code& ec) const noexcept
{
    return folderTrust(path_, LastLink::Refuse, ec);
}

FileDescriptor Folder::openForReading(const fs::path& name, FileStatus& status,
                                      std::error_code& ec) const noexcept
{
    return platform::openForReading(path_ / name, status, ec, LastLink::Refuse);
}

FileDescriptor Folder::createNew(const fs::path& name, std::uint32_t mode, std::error_code& ec) const noexcept
{
    return platform::createNew(path_ / name, mode, ec);
}

FileDescriptor Folder::createNewAppending(const fs::path& name, std::uint32_t mode,
                                          std::error_code& ec) const noexcept
{
    return platform::createNewAppending(path_ / name, mode, ec);
}

FileDescriptor Folder::openOrCreate(const fs::path& name, std::uint32_t, std::error_code& ec) const noexcept
{
    FileDescriptor fd =
        openWith(path_ / name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, ec);
    if (fd && statusOfHandle(fd.get(), ec).kind == FileKind::Link) {
        fd.reset();
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    return fd;
}

std::error_code Folder::renameOver(const fs::path& from, const fs::path& to) const noexcept
{
    return platform::renameOver(path_ / from, path_ / to);
}

std::error_code Folder::removeFile(const fs::path& name) const noexcept
{
    return platform::removeFile(path_ / name);
}

std::error_code Folder::sync() const noexcept
{
    return syncFolder(path_);
}

FileStatus status(const FileDescriptor& fd, std::error_code& ec) noexcept
{
    return statusOfHandle(fd.get(), ec);
}

FileStatus status(const fs::path& path, std::error_code& ec) noexcept
{
    return statusAt(path, LastLink::Follow, ec);
}

FileStatus linkStatus(const fs::path& path, std::error_code& ec) noexcept
{
    return statusAt(path, LastLink::Refuse, ec);
}

std::error_code checkWritable(const fs::path& path) noexcept
{
    const std::wstring name = widePath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::make_error_code(std::errc::permission_denied);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {};
    // The ACL decides the rest: an open for writing tells. A program that holds the file unshared does not
    // make it unwritable; the replace reports that when it comes.
    HANDLE h = ::CreateFileW(name.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_SHARING_VIOLATION ? std::error_code() : win::errorOf(error);
    }
    ::CloseHandle(h);
    return {};
}

void takeAccess(const FileDescriptor& fd, const FileAccess& access) noexcept
{
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(fd.get(), FileBasicInfo, &info, sizeof info))
        return;
    const DWORD before = info.FileAttributes;
    if (access.mode & 0200)
        info.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    else
        info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (info.FileAttributes != before)
        ::SetFileInformationByHandle(fd.get(), FileBasicInfo, &info, sizeof info);
}

void takeAccess(const fs::path& path, const FileAccess& access) noexcept
{
    const std::wstring name = widePath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    DWORD wanted =
        (access.mode & 0200) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
    if (wanted == 0)
        wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted != attributes)
        ::SetFileAttributesW(name.c_str(), wanted);
}

std::error_code setModifiedTime(const fs::path& path, std::int64_t mtimeNs) noexcept
{
    std::error_code ec;
    const FileDescriptor fd =
        openWith(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ec);
    if (!fd)
        return ec;
    return setModifiedTime(fd, mtimeNs);
}

std::error_code setModifiedTime(const FileDescriptor& fd, std::int64_t mtimeNs) noexcept
{
    const FILETIME written = filetimeOf(mtimeNs);
    if (!::SetFileTime(fd.get(), nullptr, nullptr, &written))
        return lastError();
    return {};
}

namespace {

// Windows' locks are mandatory: a locked range cannot be read through another handle. Our processes lock one
// byte far beyond the end of any file instead, so the lock keeps them apart and keeps nobody from the data,
// as the POSIX side's advisory lock.
OVERLAPPED lockRange()
{
    return at(std::uint64_t{0x7fffffff} << 32);
}

bool tryLock(const FileDescriptor& fd, DWORD how, std::error_code& ec)
{
    ec.clear();
    OVERLAPPED o = lockRange();
    if (::LockFileEx(fd.get(), how | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
        return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
        ec = win::errorOf(error);
    return false;
}

} // namespace

std::error_code lockExclusive(const FileDescriptor& fd) noexcept
{
    OVERLAPPED o = lockRange();
    if (::LockFileEx(fd.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o))
        return {};
    return lastError();
}

bool tryLockExclusive(const FileDescriptor& fd, std::error_code& ec) noexcept
{
    return tryLock(fd, LOCKFILE_EXCLUSIVE_LOCK, ec);
}

bool tryLockShared(const FileDescriptor& fd, std::error_code& ec) noexcept
{
    return tryLock(fd, 0, ec);
}

std::uint64_t freeSpace(const fs::path& path, std::error_code& ec) noexcept
{
    ec.clear();
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(widePath(path.empty() ? fs::path(".") : path).c_str(), &available, nullptr,
                               nullptr)) {
        ec = lastError();
        return 0;
    }
    return available.QuadPart;
}

std::size_t longestName(const fs::path& folder, std::error_code& ec) noexcept
{
    ec.clear();
    std::wstring root = widePath(fs::absolute(folder.empty() ? fs::path(".") : folder, ec));
    if (ec)
        return 0;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(root.c_str(), volume, MAX_PATH + 1)) {
        ec = lastError();
        return 0;
    }
    DWORD longest = 0;
    if (!::GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0)) {
        ec = lastError();
        return 0;
    }
    // The limit counts UTF-16 units, the caller bytes of UTF-8: no name of that many bytes has more units.
    return static_cast<std::size_t>(longest);
}

} // namespace lindquay::platform
