#include "platform/Attributes.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace lindquay::platform {

namespace fs = std::filesystem;

namespace {

std::error_code lastError()
{
    return {errno, std::system_category()};
}

bool unsupported(int err)
{
    return err == EOPNOTSUPP || err == ENOSYS;
}

// The file whose access is copied: through a descriptor where it can be opened for reading, else by its path
// (a file the process may not read still tells its attributes).
class Source
{
public:
    explicit Source(const fs::path& path) : path_(path)
    {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        fd_.reset(fd);
    }

    ssize_t list(char* names, std::size_t size) const
    {
        return fd_ ? ::flistxattr(fd_.get(), names, size) : ::listxattr(path_.c_str(), names, size);
    }
    ssize_t get(const char* name, char* value, std::size_t size) const
    {
        return fd_ ? ::fgetxattr(fd_.get(), name, value, size) : ::getxattr(path_.c_str(), name, value, size);
    }
    acl_t acl() const
    {
        return fd_ ? ::acl_get_fd(fd_.get()) : ::acl_get_file(path_.c_str(), ACL_TYPE_ACCESS);
    }

private:
    fs::path path_;
    FileDescriptor fd_;
};

// Reads what read(buffer, size) gives into out, asking for the size first; a value that grows in between is
// asked for again. False with errno set when read fails.
template <class Read> bool readSized(std::vector<char>& out, Read read)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        out.resize(static_cast<std::size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = read(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The namespaces of attributes that belong to the file's content and its labels. system.* holds the access
// control lists, which are copied as such.
bool copied(std::string_view name)
{
    return name.starts_with("user.") || name.starts_with("security.") || name.starts_with("trusted.");
}

void copyAttributes(const Source& from, const FileDescriptor& to, AccessLoss& loss)
{
    std::vector<char> names;
    if (!readSized(names, [&](char* buf, std::size_t size) { return from.list(buf, size); })) {
        if (!unsupported(errno))
            loss.listing = lastError();
        return;
    }
    std::vector<char> value;
    std::vector<char> present;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const std::size_t length = ::strnlen(name, names.size() - at);
        at += length + 1;
        if (!copied(std::string_view(name, length)))
            continue;
        if (!readSized(value, [&](char* buf, std::size_t size) { return from.get(name, buf, size); })) {
            if (errno != ENODATA) // removed meanwhile
                loss.attributes.push_back({name, lastError()});
            continue;
        }
        if (::fsetxattr(to.get(), name, value.data(), value.size(), 0) == 0)
            continue;
        const std::error_code error = lastError();
        // A label the system gave the new file already (security.selinux) need not be set again.
        if (readSized(present,
                      [&](char* buf, std::size_t size) { return ::fgetxattr(to.get(), name, buf, size); }) &&
            present == value)
            continue;
        loss.attributes.push_back({name, error});
    }
}

int bitsOf(acl_entry_t entry)
{
    acl_permset_t perms;
    if (::acl_get_permset(entry, &perms) != 0)
        return 0;
    return (::acl_get_perm(perms, ACL_READ) == 1 ? 4 : 0) | (::acl_get_perm(perms, ACL_WRITE) == 1 ? 2 : 0) |
           (::acl_get_perm(perms, ACL_EXECUTE) == 1 ? 1 : 0);
}

// What a list gives the file's group: its own entry within the mask. The mode's group bits show the mask,
// which may give more.
int groupBitsOf(acl_t acl)
{
    int group = 0;
    int mask = 7;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (::acl_get_tag_type(entry, &tag) != 0)
            continue;
        if (tag == ACL_GROUP_OBJ)
            group = bitsOf(entry);
        else if (tag == ACL_MASK)
            mask = bitsOf(entry);
    }
    return group & mask;
}

// Copies the access control list; returns the mode to give the new file, narrowed when the list could not be
// carried over.
std::uint32_t copyAcl(const Source& from, const FileDescriptor& to, std::uint32_t mode, AccessLoss& loss)
{
    const acl_t acl = from.acl();
    if (!acl) {
        if (unsupported(errno))
            return mode; // no lists here: the mode is all the access there is
        // What the list gave cannot be told: the group gets nothing rather than perhaps too much.
        loss.acl = lastError();
        return mode & ~std::uint32_t{070};
    }
    std::uint32_t result = mode;
    mode_t equivalent = 0;
    const bool extended = ::acl_equiv_mode(acl, &equivalent) == 1;
    // A list the mode says all of needs setting only over one the folder handed down; else the mode does.
    if (!extended && ::acl_extended_fd(to.get()) == 0) {
        ::acl_free(acl);
        return result;
    }
    if (::acl_set_fd(to.get(), acl) != 0) {
        const std::error_code error = lastError();
        if (extended) {
            loss.acl = error;
            result = (mode & ~std::uint32_t{070}) | static_cast<std::uint32_t>(groupBitsOf(acl) << 3);
        }
        // A list the folder handed down to the new file must not stay in place of the mode.
        if (::acl_extended_fd(to.get()) == 1 && ::fremovexattr(to.get(), "system.posix_acl_access") != 0 &&
            !loss.acl)
            loss.acl = error;
    }
    ::acl_free(acl);
    return result;
}

} // namespace

AccessLoss copyAccess(const fs::path& from, const FileDescriptor& to, const FileAccess& access)
{
    AccessLoss loss;
    // The owner first: a change of owner clears the set-ID bits and the file capabilities.
    if (::fchown(to.get(), access.owner, access.group) != 0 &&
        ::fchown(to.get(), static_cast<uid_t>(-1), access.group) != 0) {
        // Only root may give a file away, and only a member of the group give it that group.
    }
    const Source source(from);
    copyAttributes(source, to, loss);
    const std::uint32_t mode = copyAcl(source, to, access.mode & 07777, loss);
    // Last, since setting a list may clear the set-group-ID bit.
    ::fchmod(to.get(), static_cast<mode_t>(mode));
    return loss;
}

} // namespace lindquay::platform
