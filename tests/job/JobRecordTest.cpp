#include "job/JobRecord.h"

#include "TestSupport.h"
#include "platform/Files.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// A file with a second name is kept by a copy; a copy that the data folder has no room for leaves a note in
// the program's words, and the job goes on.
TEST(JobRecord, ACopyThatDoesNotFitTheDataFolderIsNotedInTheProgramsWords)
{
    test::SmallDisk disk("2m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const fs::path target = dir.write("a.txt", std::string(1 << 20, 'x'));
    fs::create_hard_link(target, dir.path() / "other-name");
    disk.fill(128 << 10);
    JobRecord record(disk.path() / "data", "sort");
    const JobRecord::Kept kept = record.keepBeforeRename(target);
    EXPECT_TRUE(kept.path.empty()) << kept.path;
    const JobReport report = record.finish("completed", "", 0);
    const std::string expected =
        "“" + target.string() + "”的原内容未能保存到数据文件夹（" + systemErrorText(ENOSPC) + "），不能撤销";
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), expected), report.notes.end())
        << ::testing::PrintToString(report.notes);
    EXPECT_EQ(readFile(target), std::string(1 << 20, 'x'));
}

// A file with one name is kept by a second link to it: the same inode, found again after the rename.
TEST(JobRecord, AFileWithOneNameIsKeptByASecondLink)
{
    TempDir dir;
    const fs::path target = dir.write("a.txt", "old\n");
    JobRecord record(dir.path() / "data", "sort");
    const std::optional<FileState> before = FileState::at(target);
    ASSERT_TRUE(before);
    const JobRecord::Kept kept = record.keepBeforeRename(target);
    ASSERT_FALSE(kept.path.empty());
    EXPECT_TRUE(kept.byLink);
    EXPECT_EQ(kept.state, *before);
    fs::remove(target);
    EXPECT_EQ(readFile(kept.path), "old\n");
}

// A walk skips the journal's own sync when one sync of a whole file system covered it, which is only sound if
// the device named is the one the journal lies on: the data folder's, beside the files or on a disk of its
// own.
TEST(JobRecord, NamesTheDeviceItsJournalLiesOn)
{
    TempDir dir;
    test::SmallDisk disk("2m");
    const fs::path target = dir.write("a.txt", "old\n");
    const fs::path next = dir.write("new.txt", "new\n");
    struct Case
    {
        const char* name;
        fs::path dataDir;
    };
    std::vector<Case> cases = {{"beside the files", dir.path() / "data"}};
    if (disk.mounted())
        cases.push_back({"on a disk of its own", disk.path() / "data"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobRecord record(c.dataDir, "delete");
        EXPECT_FALSE(record.journalDevice()) << "no journal before the first note";
        const std::optional<FileState> after = FileState::at(next);
        ASSERT_TRUE(after);
        const JobRecord::Change change = record.beforeReplace(target, *after, std::nullopt, true);
        ASSERT_NE(change.line, 0u);
        std::error_code ec;
        const platform::FileStatus data = platform::status(c.dataDir, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::optional<std::uint64_t> device = record.journalDevice();
        ASSERT_TRUE(device);
        EXPECT_EQ(*device, data.id.device);
        record.abandon(change);
    }
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root: only the data folder beside the files was tried";
}

} // namespace
