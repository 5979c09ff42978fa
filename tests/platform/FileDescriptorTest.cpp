/*
 * Checks that a descriptor wrapper closes what it owns when it is destroyed, overwritten by a move
 * or closed by hand, and gives it up on release. The tests keep the raw number beside the wrapper
 * and ask the kernel about it once the wrapper has let go. Nothing else may open a descriptor in
 * between, since the kernel hands out the lowest free number again.
 */
#include "platform/FileDescriptor.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using lindquay::FileDescriptor;
namespace platform = lindquay::platform;

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

FileDescriptor openNull()
{
    std::error_code ec;
    FileDescriptor fd = platform::openForReading("/dev/null", ec);
    EXPECT_FALSE(ec) << ec.message();
    return fd;
}

TEST(FileDescriptor, ClosesWhatItOwnsWhenItGoesAway)
{
    int fd = -1;
    {
        const FileDescriptor file = openNull();
        ASSERT_TRUE(file);
        fd = file.get();
        EXPECT_TRUE(isOpen(fd));
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptors are not inherited by child programs";
    }
    EXPECT_FALSE(isOpen(fd));
}

TEST(FileDescriptor, MovingHandsOverOwnershipOnce)
{
    FileDescriptor a = openNull();
    const int fd = a.get();
    FileDescriptor b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), fd);
    FileDescriptor c = openNull();
    const int other = c.get();
    c = std::move(b);
    EXPECT_FALSE(isOpen(other)) << "the descriptor replaced by the move is closed";
    EXPECT_EQ(c.get(), fd);
    EXPECT_TRUE(isOpen(fd));
    // close() returns an error code, so false means that it succeeded.
    EXPECT_FALSE(c.close());
    EXPECT_FALSE(isOpen(fd));
    EXPECT_FALSE(c);
}

TEST(FileDescriptor, FailedOpenIsEmptyAndLeavesTheReason)
{
    std::error_code ec;
    const FileDescriptor file = platform::openForReading("/no/such/folder/file", ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
    EXPECT_FALSE(file);
    EXPECT_EQ(file.get(), -1);
}

TEST(FileDescriptor, ReleaseGivesUpOwnershipWithoutClosing)
{
    FileDescriptor file = openNull();
    const int fd = file.release();
    EXPECT_FALSE(file);
    EXPECT_TRUE(isOpen(fd));
    // Takes the released number back, so that the test closes it in the end.
    FileDescriptor again(fd);
}

TEST(FileDescriptor, ClosingNothingIsNoError)
{
    FileDescriptor none;
    EXPECT_FALSE(none.close());
}

} // namespace
