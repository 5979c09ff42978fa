/*
 * Checks that a FileDescriptor closes its descriptor exactly when it still owns it: at the end of
 * its scope, when a move replaces it, on close(), but not after release(). The numbers are copied
 * out beforehand and put to the kernel.
 */
#include "textio/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>

using lindquay::FileDescriptor;

namespace {

bool isOpen(int fd)
{
    // F_GETFD changes nothing and fails with -1 for a number that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesWhatItOwnsWhenItGoesAway)
{
    int fd = -1;
    {
        const FileDescriptor file = FileDescriptor::open("/dev/null", O_RDONLY);
        ASSERT_TRUE(file);
        fd = file.get();
        EXPECT_TRUE(isOpen(fd));
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptors are not inherited by child programs";
    }
    EXPECT_FALSE(isOpen(fd));
}

TEST(FileDescriptor, MovingHandsOverOwnershipOnce)
{
    FileDescriptor a = FileDescriptor::open("/dev/null", O_RDONLY);
    const int fd = a.get();
    FileDescriptor b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), fd);
    FileDescriptor c = FileDescriptor::open("/dev/null", O_RDONLY);
    const int other = c.get();
    c = std::move(b);
    EXPECT_FALSE(isOpen(other)) << "the descriptor replaced by the move is closed";
    EXPECT_EQ(c.get(), fd);
    EXPECT_TRUE(isOpen(fd));
    EXPECT_EQ(c.close(), 0);
    EXPECT_FALSE(isOpen(fd));
    EXPECT_FALSE(c);
}

TEST(FileDescriptor, FailedOpenIsEmptyAndLeavesTheReason)
{
    const FileDescriptor file = FileDescriptor::open("/no/such/folder/file", O_RDONLY);
    // errno is read first, before later calls can overwrite it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.get(), -1);
}

TEST(FileDescriptor, ReleaseGivesUpOwnershipWithoutClosing)
{
    FileDescriptor file = FileDescriptor::open("/dev/null", O_RDONLY);
    const int fd = file.release();
    EXPECT_FALSE(file);
    EXPECT_TRUE(isOpen(fd));
    // The released descriptor gets a new owner, so the test does not leak it.
    FileDescriptor again(fd);
}

} // namespace
