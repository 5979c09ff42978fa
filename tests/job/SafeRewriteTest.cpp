/*
 * Tests how rewritten files reach their targets: at once on commit, held in a ReplaceBatch until
 * told, or named together by a NewFileBatch. A test builds a SafeRewrite over a WorkFiles, writes
 * through out(), commits, and then checks the content, the mode or owner, and that no temporary
 * file remains. Other tests change the target between reading and commit, make writes fail in a
 * child process, or record syncs and renames through hooks to check their order. The last ones
 * compare written content with files before committing.
 */
#include "job/SafeRewrite.h"
#include "TestSupport.h"
#include "job/DataFolder.h"
#include "job/JobRecord.h"
#include "job/NewFileBatch.h"
#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// A rewrite held in a batch leaves its target old until the batch replaces it; one never replaced is
// removed with the batch.
TEST(ReplaceBatch, HeldRewritesReplaceTheirTargetsOnlyWhenTold)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "old a\n");
    const std::string b = dir.write("b.txt", "old b\n");
    ::chmod(b.c_str(), 0600);
    {
        // The batch is declared after the work files, so it is destroyed first, and the block ends
        // both before the checks below look for leftovers.
        WorkFiles work(dir.path() / "data");
        ReplaceBatch batch;
        const std::pair<std::string, const char*> files[] = {{a, "new a"}, {b, "new b"}};
        for (std::size_t i = 0; i < 2; ++i) {
            SafeRewrite rewrite(files[i].first, work, LineEnding::Lf);
            // The index given here is the one replace() takes later: a.txt is held at 0 and b.txt
            // at 1. The rewrite object itself is gone after each round, so the batch has to keep
            // what the replacement needs.
            rewrite.holdIn(&batch, i);
            rewrite.out().writeLine(files[i].second);
            rewrite.commit();
        }
        EXPECT_EQ(readFile(a), "old a\n");
        EXPECT_EQ(readFile(b), "old b\n");
        EXPECT_EQ(test::userFiles(dir).size(), 4u) << "two held temporary files beside the targets";
        // Only b.txt is replaced. Index 0 is deliberately never asked for, so a.txt shows what
        // becomes of a held rewrite when the batch ends.
        batch.replace(1);
        batch.replace(7); // nothing held: nothing done
        batch.syncFolders();
        EXPECT_EQ(readFile(b), "new b\n");
        struct stat st
        {
        };
        ASSERT_EQ(::stat(b.c_str(), &st), 0);
        // The new content comes in a different file than the one given mode 0600 above, so the
        // mode has to be carried over to it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(readFile(a), "old a\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(ReplaceBatch, AFailingReplaceNamesTheFileAndRemovesItsTemporary)
{
    TempDir dir;
    const std::string a = dir.write("sub/a.txt", "old\n");
    WorkFiles work(dir.path() / "data");
    ReplaceBatch batch;
    {
        SafeRewrite rewrite(a, work, LineEnding::Lf);
        rewrite.holdIn(&batch, 0);
        rewrite.out().writeLine("new");
        rewrite.commit();
    }
    // The target became a folder meanwhile: the rename cannot put a file over it.
    fs::remove(a);
    // One call makes both a.txt and x inside it, so the target is now a folder that is not empty.
    fs::create_directories(fs::path(a) / "x");
    try {
        batch.replace(0);
        FAIL() << "the replace should have failed";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("a.txt"), std::string::npos) << e.what();
    }
    // The batch is still alive here, so it is the failed replace that must have removed the
    // temporary file, not the end of the batch. The one name left is the folder put in the
    // target's place.
    EXPECT_EQ(test::listFolder(dir.path() / "sub"), (std::vector<std::string>{"a.txt"}));
}

// A file changed while its rewrite waited in the batch is left as it now is.
TEST(ReplaceBatch, AFileChangedWhileItsRewriteWaitsIsLeftAlone)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "old\n");
    WorkFiles work(dir.path() / "data");
    ReplaceBatch batch;
    {
        SafeRewrite rewrite(a, work, LineEnding::Lf);
        rewrite.holdIn(&batch, 0);
        rewrite.out().writeLine("new");
        rewrite.commit();
    }
    // The stream is a temporary object that closes at the end of this statement, so the file has
    // grown from 4 to 13 bytes before replace() looks at it.
    std::ofstream(a, std::ios::app) << "appended\n";
    try {
        batch.replace(0);
        FAIL() << "the change went unnoticed";
    } catch (const FileError& e) {
        EXPECT_EQ(e.reason(), kChangedDuringJob);
    }
    EXPECT_EQ(readFile(a), "old\nappended\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt"}));
}

// What the hooks saw while a batch replaced its files: which files were durable (synced by themselves, or
// by a sync of their file system after they were complete) and how much of the record's journal, at each
// rename.
struct BatchSyncs
{
    fs::path folder;  // where the targets lie
    fs::path dataDir; // the record's
    // Inode numbers rather than names, because a sync seen through a descriptor has no name to go
    // by.
    std::set<ino_t> durable;
    std::uintmax_t journalSynced = 0; // the journal's size at its last sync
    std::size_t fileSystemSyncs = 0;
    std::vector<std::string> renamedUndurable; // temporary files renamed before they were durable
    std::vector<std::uintmax_t> journalAtRename;
    std::vector<std::uintmax_t> journalSyncedAtRename;
};
// The hooks capture nothing and reach their records through this pointer. It is set only while a
// BatchSyncHooks lives, and they use it without a null check.
BatchSyncs* batchSyncs = nullptr;

// Returns 0 when the path cannot be examined, so callers need no error path of their own.
ino_t inodeAt(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

dev_t deviceAt(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Finds the journal of the first job folder that has one under undo. With the error code, a
// missing undo folder gives an empty iteration instead of an exception, and the result is then
// nullopt.
std::optional<fs::path> journalIn(const fs::path& dataDir)
{
    std::error_code ec;
    for (const auto& job : fs::directory_iterator(dataDir / "undo", ec)) {
        if (fs::exists(job.path() / "journal"))
            return job.path() / "journal";
    }
    return std::nullopt;
}

// Picks out the temporary files by their names alone, so targets in the same folder are left out.
std::vector<fs::path> temporaryFilesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& name : test::listFolder(folder)) {
        if (isWorkFileName(name))
            found.push_back(folder / name);
    }
    return found;
}

// Installs the three hooks for as long as it lives and clears them at its end. They are global, so
// only one of these may exist at a time, and a copy is forbidden because its destructor would
// remove the hooks while the first still needs them.
struct BatchSyncHooks
{
    explicit BatchSyncHooks(BatchSyncs& s)
    {
        batchSyncs = &s;
        platform::testhooks::onSyncData = [](const FileDescriptor& fd) {
            struct stat st
            {
            };
            if (::fstat(fd.get(), &st) != 0)
                return;
            // Looked up at each sync, because the journal may not exist yet when an earlier one
            // happens.
            const std::optional<fs::path> journal = journalIn(batchSyncs->dataDir);
            // Inode numbers are unique only within one file system, and the journal may lie on
            // another than the targets, so the device is compared as well. A synced journal has
            // its size noted; any other file counts as durable.
            if (journal && inodeAt(*journal) == st.st_ino && deviceAt(*journal) == st.st_dev)
                batchSyncs->journalSynced = static_cast<std::uintmax_t>(st.st_size);
            else
                batchSyncs->durable.insert(st.st_ino);
        };
        platform::testhooks::onSyncFileSystem = [](const fs::path& path) {
            ++batchSyncs->fileSystemSyncs;
            // A journal on the file system synced is durable too; one elsewhere is not.
            const std::optional<fs::path> journal = journalIn(batchSyncs->dataDir);
            if (journal && deviceAt(*journal) == deviceAt(path))
                batchSyncs->journalSynced = fs::file_size(*journal);
            // Only the temporary files present at this moment are covered by the sync. One created
            // later is not in the set and would be reported at the next rename.
            for (const fs::path& temp : temporaryFilesIn(path))
                batchSyncs->durable.insert(inodeAt(temp));
        };
        testhooks::beforeRename = [] {
            // Looks at all temporary files still waiting, not just the one about to be renamed. At
            // the first rename the whole batch must therefore be durable already, and a file that
            // is not is listed again at each rename until it is gone.
            for (const fs::path& temp : temporaryFilesIn(batchSyncs->folder)) {
                if (batchSyncs->durable.count(inodeAt(temp)) == 0)
                    batchSyncs->renamedUndurable.push_back(temp.filename().string());
            }
            const std::optional<fs::path> journal = journalIn(batchSyncs->dataDir);
            // Adds one entry to both lists at each rename, so the two stay in step and their
            // length is the number of renames. Without a journal the size counts as 0.
            batchSyncs->journalAtRename.push_back(journal ? fs::file_size(*journal) : 0);
            batchSyncs->journalSyncedAtRename.push_back(batchSyncs->journalSynced);
        };
    }
    ~BatchSyncHooks()
    {
        // Cleared before the pointer they use, so no hook is left installed with a null pointer
        // behind it.
        platform::testhooks::onSyncData = nullptr;
        platform::testhooks::onSyncFileSystem = nullptr;
        testhooks::beforeRename = nullptr;
        batchSyncs = nullptr;
    }
    BatchSyncHooks(const BatchSyncHooks&) = delete;
    BatchSyncHooks& operator=(const BatchSyncHooks&) = delete;
};

struct BatchCase
{
    const char* name;
    std::size_t files;
    std::size_t lineBytes; // each file's new content: one line of this many bytes
    bool fileSystemSync;   // the batch syncs their file system once rather than each file
    bool dataElsewhere;    // the data folder, and so the journal, on another file system than the files
};

void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplaceBatchDurability : public ::testing::TestWithParam<BatchCase>
{
};

// However the batch makes its files durable (their worker, each by itself, or one sync of their file
// system), no file is renamed over its target before its content is on disk, nor before the record's note
// of its change is.
TEST_P(ReplaceBatchDurability, EveryFileAndItsNoteIsOnDiskBeforeItsRename)
{
    const BatchCase& c = GetParam();
    TempDir dir;
    // Empty unless the case wants the data folder elsewhere. It is declared outside the inner
    // block, so the disk outlasts the work files, record and batch that use it.
    std::optional<test::SmallDisk> disk;
    if (c.dataElsewhere) {
        disk.emplace("8m");
        if (!disk->mounted())
            GTEST_SKIP() << "mounting a small tmpfs for the data folder needs root";
    }
    const fs::path data = (disk ? disk->path() : dir.path()) / "data";
    prepareDataFolder(data);
    std::vector<std::string> targets;
    for (std::size_t i = 0; i < c.files; ++i)
        targets.push_back(
            dir.write("files/f" + std::to_string(i) + ".txt", "old " + std::to_string(i) + "\n"));
    BatchSyncs syncs;
    syncs.folder = dir.path() / "files";
    syncs.dataDir = data;
    {
        WorkFiles work(data);
        JobRecord record(data, "delete");
        ReplaceBatch batch;
        // Declared last, so syncs made while the record is being set up are not counted, and the
        // hooks are gone before the batch, the record and the work files are destroyed.
        const BatchSyncHooks hooks(syncs);
        for (std::size_t i = 0; i < c.files; ++i) {
            SafeRewrite rewrite(targets[i], work, LineEnding::Lf, nullptr, &record);
            rewrite.holdIn(&batch, i);
            // The index after the run of n's makes each file's content different, so content put
            // over the wrong target would show. With 10 bytes, file 0 gets ten n's, a 0 and a line
            // break.
            rewrite.out().writeLine(std::string(c.lineBytes, 'n') + std::to_string(i));
            rewrite.commit();
        }
        for (std::size_t i = 0; i < c.files; ++i) {
            // Checked just before each replacement, so it also shows that replacing the earlier
            // files has not touched this one.
            EXPECT_EQ(readFile(targets[i]), "old " + std::to_string(i) + "\n") << "held, not yet replaced";
            batch.replace(i);
        }
        batch.syncFolders();
        record.finish("completed", "", 0);
    }
    for (std::size_t i = 0; i < c.files; ++i)
        EXPECT_EQ(readFile(targets[i]), std::string(c.lineBytes, 'n') + std::to_string(i) + "\n");
    EXPECT_EQ(syncs.renamedUndurable, std::vector<std::string>{});
    // One rename for each file. This has to stop the test when it fails, because front() below
    // must not be called on an empty list.
    ASSERT_EQ(syncs.journalAtRename.size(), c.files);
    // Before the first rename, every note was written (the files were all held) and synced.
    EXPECT_GT(syncs.journalAtRename.front(), 0u);
    // The check above is needed beside this one: without a journal both sizes would be 0 and this
    // comparison would pass.
    EXPECT_EQ(syncs.journalSyncedAtRename.front(), syncs.journalAtRename.front());
    // Tells which way of syncing the batch took, since either way alone would satisfy the
    // durability checks above.
    EXPECT_EQ(syncs.fileSystemSyncs, c.fileSystemSync ? 1u : 0u);
}

// The cases cover both sides of the batch's choice: 3 small files or 2 of 3 MiB must do without a
// file system sync, while 20 small ones must use exactly one. With the journal elsewhere that one
// sync does not cover it, so the journal needs a sync of its own.
INSTANTIATE_TEST_SUITE_P(
    ReplaceBatch, ReplaceBatchDurability,
    ::testing::Values(BatchCase{"a_few_small_files_each_synced", 3, 10, false, false},
                      BatchCase{"many_small_files_one_file_system_sync", 20, 10, true, false},
                      BatchCase{"many_small_files_journal_on_another_file_system", 20, 10, true, true},
                      BatchCase{"large_files_synced_as_they_finish", 2, std::size_t(3) << 20, false, false}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST(SafeRewrite, CommitReplacesTheContentAndKeepsTheMode)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    ::chmod(path.c_str(), 0640);
    {
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(path, work, LineEnding::CrLf);
        rewrite.out().writeLine("new");
        EXPECT_EQ(readFile(path), "old\n") << "the target changes only at commit";
        rewrite.commit();
    }
    // The line was written without an ending; CrLf adds the two bytes, where the old content had a
    // bare line feed.
    EXPECT_EQ(readFile(path), "new\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt"}));
}

TEST(SafeRewrite, WithoutCommitTheTargetStaysWholeAndNoTemporaryFileRemains)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    // The exception destroys the rewrite and then the work files on its way out, so the checks
    // after the handler see what an abandoned rewrite leaves behind.
    try {
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(path, work, LineEnding::CrLf);
        rewrite.out().writeLine(std::string(3 << 20, 'x'));
        throw std::runtime_error("stop halfway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt"}));
}

TEST(SafeRewrite, SymlinkKeepsPointingAtItsTargetWhichGetsTheContent)
{
    TempDir dir;
    const std::string real = dir.write("sub/real.txt", "old\n");
    const std::string link = dir.file("link.txt");
    // The link text is relative to the link's own folder. It must stay exactly this text, so the
    // rewrite may neither replace the link with a file nor write a resolved path into it.
    fs::create_symlink("sub/real.txt", link);
    WorkFiles work(dir.path() / "data");
    SafeRewrite rewrite(link, work, LineEnding::Lf);
    rewrite.out().writeLine("new");
    rewrite.commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "sub/real.txt");
    EXPECT_EQ(readFile(real), "new\n");
}

TEST(SafeRewrite, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    WorkFiles work(dir.path() / "data");
    // Both refusals come from the constructor, before anything is written: one for a folder, one
    // for a character device.
    EXPECT_THROW(SafeRewrite(dir.path(), work, LineEnding::CrLf), FileError);
    EXPECT_THROW(SafeRewrite("/dev/null", work, LineEnding::CrLf), FileError);
}

TEST(SafeRewrite, CreatesATargetThatDoesNotExistYet)
{
    TempDir dir;
    WorkFiles work(dir.path() / "data");
    SafeRewrite rewrite(dir.file("new.txt"), work, LineEnding::CrLf);
    rewrite.out().writeLine("x");
    rewrite.commit();
    EXPECT_EQ(readFile(dir.file("new.txt")), "x\r\n");
}

TEST(SafeRewrite, MissingFolderIsAFileErrorNamingTheTarget)
{
    TempDir dir;
    try {
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(dir.file("no/such/out.txt"), work, LineEnding::CrLf);
        // Reached only if the constructor succeeds. The missing folder has to be reported there,
        // not at the first write or at commit.
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("out.txt"), std::string::npos);
    }
}

// A file-size limit makes the writes fail halfway, as a full disk does.
TEST(SafeRewrite, FailedWriteLeavesTheFileWholeAndNoTemporaryFile)
{
    TempDir dir;
    const std::string original = "line one\r\nline two\r\n";
    const std::string path = dir.write("a.txt", original);
    // The limit stays with the process that sets it, so it is set in a child and the parent can
    // still write freely. The exit status tells the outcomes apart: 3 for a reported FileError, 0
    // for a commit that went through.
    const int status = test::runInChild([&] {
        test::limitFileSize(1 << 20);
        try {
            WorkFiles work(dir.path() / "data");
            SafeRewrite rewrite(path, work, LineEnding::CrLf);
            // 100,000 lines of 102 bytes come to 10,200,000 bytes, against a limit of 1,048,576.
            // The error may surface in a write or in the commit; the handler covers both.
            for (int i = 0; i < 100000; ++i)
                rewrite.out().writeLine(std::string(100, 'x'));
            rewrite.commit();
        } catch (const FileError&) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 3) << "the failed write must be reported";
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt"}));
}

// The folder is made writable for everyone, and a rename asks only for rights on the folder. The
// system would thus allow the file to be replaced, so the refusal has to come from a look at the
// file's own mode.
TEST(SafeRewrite, ReadOnlyFileIsRefusedAndKeepsItsContent)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    // Root may write anything, so the attempt runs as an ordinary user in a child process.
    const int status = test::runInChild([&] {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Status 4 means the switch failed, which skips the test instead of failing it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 4;
        try {
            WorkFiles work("/nonexistent-data-dir");
            SafeRewrite rewrite(path, work, LineEnding::CrLf);
            rewrite.out().writeLine("new");
            rewrite.commit();
        } catch (const FileError&) {
            return 3;
        }
        return 0;
    });
    if (status == 4)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(status, 3);
    EXPECT_EQ(readFile(path), "old\n");
}

} // namespace

namespace {

TEST(SafeRewrite, KeepsTheOwnerAndGroupWhereItMay)
{
    // Commit puts a new file in the target's place, and a file made by root belongs to root. The
    // owner and group therefore have to be handed over explicitly, which needs root's rights.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string path = dir.write("a.txt", "old\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    {
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(path, work, LineEnding::Lf);
        rewrite.out().writeLine("new");
        rewrite.commit();
    }
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(readFile(path), "new\n");
}

TEST(SafeRewrite, ADanglingSymlinkKeepsPointingAtItsTargetWhichIsCreated)
{
    TempDir dir;
    // The folder exists but made.txt does not, so only the last step of the link is missing and
    // the rewrite can create it there.
    fs::create_directory(dir.path() / "sub");
    const std::string link = dir.file("link.txt");
    fs::create_symlink("sub/made.txt", link);
    {
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(link, work, LineEnding::Lf);
        rewrite.out().writeLine("new");
        rewrite.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(dir.file("sub/made.txt")), "new\n");
}

// Something changes the target between the job's reading it and the rewrite's commit.
struct ChangeCase
{
    const char* name;
    bool existed; // the target existed when the job read it
    std::function<void(const std::string& path, const TempDir& dir)> change;
    std::string after; // the target's content afterwards, as the change left it
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangedUnderTheJob : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(ChangedUnderTheJob, CommitRefusesAndLeavesTheFileAsItNowIs)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string path = c.existed ? dir.write("a.txt", "old\n") : dir.file("a.txt");
    WorkFiles work(dir.path() / "data");
    // Stays empty when the target did not exist. The rewrite then gets a null pointer, and has to
    // notice by itself that a file has appeared.
    std::optional<FileIdentity> read;
    if (c.existed) {
        std::error_code ec;
        // Taken before the rewrite is built, as a job would do when it reads the file, so a later
        // change can be told by comparing with it.
        read = platform::status(path, ec).id;
        ASSERT_FALSE(ec) << ec.message();
    }
    SafeRewrite rewrite(path, work, LineEnding::Lf, read ? &*read : nullptr);
    rewrite.out().writeLine("new");
    // Runs after the new content is written and before the commit, so the commit is the last
    // chance to notice the change.
    c.change(path, dir);
    try {
        rewrite.commit();
        FAIL() << "the change went unnoticed";
    } catch (const FileError& e) {
        EXPECT_EQ(e.reason(), kChangedDuringJob);
        EXPECT_EQ(e.path(), path);
    }
    EXPECT_EQ(readFile(path), c.after);
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt"})) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(SafeRewrite, ChangedUnderTheJob,
                         ::testing::Values(ChangeCase{"appended", true,
                                                      [](const std::string& path, const TempDir&) {
                                                          std::ofstream(path, std::ios::app) << "appended\n";
                                                      },
                                                      "old\nappended\n"},
                                           ChangeCase{"replaced_by_another_file", true,
                                                      [](const std::string& path, const TempDir& dir) {
                                                          // Puts a different file under the same name. As
                                                          // other.txt is moved rather than copied, the folder
                                                          // again holds a.txt alone, as the test expects.
                                                          fs::rename(dir.write("other.txt", "other\n"), path);
                                                      },
                                                      "other\n"},
                                           ChangeCase{"created_by_someone_else", false,
                                                      [](const std::string&, const TempDir& dir) {
                                                          // The rewrite began with no target here, so an
                                                          // ordinary rename would silently overwrite this
                                                          // file.
                                                          dir.write("a.txt", "theirs\n");
                                                      },
                                                      "theirs\n"}),
                         [](const auto& info) { return info.param.name; });

// A file that another program appends to while a command works on it: the job stops and the appended lines
// stay.
class AppendedDuringAJob : public ::testing::TestWithParam<std::pair<const char*, Panel>>
{
};

TEST_P(AppendedDuringAJob, StopsWithAMessageNamingTheFile)
{
    TempDir dir;
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += "b" + std::to_string(i) + "\n";
    const std::string path = dir.write("f.txt", content);
    JobContext context = test::makeContext(dir, {path});
    bool appended = false;
    context.onProgress = [&](std::size_t, std::size_t, std::uint64_t, std::uint64_t) {
        // Progress may be reported many times, but the final check expects exactly one appended
        // line, so only the first call writes.
        if (!appended)
            std::ofstream(path, std::ios::app) << "appended\n";
        appended = true;
    };
    RecordingUi ui;
    const JobResult result = runJob(GetParam().second, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    // The whole message is compared, so it must hold the path as given and end with the reason,
    // with nothing added.
    EXPECT_EQ(result.error, "改写文件“" + path + "”失败：" + kChangedDuringJob);
    EXPECT_EQ(readFile(path), content + "appended\n");
}

Panel headTail()
{
    HeadTailPanel panel;
    panel.lineNumbers = false;
    panel.headText = "> ";
    return panel;
}

Panel deleteRange()
{
    DeletePanel panel;
    // First and last being equal makes a range of one line. Lines count from 1, so this deletes b1
    // from the test's content.
    panel.firstLine = panel.lastLine = "2";
    return panel;
}

// The default sort and dedup panels are wrapped in Panel by hand, so that all the pairs have the
// same type as the ones built by the functions above.
INSTANTIATE_TEST_SUITE_P(SafeRewrite, AppendedDuringAJob,
                         ::testing::Values(std::pair{"delete", deleteRange()},
                                           std::pair{"head_tail", headTail()},
                                           std::pair{"sort", Panel{SortPanel{}}},
                                           std::pair{"dedup", Panel{DistinctPanel{}}}),
                         [](const auto& info) { return std::string(info.param.first); });

// Two processes rewrite one file at once: the one that commits second finds the file changed and stops, so
// neither change is lost unseen.
TEST(SafeRewrite, TwoRewritesOfOneFileAtOnceNeverBothSucceed)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "1\n2\n3\n");
    // One pipe for each direction: the child reports on toParent that its job is under way, and
    // the parent releases it on toChild. Both are made before the fork so that the two processes
    // share them.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        JobContext context = test::makeContext(dir, {path});
        bool waited = false;
        // Holds the job once it has read the file, until the parent's job is done.
        context.onProgress = [&](std::size_t, std::size_t, std::uint64_t, std::uint64_t) {
            // Only the first call may wait. The parent sends a single byte, so a second wait would
            // never end.
            if (waited)
                return;
            waited = true;
            char byte = 1;
            if (::write(toParent[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1)
                ::_exit(9);
        };
        DeletePanel panel;
        panel.firstLine = panel.lastLine = "1";
        RecordingUi ui;
        // The child leaves through _exit with its verdict as the status. Returning instead would
        // carry on with the parent's test and run its destructors on the shared folder.
        const JobResult result = runJob(panel, context, ui);
        ::_exit(result.outcome == JobOutcome::Failed &&
                        result.error.find(kChangedDuringJob) != std::string::npos
                    ? 0
                    : 1);
    }
    char byte = 0;
    // Blocks until the child's job has reported progress. Starting earlier could let the child
    // read the file after the parent's change, and there would be no conflict to find.
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    JobContext context = test::makeContext(dir, {path});
    DeletePanel panel;
    panel.firstLine = panel.lastLine = "3";
    RecordingUi ui;
    EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    // Sent only after the parent's job is complete, so the child always commits second.
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second commit must be refused";
    EXPECT_EQ(readFile(path), "1\r\n2\r\n");
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

} // namespace

namespace {

// New files named together: each appears only when it and all held before it are durable; a name taken
// meanwhile stops the naming there, and no temporary file is left.
TEST(NewFileBatch, NamesInOrderAndStopsAtANameTakenMeanwhile)
{
    // Runs once with a small and once with a larger batch, as the batch may make few and many
    // files durable in different ways. The taken name is p1 of 3, then p6 of 12.
    for (const std::size_t count : {std::size_t(3), std::size_t(12)}) {
        TempDir dir;
        fs::create_directory(dir.path() / "out");
        {
            WorkFiles work(dir.path() / "data");
            NewFileBatch batch;
            std::vector<fs::path> targets;
            for (std::size_t i = 0; i < count; ++i) {
                targets.push_back(dir.path() / "out" / ("p" + std::to_string(i) + ".txt"));
                SafeRewrite file(targets.back(), work, LineEnding::Lf);
                file.nameIn(&batch);
                file.out().writeLine("piece " + std::to_string(i));
                file.commit();
                EXPECT_FALSE(fs::exists(targets.back())) << "named before the batch is";
            }
            const std::size_t taken = count / 2;
            // Created after all files are committed, so only nameAll() can find the name in use.
            dir.write("out/p" + std::to_string(taken) + ".txt", "someone else's\n");
            try {
                batch.nameAll();
                // Unlike FAIL, this does not leave the test, so the checks on the files below
                // still run and show what was named.
                ADD_FAILURE() << "a name taken meanwhile was replaced";
            } catch (const FileError& e) {
                EXPECT_NE(std::string(e.what()).find(kChangedDuringJob), std::string::npos) << e.what();
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (i < taken)
                    EXPECT_EQ(readFile(targets[i]), "piece " + std::to_string(i) + "\n");
                else if (i == taken)
                    EXPECT_EQ(readFile(targets[i]), "someone else's\n");
                else
                    EXPECT_FALSE(fs::exists(targets[i])) << "named after the failure: " << targets[i];
            }
            // Called after the failure too: the files named before it stay, and their folder
            // entries still have to be synced.
            batch.syncFolders();
        }
        // Counts the files named before the stop and the one in the way: p0 and p1 make 2 for a
        // batch of 3, p0 to p6 make 7 for 12.
        EXPECT_EQ(test::listFolder(dir.path() / "out").size(), count / 2 + 1) << "no temporary file is left";
    }
}

// A rewrite compares what it has written with its target, or with another file (the one read, when the
// result goes elsewhere); a new target matches nothing.
TEST(SafeRewrite, ComparesItsContentWithTheTargetOrAnotherFile)
{
    struct Case
    {
        const char* name;
        std::string written;
        std::optional<std::string> target; // none: the target is new
        std::string other;
        bool matchesTarget;
        bool matchesOther;
    };
    // 307,200 bytes. In the case that uses it, written content and target have the same length and
    // differ only in their last byte, so a comparison that stopped after its first piece would
    // wrongly report a match.
    const std::string big(300 * 1024, 'x'); // more than one piece of the comparison
    const Case cases[] = {
        {"same_as_target", "a\nb\n", "a\nb\n", "c\n", true, false},
        {"same_as_other", "a\nb\n", "zz\n", "a\nb\n", false, true},
        {"same_size_other_bytes", "a\nb\n", "a\nc\n", "b\na\n", false, false},
        {"shorter", "a\n", "a\nb\n", "a\nb\n", false, false},
        {"new_target", "a\n", std::nullopt, "a\n", false, true},
        {"large_last_byte_differs", big + "\n", big + "y", big + "\n", false, true},
        {"empty", "", "", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir.path() / "target.txt";
        // A case without a target creates no file. That differs from the empty case, where an
        // empty target exists and does match empty content.
        if (c.target)
            dir.write("target.txt", *c.target);
        const std::string other = dir.write("other.txt", c.other);
        WorkFiles work(dir.path() / "data");
        SafeRewrite rewrite(target, work, LineEnding::Lf);
        // Written raw, so the rewrite holds exactly the bytes of the case and no line ending is
        // added to them.
        rewrite.out().writeRaw(c.written);
        // Asked before the commit, while the target still has its old content. Both questions are
        // put to the same rewrite, so the first comparison must not disturb the second.
        EXPECT_EQ(rewrite.matchesTarget(), c.matchesTarget);
        EXPECT_EQ(rewrite.matches(other), c.matchesOther);
        // Comparing leaves the rewrite whole: it still commits what was written.
        rewrite.commit();
        EXPECT_EQ(readFile(target), c.written);
        EXPECT_EQ(readFile(other), c.other);
    }
}

} // namespace
