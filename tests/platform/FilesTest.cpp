/*
 * Runs the platform's file functions against the real file system and compares what they return
 * with what is then on disk: opening, creating, reading, copying, syncing, renaming, identity,
 * access, locks, volumes and folders held open. Functions that share a signature or a kind of
 * failure go through parameterized suites, whose tables pair a callable with the result expected.
 * Error codes are the usual result, so EXPECT_FALSE on a call means that it succeeded. Tests that
 * need root, a mount of their own or a file attribute skip themselves where these are not to be
 * had, and checks that could hang or must drop rights run in a child process.
 */
#include "platform/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// Goes through the status call that follows symlinks, so for a link it gives the id, mode and link
// count of the file behind it. A failure is recorded but does not end the test, which goes on with
// whatever status came back.
platform::FileStatus statusAt(const fs::path& path)
{
    std::error_code ec;
    const platform::FileStatus status = platform::status(path, ec);
    EXPECT_FALSE(ec) << path << ": " << ec.message();
    return status;
}

// Reads from offset 0 without using or moving the handle's position, so it can stand between
// sequential writes without disturbing them. One read of up to 64 KiB is made and the string is
// cut to the count returned; content longer than that would come back shortened.
std::string readAll(const FileDescriptor& fd)
{
    std::string text(1 << 16, '\0');
    std::error_code ec;
    text.resize(platform::readAt(fd, 0, text.data(), text.size(), ec));
    EXPECT_FALSE(ec) << ec.message();
    return text;
}

FileDescriptor openToRead(const fs::path& path)
{
    std::error_code ec;
    FileDescriptor fd = platform::openForReading(path, ec);
    EXPECT_FALSE(ec) << path << ": " << ec.message();
    return fd;
}

// ---- opening ----

struct OpenCase
{
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // nothing but letters, digits and underscores, as GoogleTest demands. The same holds for the
    // name in the other case tables.
    const char* name;
    // Makes what is to be opened inside dir and returns its path.
    std::function<fs::path(const TempDir&)> make;
    // Says what happens when the last part of the path is a symlink: it is followed, or the open
    // is refused.
    platform::LastLink last;
    std::errc error; // std::errc{} for none
    // Compared when the open is expected to succeed; the cases that expect an error leave it at
    // its default.
    platform::FileKind kind;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages. Without it
// a failure would show the struct as raw bytes. The other case structs have one for the same
// reason.
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenForReading : public ::testing::TestWithParam<OpenCase>
{
};

// What is opened is told by its kind; what cannot be opened by its reason, with no handle.
TEST_P(OpenForReading, TellsWhatItOpenedOrWhyNot)
{
    const OpenCase& c = GetParam();
    TempDir dir;
    const fs::path path = c.make(dir);
    platform::FileStatus status;
    std::error_code ec;
    const FileDescriptor fd = platform::openForReading(path, status, ec, c.last);
    // On failure the reason and the empty handle are the whole result, and the status is not
    // looked at.
    if (c.error != std::errc{}) {
        EXPECT_EQ(ec, c.error) << ec.message();
        EXPECT_FALSE(fd);
        return;
    }
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(fd);
    EXPECT_EQ(status.kind, c.kind);
    // Content and flags are checked for regular files alone: a folder cannot be read as bytes and
    // /dev/null gives none. A non-blocking open is the usual way past a FIFO without a writer, and
    // this makes sure that the flag does not stay on a handle to an ordinary file.
    if (c.kind == platform::FileKind::Regular) {
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "a regular file is read as any other";
        EXPECT_EQ(readAll(fd), "text\n");
        // statusAt follows links, so in the symlink case this compares the open file with the
        // link's target and not with the link.
        EXPECT_EQ(status.id, statusAt(path).id);
    }
}

// The text must stay as it is, since the test above compares what it reads with the same literal.
fs::path aFile(const TempDir& dir)
{
    return dir.write("a.txt", "text\n");
}

fs::path aLinkToAFile(const TempDir& dir)
{
    fs::create_symlink(aFile(dir), dir.path() / "link");
    return dir.path() / "link";
}

// The failing cases keep apart reasons that are easy to mix up. A missing file and a missing
// folder on the way both give "no such file", while a.txt/x, where a regular file stands in the
// place of a folder, gives "not a directory". A refused symlink is reported as too many link
// levels, which is what Linux answers when an open may not follow the last link.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenForReading,
    ::testing::Values(
        OpenCase{"regular_file", aFile, platform::LastLink::Follow, {}, platform::FileKind::Regular},
        OpenCase{
            "symlink_followed", aLinkToAFile, platform::LastLink::Follow, {}, platform::FileKind::Regular},
        OpenCase{"symlink_refused",
                 aLinkToAFile,
                 platform::LastLink::Refuse,
                 std::errc::too_many_symbolic_link_levels,
                 {}},
        OpenCase{"folder",
                 [](const TempDir& dir) { return dir.path(); },
                 platform::LastLink::Follow,
                 {},
                 platform::FileKind::Folder},
        OpenCase{"device",
                 [](const TempDir&) { return fs::path("/dev/null"); },
                 platform::LastLink::Follow,
                 {},
                 platform::FileKind::Other},
        OpenCase{"missing",
                 [](const TempDir& dir) { return dir.path() / "missing.txt"; },
                 platform::LastLink::Follow,
                 std::errc::no_such_file_or_directory,
                 {}},
        OpenCase{"missing_folder",
                 [](const TempDir& dir) { return dir.path() / "no" / "a.txt"; },
                 platform::LastLink::Follow,
                 std::errc::no_such_file_or_directory,
                 {}},
        OpenCase{"through_a_file",
                 [](const TempDir& dir) { return aFile(dir) / "x"; },
                 platform::LastLink::Follow,
                 std::errc::not_a_directory,
                 {}}),
    [](const auto& info) { return info.param.name; });

// A FIFO that nobody writes to would hold an ordinary open forever: it is opened at once and told apart.
TEST(Files, AFifoIsToldApartWithoutWaitingForAWriter)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The open is tried in a child because one that waits would hang the whole test program. The
    // child's result comes back as its exit status, or as a negative signal number if it was
    // killed, so a waiting open shows up as -14, SIGALRM.
    const int status = test::runInChild([&] {
        ::alarm(10); // a blocking open ends the child with SIGALRM
        platform::FileStatus found;
        std::error_code ec;
        const FileDescriptor fd = platform::openForReading(fifo, found, ec);
        return fd && !ec && found.kind == platform::FileKind::Other ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: not told apart; -14: the open waited";
}

TEST(Files, AFileOpenedForUpdateTakesWritesWhereItIs)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "old text\n");
    platform::FileStatus status;
    std::error_code ec;
    const FileDescriptor fd = platform::openForUpdate(path, status, ec);
    ASSERT_TRUE(fd) << ec.message();
    EXPECT_EQ(status.kind, platform::FileKind::Regular);
    // The three bytes go over "old" and the six after them stay. A handle that had emptied the
    // file would leave "new" alone, and an appending one would leave "old text\nnew".
    EXPECT_FALSE(platform::writeAll(fd, "new", 3));
    EXPECT_EQ(readFile(path), "new text\n");
}

// ---- creating ----

struct CreateCase
{
    const char* name;
    // Takes the path, the mode for a new file and the error to fill in. The four platform
    // functions in the table share this signature, which is what lets the same tests run on each
    // of them.
    std::function<FileDescriptor(const fs::path&, std::uint32_t, std::error_code&)> create;
    bool takesAnExistingFile; // opens a file already there instead of refusing it
    // Has a meaning where an existing file is taken: true if its content is gone once it is open,
    // false if it is kept.
    bool emptiesIt;
    bool followsALink; // what a symlink at the name leads to is opened (made)
};

void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}

class Create : public ::testing::TestWithParam<CreateCase>
{
};

// The mode 0600 has no bits for the group or others, so an ordinary umask such as 022 or 077 takes
// nothing from it and the exact comparison holds.
TEST_P(Create, MakesAFreeNameWithTheModeAsked)
{
    TempDir dir;
    const fs::path path = dir.path() / "new.txt";
    std::error_code ec;
    const FileDescriptor fd = GetParam().create(path, 0600, ec);
    ASSERT_TRUE(fd) << ec.message();
    EXPECT_FALSE(platform::writeAll(fd, "made\n", 5));
    EXPECT_EQ(readFile(path), "made\n");
    EXPECT_EQ(statusAt(path).access.mode, 0600u);
}

TEST_P(Create, AnExistingNameIsRefusedOrTakenAsAsked)
{
    const CreateCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir.write("a.txt", "old\n");
    std::error_code ec;
    const FileDescriptor fd = c.create(path, 0600, ec);
    // A refusal must leave the file alone as well as report it, so the old content is read back
    // before the test returns.
    if (!c.takesAnExistingFile) {
        EXPECT_EQ(ec, std::errc::file_exists) << ec.message();
        EXPECT_FALSE(fd);
        EXPECT_EQ(readFile(path), "old\n");
        return;
    }
    ASSERT_TRUE(fd) << ec.message();
    // Nothing was written through the handle, so an empty file here can come from nothing but the
    // open itself.
    EXPECT_EQ(readFile(path), c.emptiesIt ? "" : "old\n");
}

// A new file is never made through a symlink: the name is taken, wherever it leads. What opens an existing
// file opens what the link leads to, except a lock file, which refuses the link.
TEST_P(Create, ADanglingSymlinkIsFollowedOnlyWhereAnExistingFileIsTaken)
{
    const CreateCase& c = GetParam();
    TempDir dir;
    fs::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "link");
    std::error_code ec;
    const FileDescriptor fd = c.create(dir.path() / "link", 0600, ec);
    EXPECT_EQ(bool(fd), c.followsALink);
    // Looks at the link's target: it comes into being if the creation went through the link, and
    // must not exist if it was refused.
    EXPECT_EQ(fs::exists(dir.path() / "elsewhere.txt"), c.followsALink);
    // The two refusals have different reasons. An exclusive creation finds the name taken, whether
    // or not the link leads anywhere, and says "file exists". openOrCreate accepts existing files
    // but not links, and says "too many link levels". createOrTruncate reaches neither branch,
    // having succeeded.
    if (!c.takesAnExistingFile) {
        EXPECT_EQ(ec, std::errc::file_exists) << ec.message();
    } else if (!c.followsALink) {
        EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels) << ec.message();
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
}

// A link to a file that is there: only the one that empties a file it is given may reach it, and the lock
// file leaves it as it is.
TEST_P(Create, ASymlinkToAFileReachesItOnlyWhereLinksAreFollowed)
{
    const CreateCase& c = GetParam();
    TempDir dir;
    const fs::path target = dir.write("victim.txt", "victim\n");
    fs::create_symlink(target, dir.path() / "link");
    std::error_code ec;
    const FileDescriptor fd = c.create(dir.path() / "link", 0600, ec);
    EXPECT_EQ(bool(fd), c.followsALink) << ec.message();
    // By the table below the file is empty for createOrTruncate alone; the other three must leave
    // the victim as it was.
    EXPECT_EQ(readFile(target), c.followsALink && c.emptiesIt ? "" : "victim\n");
}

TEST_P(Create, FailsInAMissingFolder)
{
    TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(GetParam().create(dir.path() / "no" / "new.txt", 0600, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
}

TEST_P(Create, FailsInAFolderThatTakesNoNewFile)
{
    TempDir dir;
    // Mode bits do not stop root, so the folder is made immutable instead. That is also why the
    // error expected is "operation not permitted" and not the "permission denied" that missing
    // mode bits would give. The guard is declared after dir and so destroyed before it, while the
    // folder still exists.
    const test::NoNewFiles frozen(dir.path());
    if (!frozen.active())
        GTEST_SKIP() << "chattr +i is not available here (needs root and a file system that has it)";
    std::error_code ec;
    EXPECT_FALSE(GetParam().create(dir.path() / "new.txt", 0600, ec));
    EXPECT_EQ(ec, std::errc::operation_not_permitted) << ec.message();
}

// The three flags stand for taking an existing file, emptying it and following a link.
// openOrCreate, which the lock tests use, takes the file but keeps its content and refuses a link,
// so opening a lock file cannot change some other file through a planted name.
INSTANTIATE_TEST_SUITE_P(
    Files, Create,
    ::testing::Values(CreateCase{"createNew", platform::createNew, false, false, false},
                      CreateCase{"createNewAppending", platform::createNewAppending, false, false, false},
                      CreateCase{"createOrTruncate", platform::createOrTruncate, true, true, true},
                      CreateCase{"openOrCreate", platform::openOrCreate, true, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(Files, AnAppendingFileTakesEveryWriteAtItsEnd)
{
    TempDir dir;
    const fs::path path = dir.path() / "journal";
    std::error_code ec;
    const FileDescriptor fd = platform::createNewAppending(path, 0600, ec);
    ASSERT_TRUE(fd) << ec.message();
    EXPECT_FALSE(platform::writeAll(fd, "one\n", 4));
    {
        // Someone else's write in between does not get written over.
        const FileDescriptor other = platform::openOrCreate(path, 0600, ec);
        EXPECT_FALSE(platform::writeAt(other, 4, "two\n", 4));
    }
    // The first handle last wrote up to offset 4. If it went on from there, its six bytes would
    // cover "two\n" and the file would read "one\nthree\n"; in append mode the kernel moves to the
    // end, offset 8, as part of the write.
    EXPECT_FALSE(platform::writeAll(fd, "three\n", 6));
    EXPECT_EQ(readFile(path), "one\ntwo\nthree\n");
}

// ---- reading and writing ----

TEST(Files, ReadAtAndWriteAtWorkAtTheirOffsetAndLeaveThePosition)
{
    TempDir dir;
    std::error_code ec;
    const FileDescriptor fd = platform::createNew(dir.path() / "a.bin", 0600, ec);
    ASSERT_TRUE(fd) << ec.message();
    // The second write is shorter than the first and covers its first five bytes, which leaves
    // "HELLO world", 11 bytes long. The offsets below count on that text.
    EXPECT_FALSE(platform::writeAt(fd, 0, "hello world", 11));
    EXPECT_FALSE(platform::writeAt(fd, 0, "HELLO", 5));
    char buf[16] = {};
    EXPECT_EQ(platform::readAt(fd, 6, buf, 5, ec), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    // Offsets 8 to 10 are "rld", so of the 16 bytes asked for 3 come back. A short count is how
    // the end of the file shows, and it is no error.
    EXPECT_EQ(platform::readAt(fd, 8, buf, sizeof buf, ec), 3u) << "fewer at the end of the file";
    EXPECT_EQ(std::string(buf, 3), "rld");
    // A read that starts beyond the end gives 0 bytes and no error, so a caller has to look at ec
    // to tell the end from a failure.
    EXPECT_EQ(platform::readAt(fd, 100, buf, sizeof buf, ec), 0u);
    EXPECT_FALSE(ec);
    // The position is still at the start: a sequential write goes there.
    EXPECT_FALSE(platform::writeAll(fd, "J", 1));
    EXPECT_EQ(readAll(fd), "JELLO world");
    // Writing past the end leaves a hole of zeros.
    EXPECT_FALSE(platform::writeAt(fd, 13, "!", 1));
    // The text ended at offset 11 and the write went to 13, so bytes 11 and 12 read as zeros and
    // the size becomes 14. The length is given to the string because a plain literal would stop at
    // the first zero.
    EXPECT_EQ(readAll(fd), std::string("JELLO world\0\0!", 14));
}

TEST(Files, ReadsAndWritesOnTheWrongHandleFail)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "text\n");
    std::error_code ec;
    const FileDescriptor reading = platform::openForReading(path, ec);
    EXPECT_EQ(platform::writeAt(reading, 0, "x", 1), std::errc::bad_file_descriptor);
    EXPECT_EQ(platform::writeAll(reading, "x", 1), std::errc::bad_file_descriptor);
    // createOrTruncate gives a handle for writing alone, which is why the read below fails;
    // handles from createNew can be read too, as the test before this one does.
    const FileDescriptor writing = platform::createOrTruncate(dir.path() / "b.txt", 0600, ec);
    char buf[4];
    EXPECT_EQ(platform::readAt(writing, 0, buf, sizeof buf, ec), 0u);
    EXPECT_EQ(ec, std::errc::bad_file_descriptor);
    EXPECT_EQ(readFile(path), "text\n");
}

TEST(Files, AWriteOntoAFullDiskSaysSo)
{
    test::SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::error_code ec;
    const FileDescriptor fd = platform::createNew(disk.path() / "big.bin", 0600, ec);
    ASSERT_TRUE(fd) << ec.message();
    // At most four blocks of 1 MiB are written and the loop stops at the first error, so the test
    // counts on the default small disk holding less than 4 MiB.
    const std::string block(1 << 20, 'x');
    std::error_code failed;
    for (int i = 0; i < 4 && !failed; ++i)
        failed = platform::writeAll(fd, block.data(), block.size());
    EXPECT_EQ(failed, std::errc::no_space_on_device) << failed.message();
}

TEST(Files, SetSizeCutsAndExtends)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "0123456789");
    platform::FileStatus status;
    std::error_code ec;
    const FileDescriptor fd = platform::openForUpdate(path, status, ec);
    // Cutting to 3 keeps "012", and growing to 5 adds two zero bytes: the digits cut off must not
    // come back.
    EXPECT_FALSE(platform::setSize(fd, 3));
    EXPECT_EQ(readFile(path), "012");
    EXPECT_FALSE(platform::setSize(fd, 5));
    EXPECT_EQ(readFile(path), std::string("012\0\0", 5));
    const FileDescriptor reading = platform::openForReading(path, ec);
    // For a handle that is not open for writing, Linux answers a change of size with "invalid
    // argument", unlike a write, which gives "bad file descriptor".
    EXPECT_EQ(platform::setSize(reading, 0), std::errc::invalid_argument);
}

// ---- copying ----

struct CopyCase
{
    const char* name;
    bool otherVolume; // the source on a small tmpfs of its own
    // In bytes. The large cases add 17 to 3 MiB, which gives 3145745, so the copy cannot end on a
    // block boundary.
    std::size_t size;
};

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class CopyContent : public ::testing::TestWithParam<CopyCase>
{
};

// Makes content in which a misplaced block shows. The letters step by 7, as in a, h, o, v, c, and
// shift by one more every 251 bytes: byte 251 is 'q' where the plain step would give 'p'. The
// pattern repeats after 251 * 26 = 6526 bytes, so blocks of 4096 bytes swapped within the 3 MiB
// used here would differ.
std::string someBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Copied from the source's position to its end, at the target's position, both moved past what was copied.
TEST_P(CopyContent, CopiesTheRestOfTheSourceAtTheTargetsPosition)
{
    const CopyCase& c = GetParam();
    TempDir dir;
    // Mounted for the one case that needs another volume, so that the other cases run without
    // root.
    std::optional<test::SmallDisk> disk;
    fs::path sourceFolder = dir.path();
    if (c.otherVolume) {
        // Larger than the default disk needs to be, because the source of 3 MiB and 17 bytes must
        // fit on it.
        disk.emplace("8m");
        if (!disk->mounted())
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        sourceFolder = disk->path();
    }
    const std::string bytes = someBytes(c.size);
    const fs::path from = sourceFolder / "from.bin";
    {
        // The source is written through a handle of its own, which closes at the end of the block.
        // The handle opened for reading afterwards starts at position 0, so the whole file is left
        // to copy.
        std::error_code ec;
        const FileDescriptor out = platform::createNew(from, 0600, ec);
        ASSERT_FALSE(platform::writeAll(out, bytes.data(), bytes.size()));
    }
    std::error_code ec;
    const FileDescriptor in = openToRead(from);
    const FileDescriptor out = platform::createNew(dir.path() / "to.bin", 0600, ec);
    // Puts the target's position at 5. A copy that wrote at offset 0 would cover this text.
    ASSERT_FALSE(platform::writeAll(out, "head:", 5));
    EXPECT_EQ(platform::copyContent(in, out, ec), bytes.size());
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(platform::copyContent(in, out, ec), 0u) << "the source's position is at its end";
    // Lands right behind the copied bytes if the copy moved the target's position. With the empty
    // case the file then reads "head::tail", and with the small one it has 5 + 1000 + 5 = 1010
    // bytes.
    EXPECT_FALSE(platform::writeAll(out, ":tail", 5));
    EXPECT_EQ(readFile(dir.path() / "to.bin"), "head:" + bytes + ":tail");
}

// The last case repeats the large size with the source on a tmpfs. The kernel may refuse its own
// file-to-file copies between volumes, and the result has to be the same when it does.
INSTANTIATE_TEST_SUITE_P(Files, CopyContent,
                         ::testing::Values(CopyCase{"empty", false, 0}, CopyCase{"small", false, 1000},
                                           CopyCase{"several_megabytes", false, (3 << 20) + 17},
                                           CopyCase{"other_volume", true, (3 << 20) + 17}),
                         [](const auto& info) { return info.param.name; });

// From a pipe neither of the system's file-to-file copies works; the plain copy does.
TEST(Files, CopyContentReadsWhatTheSystemCannotCopyItself)
{
    TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const FileDescriptor readEnd(ends[0]);
    {
        // The write end has to be closed before the copy: a pipe comes to its end once no writer
        // is left, and until then copyContent would wait for more. The 15 bytes fit into the
        // pipe's buffer, so writing them does not wait for a reader.
        const FileDescriptor writeEnd(ends[1]);
        ASSERT_FALSE(platform::writeAll(writeEnd, "through a pipe\n", 15));
    }
    std::error_code ec;
    const FileDescriptor out = platform::createNew(dir.path() / "to.txt", 0600, ec);
    EXPECT_EQ(platform::copyContent(readEnd, out, ec), 15u);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(readFile(dir.path() / "to.txt"), "through a pipe\n");
}

TEST(Files, CopyContentIntoAReadOnlyHandleFails)
{
    TempDir dir;
    const FileDescriptor in = openToRead(dir.write("a.txt", "text\n"));
    const FileDescriptor out = openToRead(dir.write("b.txt", "old\n"));
    std::error_code ec;
    // Both handles are for reading, so the failure comes from the target. The count is 0 and the
    // reason is in ec; a count of 0 with ec clear means an empty rest, as in the copy tests above.
    EXPECT_EQ(platform::copyContent(in, out, ec), 0u);
    EXPECT_EQ(ec, std::errc::bad_file_descriptor) << ec.message();
    EXPECT_EQ(readFile(dir.path() / "b.txt"), "old\n");
}

// ---- durability ----

TEST(Files, SyncsSucceedOnFilesAndFoldersAndFailOnWhatCannotBeSynced)
{
    TempDir dir;
    std::error_code ec;
    const FileDescriptor fd = platform::createNew(dir.path() / "a.txt", 0600, ec);
    ASSERT_FALSE(platform::writeAll(fd, "text\n", 5));
    EXPECT_FALSE(platform::syncData(fd));
    EXPECT_FALSE(platform::syncFolder(dir.path()));
    // An empty path is what parent_path() gives for a bare file name, so it has to stand for the
    // current folder.
    EXPECT_FALSE(platform::syncFolder({})) << "the current folder";
    EXPECT_FALSE(platform::syncFolder(dir.path() / "missing")) << "nothing there to make durable";
    EXPECT_FALSE(platform::syncFileSystem(dir.path())) << "through a folder";
    EXPECT_FALSE(platform::syncFileSystem(dir.path() / "a.txt")) << "through a file";
    // A missing path is an error here although syncFolder takes it as done: with no file system
    // found nothing has been synced, and the caller must know.
    EXPECT_EQ(platform::syncFileSystem(dir.path() / "missing"), std::errc::no_such_file_or_directory)
        << "nothing there to find the file system by: the caller syncs each file";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    // A pipe has no storage behind it, and the kernel refuses to sync one with "invalid argument".
    // An empty handle fails earlier, as a bad descriptor.
    EXPECT_EQ(platform::syncData(writeEnd), std::errc::invalid_argument);
    EXPECT_EQ(platform::syncData(FileDescriptor()), std::errc::bad_file_descriptor);
}

// ---- names ----

TEST(Files, RenameOverPutsTheNewFileInTheOldOnesPlace)
{
    TempDir dir;
    const fs::path target = dir.write("a.txt", "old\n");
    const fs::path replacement = dir.write("new.tmp", "new\n");
    // Both ids are taken before the rename, since afterwards no name leads to the old file.
    const platform::FileId oldId = statusAt(target).id;
    const platform::FileId newId = statusAt(replacement).id;
    // Opened before the rename, so that it keeps the old inode alive after its name has gone.
    const FileDescriptor stillOpen = openToRead(target);
    EXPECT_FALSE(platform::renameOver(replacement, target));
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_FALSE(fs::exists(replacement));
    const platform::FileId now = statusAt(target).id;
    EXPECT_TRUE(now.sameFile(newId));
    EXPECT_FALSE(now.sameFile(oldId)) << "the old inode is gone from the name";
    EXPECT_EQ(readAll(stillOpen), "old\n") << "who had the old file open still reads the old content";
}

struct RenameFailure
{
    const char* name;
    // Gets the folder with a.txt, b.txt and full/x.txt already in it, does the one rename that
    // must fail and returns its error.
    std::function<std::error_code(const TempDir&)> rename;
    std::errc error;
};

void PrintTo(const RenameFailure& c, std::ostream* os)
{
    *os << c.name;
}

class RenameFails : public ::testing::TestWithParam<RenameFailure>
{
};

// A rename that fails changes nothing: what the names held, they hold.
TEST_P(RenameFails, WithTheReasonAndNothingMoved)
{
    const RenameFailure& c = GetParam();
    TempDir dir;
    dir.write("a.txt", "a\n");
    dir.write("b.txt", "b\n");
    dir.write("full/x.txt", "x\n");
    EXPECT_EQ(c.rename(dir), c.error);
    // All three files are read back, since a failed rename might otherwise have lost its source as
    // well as changed its target.
    EXPECT_EQ(readFile(dir.path() / "a.txt"), "a\n");
    EXPECT_EQ(readFile(dir.path() / "b.txt"), "b\n");
    EXPECT_EQ(readFile(dir.path() / "full/x.txt"), "x\n");
}

// A plain rename of a file over a folder fails with "is a directory". The no-replace form finds
// the name taken before the kinds matter, so it gives "file exists" for a file and a folder alike.
// A missing source and a missing target folder share one error, so a caller cannot tell them apart
// by it.
INSTANTIATE_TEST_SUITE_P(
    Files, RenameFails,
    ::testing::Values(RenameFailure{"missing_source",
                                    [](const TempDir& d) {
                                        return platform::renameOver(d.path() / "none", d.path() / "a.txt");
                                    },
                                    std::errc::no_such_file_or_directory},
                      RenameFailure{"into_a_missing_folder",
                                    [](const TempDir& d) {
                                        return platform::renameOver(d.path() / "a.txt",
                                                                    d.path() / "no" / "a.txt");
                                    },
                                    std::errc::no_such_file_or_directory},
                      RenameFailure{"over_a_folder",
                                    [](const TempDir& d) {
                                        return platform::renameOver(d.path() / "a.txt", d.path() / "full");
                                    },
                                    std::errc::is_a_directory},
                      RenameFailure{"no_replace_over_a_file",
                                    [](const TempDir& d) {
                                        return platform::renameNoReplace(d.path() / "a.txt",
                                                                         d.path() / "b.txt");
                                    },
                                    std::errc::file_exists},
                      RenameFailure{"no_replace_over_a_folder",
                                    [](const TempDir& d) {
                                        return platform::renameNoReplace(d.path() / "a.txt",
                                                                         d.path() / "full");
                                    },
                                    std::errc::file_exists}),
    [](const auto& info) { return info.param.name; });

TEST(Files, RenameNoReplaceMovesToAFreeName)
{
    TempDir dir;
    const fs::path from = dir.write("a.tmp", "new\n");
    EXPECT_FALSE(platform::renameNoReplace(from, dir.path() / "a.txt"));
    EXPECT_EQ(readFile(dir.path() / "a.txt"), "new\n");
    EXPECT_FALSE(fs::exists(from));
}

TEST(Files, NoRenameIntoOrOutOfAFolderThatTakesNoNewFile)
{
    TempDir dir;
    const fs::path target = dir.write("frozen/a.txt", "old\n");
    const fs::path replacement = dir.write("new.tmp", "new\n");
    // The files are put in place first, because nothing can be added once the folder is frozen.
    const test::NoNewFiles frozen(dir.path() / "frozen");
    if (!frozen.active())
        GTEST_SKIP() << "chattr +i is not available here (needs root and a file system that has it)";
    // An immutable folder neither gains nor loses names. The four calls try that in turn:
    // replacing a name in it, moving one out, removing one and adding a link. Both files must then
    // still be where they were.
    EXPECT_EQ(platform::renameOver(replacement, target), std::errc::operation_not_permitted);
    EXPECT_EQ(platform::renameOver(target, dir.path() / "out.txt"), std::errc::operation_not_permitted);
    EXPECT_EQ(platform::removeFile(target), std::errc::operation_not_permitted);
    EXPECT_EQ(platform::keepSecondLink(replacement, dir.path() / "frozen" / "b.txt"),
              std::errc::operation_not_permitted);
    EXPECT_EQ(readFile(target), "old\n");
    EXPECT_EQ(readFile(replacement), "new\n");
}

// The second link is how undo keeps the old content at no cost: the same inode under another name, which a
// rename over the first name does not touch.
TEST(Files, ASecondLinkSharesTheInodeAndOutlivesARenameOverTheFirst)
{
    TempDir dir;
    const fs::path target = dir.write("a.txt", "old\n");
    const fs::path kept = dir.path() / "kept";
    ASSERT_FALSE(platform::keepSecondLink(target, kept));
    // Both names lead to one inode, so the ids are equal and the link count is 2.
    const platform::FileStatus first = statusAt(target), second = statusAt(kept);
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(second.links, 2u);
    EXPECT_FALSE(platform::renameOver(dir.write("new.tmp", "new\n"), target));
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_EQ(readFile(kept), "old\n");
    // The rename took the first name away from the old inode and left it with "kept" alone, so the
    // count falls from 2 to 1 while the content stays.
    EXPECT_EQ(statusAt(kept).links, 1u);
}

TEST(Files, ASecondLinkIsRefusedWhereItCannotBe)
{
    TempDir dir;
    const fs::path target = dir.write("a.txt", "old\n");
    dir.write("taken", "taken\n");
    EXPECT_EQ(platform::keepSecondLink(target, dir.path() / "taken"), std::errc::file_exists);
    EXPECT_EQ(platform::keepSecondLink(target, dir.path() / "no" / "kept"),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::keepSecondLink(dir.path() / "none", dir.path() / "kept"),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(readFile(dir.path() / "taken"), "taken\n");
    // The disk comes last because GTEST_SKIP leaves the test: the refusals above are checked even
    // where nothing can be mounted. A hard link is another name for an inode of the same file
    // system, so one across volumes cannot be made.
    test::SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs (another volume) needs root";
    EXPECT_EQ(platform::keepSecondLink(target, disk.path() / "kept"), std::errc::cross_device_link);
}

TEST(Files, RemoveFileTakesANameAway)
{
    TempDir dir;
    const fs::path target = dir.write("a.txt", "text\n");
    const fs::path link = dir.path() / "link";
    fs::create_symlink(target, link);
    // The link is removed while its target still exists, so a removal that followed it would be
    // seen in the next two checks.
    EXPECT_FALSE(platform::removeFile(link));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "text\n") << "a symlink goes, not what it leads to";
    EXPECT_FALSE(platform::removeFile(target));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(platform::removeFile(target), std::errc::no_such_file_or_directory);
    fs::create_directory(dir.path() / "sub");
    // Linux answers the unlinking of a folder with "is a directory"; even an empty one is left in
    // place.
    EXPECT_EQ(platform::removeFile(dir.path() / "sub"), std::errc::is_a_directory);
    EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));
}

TEST(Files, CreateFolderMakesOneFolderWithItsMode)
{
    TempDir dir;
    const fs::path folder = dir.path() / "mine";
    ASSERT_FALSE(platform::createFolder(folder, 0700));
    const platform::FileStatus status = statusAt(folder);
    EXPECT_EQ(status.kind, platform::FileKind::Folder);
    EXPECT_EQ(status.access.mode, 0700u);
    EXPECT_EQ(platform::createFolder(folder, 0700), std::errc::file_exists);
    // Parents are not made on the way, unlike with createPrivateFolders, which is tested further
    // down.
    EXPECT_EQ(platform::createFolder(dir.path() / "no" / "mine", 0700), std::errc::no_such_file_or_directory);
}

// ---- identity ----

struct ChangeCase
{
    const char* name;
    // Changes the file at path (or not); returns the path that names it afterwards.
    std::function<void(const TempDir&, const fs::path&)> change;
    // Whether it is still the same inode, whatever has become of its content.
    bool sameFile;
    // Whether the whole id is equal. It also covers the size and the modification time, so it can
    // differ while sameFile still holds, but not the other way round.
    bool sameId;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Identity : public ::testing::TestWithParam<ChangeCase>
{
};

// What tells a job that the file it read is still there as it read it.
TEST_P(Identity, ChangesWhenTheFileChanges)
{
    const ChangeCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir.write("a.txt", "0123456789\n");
    // A time of its own, so that a change within the same clock tick still shows.
    ASSERT_FALSE(platform::setModifiedTime(path, 1'600'000'000'000'000'000));
    // The time set above lies in the past, so a write made by the case gives the file a clearly
    // different one, even if the size does not change.
    const platform::FileId before = statusAt(path).id;
    c.change(dir, path);
    const platform::FileId after = statusAt(path).id;
    EXPECT_EQ(after.sameFile(before), c.sameFile);
    EXPECT_EQ(after == before, c.sameId);
}

// Reading may change the access time and a second link changes the inode's change time, so neither
// of these can be part of the id if the first two cases are to hold. The case at the same size
// opens with std::ios::in, which keeps the file from being emptied: ten digits go over ten and the
// newline stays, so the size is still 11 and the modification time alone gives the change away.
INSTANTIATE_TEST_SUITE_P(
    Files, Identity,
    ::testing::Values(
        ChangeCase{"read", [](const TempDir&, const fs::path& p) { readFile(p); }, true, true},
        ChangeCase{"second_link_made",
                   [](const TempDir& d, const fs::path& p) { platform::keepSecondLink(p, d.path() / "b"); },
                   true, true},
        ChangeCase{"appended",
                   [](const TempDir&, const fs::path& p) { std::ofstream(p, std::ios::app) << "x"; }, true,
                   false},
        ChangeCase{"written_at_the_same_size",
                   [](const TempDir&, const fs::path& p) { std::ofstream(p, std::ios::in) << "9876543210"; },
                   true, false},
        ChangeCase{"touched", [](const TempDir&, const fs::path& p) { platform::setModifiedTime(p, 1); },
                   true, false},
        ChangeCase{"replaced_by_a_copy",
                   [](const TempDir& d, const fs::path& p) {
                       const fs::path copy = d.path() / "copy";
                       fs::copy_file(p, copy);
                       // The copy already has the same size and is given the same time, which
                       // leaves the inode as the one difference. It is made while the original
                       // still exists, so the two cannot share an inode number.
                       platform::setModifiedTime(copy, statusAt(p).id.mtimeNs);
                       platform::renameOver(copy, p);
                   },
                   false, false}),
    [](const auto& info) { return info.param.name; });

TEST(Files, EveryWayToAFileTellsTheSameId)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "text\n");
    fs::create_symlink(path, dir.path() / "link");
    const platform::FileId id = statusAt(path).id;
    // A symlink, a path with a "." in it and an open handle must lead to one id; otherwise a file
    // reached in two ways would look like two files.
    EXPECT_EQ(statusAt(dir.path() / "link").id, id);
    EXPECT_EQ(statusAt(dir.path() / "." / "a.txt").id, id);
    std::error_code ec;
    EXPECT_EQ(platform::status(openToRead(path), ec).id, id);
    EXPECT_EQ(id.size, 5u);
    struct stat st
    {
    };
    // Compares with the system's own answer, so that an id that is merely the same each time is
    // not enough. Seconds and nanoseconds are joined into one count: 5 s and 20 ns make
    // 5'000'000'020.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(id.inode, st.st_ino);
    EXPECT_EQ(id.mtimeNs, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec);
}

TEST(Files, LinkStatusTellsTheLinkItself)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "text\n");
    fs::create_symlink(path, dir.path() / "link");
    fs::create_symlink(dir.path() / "none", dir.path() / "dangling");
    std::error_code ec;
    // linkStatus stops at the name itself, so a dangling link is an ordinary result of kind Link.
    // Further down, status follows the same link and fails because nothing is there.
    EXPECT_EQ(platform::linkStatus(dir.path() / "link", ec).kind, platform::FileKind::Link);
    EXPECT_EQ(platform::linkStatus(path, ec).kind, platform::FileKind::Regular);
    EXPECT_EQ(platform::linkStatus(dir.path() / "dangling", ec).kind, platform::FileKind::Link);
    EXPECT_FALSE(ec);
    platform::status(dir.path() / "dangling", ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    platform::linkStatus(dir.path() / "none", ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// ---- access ----

TEST(Files, CheckWritableTellsWhetherThisProcessMayWrite)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "text\n");
    EXPECT_FALSE(platform::checkWritable(path));
    EXPECT_EQ(platform::checkWritable(dir.path() / "none"), std::errc::no_such_file_or_directory);
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0755);
    // Runs in a child because a process that has given up root cannot take it back for the tests
    // that follow. The group is changed before the user, since after setuid the right to change it
    // is gone. The folder was opened to 0755 so that nobody can reach the file; otherwise the
    // refusal could come from the folder and say nothing about the file's 0444.
    const int status = test::runInChild([&] {
        // Root may write anything: the check is made as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        return platform::checkWritable(path) == std::errc::permission_denied ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: a read-only file counted as writable; 2: could not become nobody";
}

TEST(Files, TakeAccessGivesTheModeAndWherePossibleTheOwner)
{
    TempDir dir;
    const fs::path byHandle = dir.write("a.txt", "a\n");
    const fs::path byPath = dir.write("b.txt", "b\n");
    // Giving a file to another user needs root. Without it the owner and group stay those the file
    // already has, so the comparisons below hold in both cases.
    const bool root = ::geteuid() == 0;
    platform::FileAccess access = statusAt(byHandle).access;
    access.mode = 0640;
    if (root)
        access.owner = access.group = 65534;
    std::error_code ec;
    {
        platform::FileStatus status;
        // One file is changed through an open handle and the other by its path, so that both
        // overloads are held to the same result.
        const FileDescriptor fd = platform::openForUpdate(byHandle, status, ec);
        platform::takeAccess(fd, access);
    }
    platform::takeAccess(byPath, access);
    for (const fs::path& path : {byHandle, byPath}) {
        const platform::FileAccess now = statusAt(path).access;
        EXPECT_EQ(now.mode, 0640u) << path;
        EXPECT_EQ(now.owner, access.owner) << path;
        EXPECT_EQ(now.group, access.group) << path;
    }
    // The mode has been checked by now; the skip keeps the run from passing as a check of the
    // owner too.
    if (!root)
        GTEST_SKIP() << "only root may give a file away: the mode alone was checked";
}

TEST(Files, SetModifiedTimeKeepsTheNanoseconds)
{
    TempDir dir;
    const fs::path path = dir.write("a.txt", "a\n");
    // This is 1'234'567'890 seconds and 123'456'789 nanoseconds. A detour through microseconds or
    // a double would lose the last digits.
    ASSERT_FALSE(platform::setModifiedTime(path, 1'234'567'890'123'456'789));
    EXPECT_EQ(statusAt(path).id.mtimeNs, 1'234'567'890'123'456'789);
    EXPECT_EQ(platform::setModifiedTime(dir.path() / "none", 0), std::errc::no_such_file_or_directory);

    // Through an open handle: the time a file has when it is renamed into its place.
    std::error_code ec;
    const FileDescriptor fd = platform::openForReading(path, ec);
    ASSERT_TRUE(fd) << ec.message();
    // The handle is open for reading alone: setting a time depends on owning the file and not on
    // how it was opened. The value ends in a single nanosecond, which any rounding would drop.
    ASSERT_FALSE(platform::setModifiedTime(fd, 987'654'321'000'000'001));
    EXPECT_EQ(statusAt(path).id.mtimeNs, 987'654'321'000'000'001);
    EXPECT_EQ(platform::setModifiedTime(FileDescriptor(), 0), std::errc::bad_file_descriptor);
}

// ---- locks ----

// What a child process finds when it tries the lock file: 'x' it took the exclusive lock, 's' only a shared
// one, '-' neither.
int tryFromAnotherProcess(const fs::path& path)
{
    // The child opens the file itself, because a handle inherited from the parent would share the
    // parent's lock and prove nothing. The exclusive lock is tried first, since a shared one would
    // succeed in both cases and hide the difference. The letters and the error codes 7 to 9 all
    // fit into an exit status. What the child locked is free again when it ends, so the probe
    // leaves nothing behind. The return type is spelled out because the branches return both int
    // and char.
    return test::runInChild([&]() -> int {
        std::error_code ec;
        const FileDescriptor fd = platform::openOrCreate(path, 0600, ec);
        if (!fd)
            return 9;
        if (platform::tryLockExclusive(fd, ec))
            return 'x';
        if (ec)
            return 8;
        if (platform::tryLockShared(fd, ec))
            return 's';
        return ec ? 7 : '-';
    });
}

TEST(Files, AnExclusiveLockKeepsOutAnotherProcessUntilItsHandleCloses)
{
    TempDir dir;
    const fs::path path = dir.path() / "lock";
    std::error_code ec;
    FileDescriptor held = platform::openOrCreate(path, 0600, ec);
    ASSERT_FALSE(platform::lockExclusive(held));
    EXPECT_EQ(tryFromAnotherProcess(path), '-');
    // Closing the handle is what frees the lock. The file itself stays, and the next probe opens
    // it again.
    held.reset();
    EXPECT_EQ(tryFromAnotherProcess(path), 'x');
}

TEST(Files, ASharedLockAdmitsOtherSharedOnesOnly)
{
    TempDir dir;
    const fs::path path = dir.path() / "lock";
    std::error_code ec;
    const FileDescriptor held = platform::openOrCreate(path, 0600, ec);
    ASSERT_TRUE(platform::tryLockShared(held, ec)) << ec.message();
    // The answer 's' proves two things: the exclusive try was refused, and the shared one was let
    // in beside the lock held here.
    EXPECT_EQ(tryFromAnotherProcess(path), 's');
}

// Within one process too: a lock belongs to the handle, not to the process.
TEST(Files, AnotherHandleOfTheSameProcessIsKeptOutToo)
{
    TempDir dir;
    const fs::path path = dir.path() / "lock";
    std::error_code ec;
    // Opened twice on purpose: two opens have separate locks, where a duplicate of one handle
    // would share its lock.
    const FileDescriptor first = platform::openOrCreate(path, 0600, ec);
    const FileDescriptor second = platform::openOrCreate(path, 0600, ec);
    ASSERT_TRUE(platform::tryLockExclusive(first, ec));
    EXPECT_FALSE(platform::tryLockExclusive(second, ec));
    // A lock held elsewhere gives false with ec clear, and a real failure gives false with ec set,
    // so callers must look at both.
    EXPECT_FALSE(ec) << "held by another handle is no error";
    EXPECT_FALSE(platform::tryLockShared(second, ec));
}

TEST(Files, LockExclusiveWaitsForTheHolder)
{
    TempDir dir;
    const fs::path path = dir.path() / "lock";
    const fs::path mark = dir.path() / "mark";
    std::error_code ec;
    FileDescriptor held = platform::openOrCreate(path, 0600, ec);
    ASSERT_FALSE(platform::lockExclusive(held));
    // The thread makes the mark file once it has the lock, so the file's existence tells the main
    // thread how far it got. It uses a handle and an error code of its own and shares nothing but
    // the two paths.
    std::thread waiter([&] {
        std::error_code err;
        const FileDescriptor fd = platform::openOrCreate(path, 0600, err);
        if (!platform::lockExclusive(fd))
            platform::createNew(mark, 0600, err);
    });
    // Gives the thread time to reach the lock and wait there. The check after it can fail only if
    // the lock was granted while it was still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(mark)) << "the lock was taken while it was held";
    held.reset();
    // The join comes before the look at the mark, since the thread may still be on its way to
    // making it when the lock is freed.
    waiter.join();
    EXPECT_TRUE(fs::exists(mark));
}

TEST(Files, LocksOnNoFileFail)
{
    std::error_code ec;
    // Here ec is set, which tells an empty handle apart from a lock that someone else holds.
    EXPECT_FALSE(platform::tryLockExclusive(FileDescriptor(), ec));
    EXPECT_EQ(ec, std::errc::bad_file_descriptor);
    EXPECT_FALSE(platform::tryLockShared(FileDescriptor(), ec));
    EXPECT_EQ(ec, std::errc::bad_file_descriptor);
    EXPECT_EQ(platform::lockExclusive(FileDescriptor()), std::errc::bad_file_descriptor);
}

// ---- volumes ----

TEST(Files, FreeSpaceIsTheRoomLeftOnTheVolume)
{
    TempDir dir;
    std::error_code ec;
    EXPECT_GT(platform::freeSpace(dir.path(), ec), 0u);
    EXPECT_FALSE(ec) << ec.message();
    // A failure gives 0, the same number as a full volume, so ec decides which of the two it is.
    EXPECT_EQ(platform::freeSpace(dir.path() / "none", ec), 0u);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    test::SmallDisk disk("2m");
    if (!disk.mounted())
        GTEST_SKIP()
            << "mounting a small tmpfs needs root: the room on a volume of known size was not checked";
    const std::uint64_t empty = platform::freeSpace(disk.path(), ec);
    // The bounds leave room for what the file system keeps for itself: of 2 MiB, more than one and
    // at most two must be reported free.
    EXPECT_GT(empty, 1u << 20);
    EXPECT_LE(empty, 2u << 20);
    disk.fill(256 << 10);
    const std::uint64_t full = platform::freeSpace(disk.path(), ec);
    // With more than 1 MiB free at first, the subtraction cannot wrap below zero. Were 2 MiB free
    // before, less than 1 MiB must be left now, and the next check narrows that to at most 256
    // KiB.
    EXPECT_LT(full, empty - (1u << 20));
    EXPECT_LE(full, 256u << 10);
}

TEST(Files, LongestNameIsTheVolumesLimit)
{
    TempDir dir;
    std::error_code ec;
    const std::size_t limit = platform::longestName(dir.path(), ec);
    EXPECT_FALSE(ec) << ec.message();
    ASSERT_GT(limit, 0u);
    std::error_code tooLong;
    // Tries both sides of the limit: with a limit of 255, a name of 256 bytes must be refused and
    // one of 255 accepted. The letter takes one byte, so the string's length is the name's length.
    platform::createNew(dir.path() / std::string(limit + 1, 'n'), 0600, tooLong);
    EXPECT_EQ(tooLong, std::errc::filename_too_long);
    EXPECT_TRUE(platform::createNew(dir.path() / std::string(limit, 'n'), 0600, ec)) << ec.message();
    EXPECT_EQ(platform::longestName(dir.path() / "none", ec), 0u);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// A folder held open names its files relative to itself: moved away after it was opened, its files are still
// made and found in it, never at the old path; and none of its operations follows a symlink as the name.
TEST(Folder, WorksOnTheFolderItOpenedAndNeverThroughALink)
{
    TempDir dir;
    fs::create_directory(dir.path() / "data");
    const fs::path victim = dir.write("victim.txt", "victim\n");
    std::error_code ec;
    const platform::Folder folder = platform::Folder::open(dir.path() / "data", ec);
    ASSERT_TRUE(folder) << ec.message();
    EXPECT_EQ(folder.path(), dir.path() / "data");
    // The folder gets a new name and an empty one takes its old place. Code that kept the path and
    // used it again would work in the new one, which the listing below would show.
    fs::rename(dir.path() / "data", dir.path() / "moved");
    fs::create_directory(dir.path() / "data");

    FileDescriptor made = folder.createNew("a", 0600, ec);
    ASSERT_TRUE(made) << ec.message();
    EXPECT_FALSE(platform::writeAll(made, "a\n", 2));
    // Both names are taken relative to the open folder, so the file must turn up as moved/b.
    EXPECT_EQ(folder.renameOver("a", "b"), std::error_code());
    EXPECT_EQ(readFile(dir.path() / "moved" / "b"), "a\n");
    EXPECT_EQ(test::listFolder(dir.path() / "data"), std::vector<std::string>{});
    EXPECT_EQ(folder.createFolder("sub", 0700), std::error_code());
    EXPECT_TRUE(folder.openFolder("sub", ec)) << ec.message();
    EXPECT_EQ(folder.sync(), std::error_code());

    fs::create_symlink(victim, dir.path() / "moved" / "link");
    fs::create_directory_symlink(dir.path(), dir.path() / "moved" / "folder-link");
    platform::FileStatus st;
    // Opening what exists refuses the link as such, and creating something new finds its name
    // taken; hence the two different errors.
    EXPECT_FALSE(folder.openForReading("link", st, ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(folder.openOrCreate("link", 0600, ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(folder.createNew("link", 0600, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_FALSE(folder.createNewAppending("link", 0600, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_FALSE(folder.openFolder("folder-link", ec));
    // Without the last argument Folder::open refuses a symlink as the final part of the path.
    // Following one has to be asked for, as the next line does.
    EXPECT_FALSE(platform::Folder::open(dir.path() / "moved" / "folder-link", ec));
    EXPECT_TRUE(platform::Folder::open(dir.path() / "moved" / "folder-link", ec, platform::LastLink::Follow));
    // Removing the link removes the link.
    EXPECT_EQ(folder.removeFile("link"), std::error_code());
    // The victim went through five operations on a link that leads to it, the removal included,
    // and must still have its content.
    EXPECT_EQ(readFile(victim), "victim\n");
    // symlink_status looks at the name itself, so this shows that the link has gone; a plain
    // exists() would have followed it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "moved" / "link")));
}

// How far a folder may be trusted, judged on the path and on the open folder alike.
TEST(Folder, TrustIsTheUsersAloneOrSaysWhyNot)
{
    struct Case
    {
        const char* name;
        fs::perms perms;
        // Gives the folder to user 65534, which takes root; without root the loop passes over such
        // a case and still runs the others.
        bool otherOwner;
        platform::FolderTrust expected;
    };
    // Reading by others does no harm to trust, but writing by the group or everyone does. The
    // sticky bit does not mend that: it stops others from removing what is not theirs, yet they
    // can still add names of their own.
    const Case cases[] = {
        {"owner only", fs::perms::owner_all, false, platform::FolderTrust::Private},
        {"others may read",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         false, platform::FolderTrust::Private},
        {"group may write", fs::perms::owner_all | fs::perms::group_write, false,
         platform::FolderTrust::OpenToOthers},
        {"everyone may write", fs::perms::all, false, platform::FolderTrust::OpenToOthers},
        {"sticky and open to all", fs::perms::all | fs::perms::sticky_bit, false,
         platform::FolderTrust::OpenToOthers},
        {"another user's", fs::perms::owner_all, true, platform::FolderTrust::NotOwned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0)
            continue;
        TempDir dir;
        const fs::path folder = dir.path() / "f";
        fs::create_directory(folder);
        // The mode is set after the folder is made, since the umask would otherwise take away the
        // very write bits that some cases are about.
        fs::permissions(folder, c.perms);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        std::error_code ec;
        EXPECT_EQ(platform::folderTrust(folder, platform::LastLink::Refuse, ec), c.expected);
        // Asks the open folder as well as the path, because the answer for a path may be outdated
        // by the time the folder is opened.
        const platform::Folder open = platform::Folder::open(folder, ec);
        ASSERT_TRUE(open) << ec.message();
        EXPECT_EQ(open.trust(ec), c.expected);
    }
    TempDir dir;
    std::error_code ec;
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    // A link that may not be followed counts as no folder, even though it leads to one. Followed,
    // it gives the answer for the temporary folder, which has to be private for this to hold.
    EXPECT_EQ(platform::folderTrust(dir.path() / "link", platform::LastLink::Refuse, ec),
              platform::FolderTrust::NotAFolder);
    EXPECT_EQ(platform::folderTrust(dir.path() / "link", platform::LastLink::Follow, ec),
              platform::FolderTrust::Private);
    EXPECT_EQ(platform::folderTrust(dir.write("file", ""), platform::LastLink::Follow, ec),
              platform::FolderTrust::NotAFolder);
    EXPECT_EQ(platform::folderTrust(dir.path() / "none", platform::LastLink::Follow, ec),
              platform::FolderTrust::Missing);
    // Missing and NotAFolder are answers and not failures, so ec stays clear and callers have to
    // go by the value returned.
    EXPECT_FALSE(ec);
}

// Missing folders on the way are made 0700, whatever the umask; those already there keep their mode.
TEST(Folder, PrivateFoldersAreMadeForTheOwnerAlone)
{
    TempDir dir;
    fs::create_directory(dir.path() / "there");
    fs::permissions(dir.path() / "there",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // A umask of 0 takes no bits away, so folders made with a default mode would come out open to
    // everyone and fail the checks. The umask belongs to the whole process, so it is put back
    // before the first assertion can leave the test.
    const mode_t old = ::umask(0);
    const std::error_code made = platform::createPrivateFolders(dir.path() / "there" / "a" / "b");
    ::umask(old);
    ASSERT_FALSE(made) << made.message();
    // This one was there before with 0750, and only the two folders missing below it were made.
    EXPECT_EQ(statusAt(dir.path() / "there").access.mode, 0750u);
    EXPECT_EQ(statusAt(dir.path() / "there" / "a").access.mode, 0700u);
    EXPECT_EQ(statusAt(dir.path() / "there" / "a" / "b").access.mode, 0700u);
    // A second call finds everything in place and succeeds, so it can be repeated freely. With a
    // regular file on the way, as in the next line, it returns an error.
    EXPECT_FALSE(platform::createPrivateFolders(dir.path() / "there" / "a" / "b"));
    EXPECT_TRUE(platform::createPrivateFolders(fs::path(dir.write("file", "")) / "sub"));
}

// An access control list beyond the mode bits is told apart from none.
TEST(Files, AnExtendedAccessListIsSeen)
{
    TempDir dir;
    const fs::path file = dir.write("a.txt", "a\n");
    EXPECT_FALSE(platform::hasExtendedAcl(file));
    // The quotes keep the shell from splitting the path. A status other than 0 covers both a
    // missing setfacl and a file system that refuses the list, and either one skips the rest; that
    // a plain file has no list has been checked by then.
    const std::string command = "setfacl -m u:65534:r '" + file.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "this file system takes no access control list";
    EXPECT_TRUE(platform::hasExtendedAcl(file));
}

} // namespace
