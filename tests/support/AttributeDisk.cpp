/*
 * Prepares a loop-mounted ext4 image by running shell commands, and reads a file's ACL and
 * extended attributes back as text that can be compared. The constructor goes through a fixed
 * sequence (root check, image, mount, probe) and stops at the first failure with the reason in
 * whyNot_. Paths reach the shell through shellWord().
 */
#include "AttributeDisk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <sys/wait.h>

namespace lindquay::test {

namespace fs = std::filesystem;

CommandOutput runCommand(const std::string& command)
{
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        result.out.append(buf, n);
    const int status = ::pclose(pipe);
    // pclose() gives -1 on failure and otherwise a wait status, so a command killed by a signal
    // counts as failed too.
    result.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string shellWord(const std::string& text)
{
    // Nothing is special inside single quotes except the quote itself, so each one closes the
    // word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

AttributeDisk::AttributeDisk() : path_(dir_.path() / "disk")
{
    fs::create_directory(path_);
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() != 0) {
        whyNot_ = "mounting a file system image needs root";
        return;
    }
    const std::string image = shellWord((dir_.path() / "disk.ext4").string());
    if (!runCommand("truncate -s 16M " + image + " && mkfs.ext4 -q -F " + image + " 2>&1").ok) {
        whyNot_ = "mkfs.ext4 could not make an image";
        return;
    }
    if (!runCommand("mount -o loop,acl,user_xattr " + image + " " + shellWord(path_.string()) + " 2>&1").ok) {
        whyNot_ = "the image could not be mounted through a loop device";
        return;
    }
    mounted_ = true;
    // The mounted root hides the folder beneath it and brings its own mode, so access is opened
    // again after mounting.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const std::string probe = shellWord((path_ / "probe").string());
    // A failed probe leaves mounted_ true: ready() is false, but the destructor still unmounts.
    if (!runCommand("touch " + probe + " && setfacl -m u:65534:r " + probe +
                    " && setfattr -n user.probe -v 1 " + probe + " && rm " + probe + " 2>&1")
             .ok)
        whyNot_ = "setfacl or setfattr failed on the mounted image (are acl and attr installed?)";
}

AttributeDisk::~AttributeDisk()
{
    // This runs before dir_ is destroyed, and MNT_DETACH detaches the mount even while something
    // still uses it.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

std::string aclOf(const fs::path& path)
{
    return runCommand("getfacl -c -p " + shellWord(path.string()) + " 2>&1").out;
}

std::string attributesOf(const fs::path& path)
{
    // Sorted by name with their values; the header line names the file, which differs between two files.
    const CommandOutput got =
        runCommand("getfattr -d -e hex -m '^(user|security|trusted)\\.' " + shellWord(path.string()) +
                   " 2>/dev/null | grep -v '^# file:' | sort");
    return got.out;
}

} // namespace lindquay::test
