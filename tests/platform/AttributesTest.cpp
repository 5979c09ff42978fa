#include "platform/Attributes.h"
#include "AttributeDisk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace lindquay;
using lindquay::test::AttributeDisk;
using lindquay::test::runCommand;
using lindquay::test::shellWord;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

void shell(const std::string& command)
{
    ASSERT_TRUE(runCommand(command + " 2>&1").ok) << command;
}

std::uint32_t modeOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

platform::FileAccess accessOf(const fs::path& path)
{
    std::error_code ec;
    const platform::FileStatus st = platform::status(path, ec);
    EXPECT_FALSE(ec) << path;
    return st.access;
}

FileDescriptor makeFile(const fs::path& path)
{
    std::error_code ec;
    FileDescriptor fd = platform::createNew(path, 0600, ec);
    EXPECT_TRUE(fd) << path << ": " << ec.message();
    return fd;
}

// The old file: a list that names another user and whose mask (rw-) gives more than the group's entry,
// and attributes in two namespaces, one with an empty value.
fs::path maskedOld(const fs::path& folder)
{
    const fs::path old = folder / "old.txt";
    std::ofstream(old) << "old\n";
    ::chmod(old.c_str(), 0640);
    shell("setfacl -m u:4242:rw-,g::r--,m::rw- " + shellWord(old.string()));
    shell("setfattr -n user.origin -v 来源 " + shellWord(old.string()));
    shell("setfattr -n user.empty " + shellWord(old.string()));
    shell("setfattr -n trusted.mark -v 7 " + shellWord(old.string()));
    return old;
}

TEST(CopyAccess, TheNewFileTakesTheListTheAttributesAndTheMode)
{
    const AttributeDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << "no file system with ACLs and extended attributes: " << disk.whyNot();
    const fs::path old = maskedOld(disk.path());
    const fs::path made = disk.path() / "new.txt";
    const FileDescriptor fd = makeFile(made);
    const platform::AccessLoss loss = platform::copyAccess(old, fd, accessOf(old));
    EXPECT_TRUE(loss.none()) << loss.acl.message();
    EXPECT_EQ(test::aclOf(made), test::aclOf(old));
    EXPECT_NE(test::aclOf(made).find("user:4242:rw-"), std::string::npos) << test::aclOf(made);
    EXPECT_EQ(test::attributesOf(made), test::attributesOf(old));
    EXPECT_EQ(modeOf(made), 0660u);
}

// A plain file replaced in a folder whose default list names another user: the new file does not keep what
// it inherited, which the old file never gave.
TEST(CopyAccess, AListTheNewFileInheritedGoesWhenTheOldFileHadNone)
{
    const AttributeDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << "no file system with ACLs and extended attributes: " << disk.whyNot();
    const fs::path old = disk.path() / "old.txt";
    std::ofstream(old) << "old\n";
    ::chmod(old.c_str(), 0600);
    shell("setfacl -d -m u:4242:rwx " + shellWord(disk.path().string()));
    const fs::path made = disk.path() / "new.txt";
    const FileDescriptor fd = makeFile(made);
    ASSERT_NE(test::aclOf(made).find("user:4242"), std::string::npos) << "no inherited list to begin with";
    EXPECT_TRUE(platform::copyAccess(old, fd, accessOf(old)).none());
    EXPECT_EQ(test::aclOf(made), test::aclOf(old));
    EXPECT_EQ(modeOf(made), 0600u);
}

// A file system that takes neither lists nor attributes (ramfs): each loss is told, and the mode gives the
// group no more than the list gave it (r--, not the mask's rw-).
TEST(CopyAccess, WhatTheFileSystemRefusesIsToldAndTheModeIsNarrowed)
{
    const AttributeDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << "no file system with ACLs and extended attributes: " << disk.whyNot();
    struct RamFs
    {
        TempDir dir;
        fs::path path = dir.path() / "ramfs";
        bool mounted = fs::create_directory(path) && ::mount("ramfs", path.c_str(), "ramfs", 0, nullptr) == 0;
        ~RamFs()
        {
            if (mounted)
                ::umount2(path.c_str(), MNT_DETACH);
        }
    } ramfs;
    if (!ramfs.mounted)
        GTEST_SKIP() << "no ramfs could be mounted";
    const fs::path old = maskedOld(disk.path());
    const fs::path made = ramfs.path / "new.txt";
    const FileDescriptor fd = makeFile(made);
    const platform::AccessLoss loss = platform::copyAccess(old, fd, accessOf(old));
    EXPECT_EQ(loss.acl, std::errc::operation_not_supported);
    std::vector<std::string> names;
    for (const auto& attribute : loss.attributes) {
        names.push_back(attribute.name);
        EXPECT_TRUE(attribute.error) << attribute.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"trusted.mark", "user.empty", "user.origin"}));
    EXPECT_EQ(modeOf(made), 0640u);
}

} // namespace
