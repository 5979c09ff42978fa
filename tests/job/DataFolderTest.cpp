#include "job/DataFolder.h"

#include "TestSupport.h"
#include "job/JobRecord.h"
#include "job/WorkFiles.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The message a refused data folder gives, or none when it was taken.
std::optional<std::string> refusal(const std::function<void()>& use)
{
    try {
        use();
    } catch (const FileError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Every folder the program makes for its data is its user's alone, whatever the umask, the data folder's
// missing parents included.
TEST(DataFolder, EveryFolderItMakesIsTheUsersAlone)
{
    TempDir dir;
    const mode_t oldMask = ::umask(0);
    const fs::path data = dir.path() / "new" / "parent" / "data";
    prepareDataFolder(data);
    {
        WorkFiles work(data);
        fs::path scratch;
        const FileDescriptor fd = work.createScratch(scratch);
        ASSERT_TRUE(fd);
        work.keepOldContent(fd, dir.write("a.txt", "old\n"));
        JobRecord record(data, "sort");
        ASSERT_FALSE(record.keepBeforeRename(dir.path() / "a.txt").path.empty());
        record.finish("completed", "", 0);
    }
    ::umask(oldMask);
    for (const fs::path& folder : {dir.path() / "new", dir.path() / "new" / "parent", data, data / "jobs",
                                   data / "tmp", data / "kept", data / "undo"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_NO_THROW(checkDataFolder(data));
}

// A data folder (or a folder in it) that someone else may write to is refused before anything in it is
// used, with a message that names it and says how to put it right; the folder is left as it is.
TEST(DataFolder, OneOthersMayChangeIsRefusedWithHowToFixIt)
{
    struct Case
    {
        const char* name;
        std::function<fs::path(const fs::path& data)> spoil; // returns the folder or file to be named
        std::string fix;                                     // the start of the command the message gives
        bool needsRoot = false;
    };
    const std::string chownToMe = "chown -R " + std::to_string(::geteuid()) + " ";
    const Case cases[] = {
        {"group may write the data folder",
         [](const fs::path& data) {
             fs::permissions(data, fs::perms::group_write, fs::perm_options::add);
             return data;
         },
         "chmod 700 "},
        {"everyone may write the data folder",
         [](const fs::path& data) {
             fs::permissions(data, fs::perms::all);
             return data;
         },
         "chmod 700 "},
        {"everyone may write undo",
         [](const fs::path& data) {
             fs::permissions(data / "undo", fs::perms::others_write, fs::perm_options::add);
             return data / "undo";
         },
         "chmod 700 "},
        {"group may write a job folder",
         [](const fs::path& data) {
             fs::create_directory(data / "undo" / "20240101-000000-1");
             fs::permissions(data / "undo" / "20240101-000000-1", fs::perms::group_write,
                             fs::perm_options::add);
             return data / "undo" / "20240101-000000-1";
         },
         "chmod 700 "},
        {"jobs is a symlink",
         [](const fs::path& data) {
             fs::remove_all(data / "jobs");
             fs::create_directory_symlink(data.parent_path(), data / "jobs");
             return data / "jobs";
         },
         "rm "},
        {"a job folder is a symlink",
         [](const fs::path& data) {
             fs::create_directory_symlink(data.parent_path(), data / "undo" / "20240101-000000-1");
             return data / "undo" / "20240101-000000-1";
         },
         "rm "},
        {"the line table's lock is a symlink",
         [](const fs::path& data) {
             fs::create_symlink(data.parent_path() / "victim.txt", data / "sort.dll.lock");
             return data / "sort.dll.lock";
         },
         "rm "},
        {"the record's temporary name is a symlink",
         [](const fs::path& data) {
             fs::create_symlink(data.parent_path() / "victim.txt", data / "undo" / "record.json.part");
             return data / "undo" / "record.json.part";
         },
         "rm "},
        {"the data folder is another user's",
         [](const fs::path& data) {
             EXPECT_EQ(::chown(data.c_str(), 65534, 65534), 0);
             return data;
         },
         chownToMe, true},
        {"kept is another user's",
         [](const fs::path& data) {
             EXPECT_EQ(::chown((data / "kept").c_str(), 65534, 65534), 0);
             return data / "kept";
         },
         chownToMe, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        TempDir dir;
        const std::string victim = dir.write("victim.txt", "victim\n");
        const fs::path data = dir.path() / "data";
        prepareDataFolder(data);
        for (const char* sub : {"undo", "jobs", "tmp", "kept"})
            fs::create_directory(data / sub);
        const fs::path named = c.spoil(data);
        const mode_t before = modeOf(named);

        for (const auto& use : {std::function<void()>([&] { checkDataFolder(data); }),
                                std::function<void()>([&] { prepareDataFolder(data); })}) {
            const std::optional<std::string> message = refusal(use);
            ASSERT_TRUE(message) << "taken";
            EXPECT_NE(message->find("“" + named.string() + "”"), std::string::npos) << *message;
            EXPECT_NE(message->find(c.fix + "'" + named.string() + "'"), std::string::npos) << *message;
        }
        EXPECT_EQ(modeOf(named), before);
        EXPECT_EQ(readFile(victim), "victim\n");
    }
}

// A data folder that is not there yet passes the check and is made by the parts that need it; a symlink the
// user made for the data folder itself leads to a folder that is judged as the data folder.
TEST(DataFolder, AMissingFolderPassesAndALinkToItIsJudgedByWhatItLeadsTo)
{
    TempDir dir;
    EXPECT_NO_THROW(checkDataFolder(dir.path() / "absent"));
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));

    fs::create_directory(dir.path() / "elsewhere");
    fs::permissions(dir.path() / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "link");
    EXPECT_NO_THROW(prepareDataFolder(dir.path() / "link"));
    fs::permissions(dir.path() / "elsewhere", fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(refusal([&] { checkDataFolder(dir.path() / "link"); }));
}

// The record is written under a fresh name and renamed into place: a symlink at either name is replaced
// itself (never followed), and the file it led to keeps its bytes. A record that is a symlink is not read.
TEST(DataFolder, TheRecordIsNeverWrittenOrReadThroughASymlink)
{
    for (const char* name : {"record.json.part", "record.json"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path victim = dir.write("victim.txt", "victim\n");
        const fs::path data = dir.path() / "data";
        prepareDataFolder(data);
        fs::create_directory(data / "undo");
        fs::create_symlink(victim, data / "undo" / name);
        {
            const fs::path target = dir.write("a.txt", "old\n");
            JobRecord record(data, "sort");
            const JobRecord::Change change =
                record.beforeReplace(target, *FileState::at(target), AccessState::at(target));
            ASSERT_FALSE(change.entry.kept.empty());
            dir.write("a.txt", "new\n");
            record.done(change);
            const JobReport report = record.finish("completed", "", 0);
            EXPECT_TRUE(report.undoable) << ::testing::PrintToString(report.notes);
        }
        EXPECT_EQ(readFile(victim), "victim\n");
        EXPECT_FALSE(fs::is_symlink(data / "undo" / "record.json"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(data / "undo" / "record.json.part")));

        // The same record, reached through a link: it would be taken if the link were followed.
        ASSERT_TRUE(loadLastRecord(data));
        fs::rename(data / "undo" / "record.json", dir.path() / "record-elsewhere.json");
        fs::create_symlink(dir.path() / "record-elsewhere.json", data / "undo" / "record.json");
        EXPECT_THROW(loadLastRecord(data), FileError);
    }
}

} // namespace
