#pragma once

#include "TestSupport.h"

#include <filesystem>
#include <string>

namespace lindquay::test {

// An ext4 image mounted through a loop device on a fresh folder: a file system that keeps POSIX ACLs and
// extended attributes of every namespace whatever the machine's own disks do. Needs root, mkfs.ext4, loop
// devices, setfacl and setfattr; ready() is false elsewhere, and whyNot() says what was missing. Every user
// may reach the folder.
class AttributeDisk
{
public:
    AttributeDisk();
    ~AttributeDisk();
    AttributeDisk(const AttributeDisk&) = delete;
    AttributeDisk& operator=(const AttributeDisk&) = delete;

    bool ready() const { return mounted_ && whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& path() const { return path_; }

private:
    TempDir dir_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string whyNot_;
};

// Runs a shell command; its standard output, and whether it exited with 0.
struct CommandOutput
{
    bool ok = false;
    std::string out;
};
CommandOutput runCommand(const std::string& command);
// A path quoted for the shell.
std::string shellWord(const std::string& text);

// What getfacl shows of a file's access control list (without the header naming the file), and what getfattr
// shows of its user.*, security.* and trusted.* attributes.
std::string aclOf(const std::filesystem::path& path);
std::string attributesOf(const std::filesystem::path& path);

} // namespace lindquay::test
