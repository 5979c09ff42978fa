#include "TestSupport.h"

#include "commands/Undo.h"
#include "job/JobReport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace lindquay;
using lindquay::test::deleteKey;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

// Another user who may write to the data folder of a root run tries to have that run write where they like:
// through a symlink, a forged record or a forged journal line. The run refuses the data folder while others
// may write to it; once its owner has shut it again (as the message says), what they left there is still not
// believed. Either way no file outside changes.

namespace {

constexpr int kOther = 65534;

std::string shellWord(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Runs a shell command as the other user; false when it failed.
bool asOtherUser(const std::string& command)
{
    const std::string line = "setpriv --reuid=" + std::to_string(kOther) +
                             " --regid=" + std::to_string(kOther) + " --clear-groups /bin/sh -c \"" +
                             command + "\"";
    return std::system(line.c_str()) == 0;
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

struct Snapshot
{
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    ino_t inode = 0;

    static Snapshot of(const fs::path& path)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return {readFile(path), st.st_mode & 07777, st.st_uid, st.st_ino};
    }
    bool operator==(const Snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s)
{
    return os << "{" << ::testing::PrintToString(s.bytes) << ", mode " << std::oct << s.mode << std::dec
              << ", owner " << s.uid << ", inode " << s.inode << "}";
}

struct StatText
{
    std::string device, inode, size, mtimeNs;
};

StatText statOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {std::to_string(st.st_dev), std::to_string(st.st_ino), std::to_string(st.st_size),
            std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec)};
}

std::string stateJson(const StatText& s)
{
    return R"({"device":)" + s.device + R"(,"inode":)" + s.inode + R"(,"size":)" + s.size + R"(,"mtimeNs":)" +
           s.mtimeNs + "}";
}

// A record in the form the program writes: one replaced file, target, whose old content is said to be kept,
// and, when given, a file the job made, which undo would remove.
std::string recordText(const std::string& id, const fs::path& target, const fs::path& kept, bool byLink,
                       unsigned mode, const fs::path& made = {})
{
    std::string entries = R"({"kind":"replaced","path":")" + target.string() + R"(","after":)" +
                          stateJson(statOf(target)) + R"(,"kept":")" + kept.string() + R"(","keptByLink":)" +
                          (byLink ? "true" : "false") + R"(,"keptState":)" + stateJson(statOf(kept)) +
                          R"(,"mode":)" + std::to_string(mode) + R"(,"uid":0,"gid":0,"mtimeNs":0})";
    if (!made.empty())
        entries += R"(,{"kind":"created","path":")" + made.string() + R"(","after":)" +
                   stateJson(statOf(made)) + "}";
    return R"({"id":")" + id + R"(","entries":[)" + entries + R"(],"report":)" + JobReport{}.toJson() + "}";
}

// A journal line of an in-place write that seems cut short: the target holds the "new content" in full, so
// the clean-up would write the "old content" back over it.
std::string journalLine(const fs::path& kept, const fs::path& target, const fs::path& newContent)
{
    const StatText s = statOf(target);
    return "W\t" + kept.string() + "\t" + target.string() + "\t" + newContent.string() + "\t" + s.device +
           "\t" + s.inode + "\n";
}

// A root run with a data folder that has a record already, and a file of root's that nobody else may write.
struct Scene
{
    TempDir dir;
    fs::path victim;
    fs::path listed;
    fs::path data;
    std::string lastId;

    Scene()
    {
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        victim = dir.write("victim.txt", "root's own file\n");
        fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        listed = dir.write("a.txt", "x\nkeep\n");
        JobContext context = test::makeContext(dir, {listed.string()});
        RecordingUi ui;
        EXPECT_EQ(runJob(deleteKey("x"), context, ui).outcome, JobOutcome::Completed);
        data = context.dataDir;
        for (const char* folder : {"jobs", "tmp", "kept"}) {
            fs::create_directories(data / folder);
            fs::permissions(data / folder, fs::perms::owner_all);
        }
        for (const auto& entry : fs::directory_iterator(data / "undo")) {
            if (entry.is_directory())
                lastId = entry.path().filename().string();
        }
        EXPECT_FALSE(lastId.empty());
    }

    fs::path jobFolder() const { return data / "undo" / lastId; }
};

// What a run as root gave: how it ended, its error, and the messages it showed.
struct RunEnd
{
    JobOutcome outcome = JobOutcome::InternalError;
    std::string text; // the error and every message
};

RunEnd runPanel(Scene& s, const Panel& panel)
{
    JobContext context = test::makeContext(s.dir, {s.listed.string()});
    RecordingUi ui;
    const JobResult result = runJob(panel, context, ui);
    RunEnd end{result.outcome, result.error};
    for (const auto& m : ui.messages())
        end.text += "\n" + m;
    return end;
}

RunEnd runUndo(Scene& s)
{
    JobContext context;
    context.dataDir = s.data;
    const JobResult result = undoLastJob(context);
    RunEnd end{result.outcome, result.error + result.refusal};
    if (result.report) {
        for (const auto& f : result.report->files) {
            for (const auto& note : f.notes)
                end.text += "\n" + f.path + "：" + note;
        }
    }
    return end;
}

struct AttackCase
{
    const char* name;
    // The other user's steps (true when they all worked).
    std::function<bool(Scene&)> plant;
    // The root run that would fall for it.
    std::function<RunEnd(Scene&)> victimRun;
    // What the run says once the data folder is shut again and what was planted is still there.
    std::function<std::string(const Scene&)> afterShut;
};

void PrintTo(const AttackCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataFolderAttack : public ::testing::TestWithParam<AttackCase>
{
};

TEST_P(DataFolderAttack, IsRefusedWithAMessageAndChangesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's steps need root, to run them as uid " << kOther;
    if (!run("command -v setpriv >/dev/null"))
        GTEST_SKIP() << "setpriv (util-linux) is needed to act as another user";
    const AttackCase& c = GetParam();
    Scene s;
    const Snapshot before = Snapshot::of(s.victim);

    // The data folder open to everyone, as a careless chmod would leave it.
    ASSERT_TRUE(run("chmod -R a+rwX " + shellWord(s.data)));
    ASSERT_TRUE(c.plant(s)) << "the other user's steps failed";
    const RunEnd open = c.victimRun(s);
    EXPECT_NE(open.outcome, JobOutcome::Completed);
    EXPECT_NE(open.text.find("“" + s.data.string() + "”"), std::string::npos) << open.text;
    EXPECT_NE(open.text.find("chmod 700 " + shellWord(s.data)), std::string::npos) << open.text;
    EXPECT_EQ(Snapshot::of(s.victim), before);

    // Shut again; what the other user left is theirs, and is still not believed.
    ASSERT_TRUE(run("chmod -R go-rwx " + shellWord(s.data)));
    const RunEnd shut = c.victimRun(s);
    EXPECT_NE(shut.text.find(c.afterShut(s)), std::string::npos) << shut.text;
    EXPECT_EQ(Snapshot::of(s.victim), before);
}

INSTANTIATE_TEST_SUITE_P(
    Root, DataFolderAttack,
    ::testing::Values(
        AttackCase{"a_symlink_at_the_records_temporary_name",
                   [](Scene& s) {
                       return asOtherUser("ln -s " + shellWord(s.victim) + " " +
                                          shellWord(s.data / "undo" / "record.json.part"));
                   },
                   [](Scene& s) { return runPanel(s, deleteKey("keep")); },
                   [](const Scene& s) { return "rm " + shellWord(s.data / "undo" / "record.json.part"); }},
        AttackCase{"a_symlink_at_the_line_tables_lock",
                   [](Scene& s) {
                       return asOtherUser("ln -s " + shellWord(s.victim) + " " +
                                          shellWord(s.data / "sort.dll.lock"));
                   },
                   [](Scene& s) { return runPanel(s, SortPanel{}); },
                   [](const Scene& s) { return "rm " + shellWord(s.data / "sort.dll.lock"); }},
        AttackCase{"a_forged_record_that_makes_roots_file_setuid",
                   [](Scene& s) {
                       const fs::path kept = s.jobFolder() / "kept-99";
                       if (!asOtherUser("printf 'the other user' > " + shellWord(kept) + " && chmod 4755 " +
                                        shellWord(kept)))
                           return false;
                       const std::string forged =
                           s.dir.write("forged.json", recordText(s.lastId, s.victim, kept, true, 04755));
                       return asOtherUser("rm -f " + shellWord(s.data / "undo" / "record.json") + " && cp " +
                                          shellWord(forged) + " " +
                                          shellWord(s.data / "undo" / "record.json"));
                   },
                   [](Scene& s) { return runUndo(s); },
                   [](const Scene& s) {
                       return "“" + (s.data / "undo" / "record.json").string() + "”失败：它不属于当前用户";
                   }},
        AttackCase{"a_forged_journal_line_that_a_find_would_act_on",
                   [](Scene& s) {
                       const fs::path kept = s.data / "kept" / "20240101-000000-00000000-victim.txt";
                       const fs::path fresh = s.data / "tmp" / ".lindquay-0000000000000000.tmp";
                       const std::string line = s.dir.write("line", journalLine(kept, s.victim, fresh));
                       return asOtherUser("mkdir -p " + shellWord(s.data / "kept") + " " +
                                          shellWord(s.data / "tmp") + " && printf 'the other user' > " +
                                          shellWord(kept) + " && cp " + shellWord(s.victim) + " " +
                                          shellWord(fresh) + " && cp " + shellWord(line) + " " +
                                          shellWord(s.data / "jobs" / "1-forged.job"));
                   },
                   [](Scene& s) {
                       FindPanel p;
                       p.key = "keep";
                       return runPanel(s, p);
                   },
                   [](const Scene& s) {
                       return "作业日志“" + (s.data / "jobs" / "1-forged.job").string() + "”不属于当前用户";
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A record or a journal line of the user's own is believed only within limits: the old content it names must
// lie in the job's own folder of the data folder and be the user's (or, kept by a link, the file's owner's),
// and undo never gives a file a mode bit it does not have.
TEST(DataFolder, ARecordOrAJournalLineIsBelievedOnlyWithinLimits)
{
    struct Case
    {
        const char* name;
        // Leaves the forged record or journal line in place; returns what the run must say.
        std::function<std::string(Scene&)> forge;
        bool undo; // the run is an undo, else a find
        bool needsOtherUser = false;
    };
    const Case cases[] = {
        {"kept outside the data folder",
         [](Scene& s) {
             const fs::path kept = s.dir.write("kept-1", "elsewhere\n");
             s.dir.write("data/undo/record.json", recordText(s.lastId, s.victim, kept, false, 0644));
             return std::string("不在这项作业自己的文件夹中");
         },
         true},
        {"kept path that climbs out of the job folder",
         [](Scene& s) {
             const fs::path kept = s.jobFolder() / ".." / ".." / ".." / "kept-1";
             s.dir.write("kept-1", "elsewhere\n");
             s.dir.write("data/undo/record.json", recordText(s.lastId, s.victim, kept, false, 0644));
             return std::string("不在这项作业自己的文件夹中");
         },
         true},
        {"kept by a link, another user's and setuid",
         [](Scene& s) {
             const fs::path kept = s.jobFolder() / "kept-99";
             s.dir.write("data/undo/" + s.lastId + "/kept-99", "the other user\n");
             EXPECT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
             EXPECT_EQ(::chmod(kept.c_str(), 04755), 0);
             // A file the job made, so that undo has something to do and reports on the rest.
             const fs::path made = s.dir.write("made.txt", "made\n");
             s.dir.write("data/undo/record.json", recordText(s.lastId, s.victim, kept, true, 04755, made));
             return "保存的原内容不属于当前用户或文件的所有者，或会放宽文件的权限，不予采信";
         },
         true, true},
        {"a journal's old content that is another user's",
         [](Scene& s) {
             const fs::path kept = s.data / "kept" / "20240101-000000-00000000-victim.txt";
             s.dir.write("data/kept/20240101-000000-00000000-victim.txt", "the other user\n");
             EXPECT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
             const fs::path fresh =
                 s.dir.write("data/tmp/.lindquay-0000000000000000.tmp", readFile(s.victim));
             s.dir.write("data/jobs/1-forged.job", journalLine(kept, s.victim, fresh));
             return "作业日志所指的原内容“" + kept.string() + "”不是数据文件夹中属于当前用户的文件";
         },
         false, true},
        {"a journal's old content outside the data folder's kept/",
         [](Scene& s) {
             const fs::path kept = s.dir.write("elsewhere/old.txt", "elsewhere\n");
             const fs::path fresh =
                 s.dir.write("data/tmp/.lindquay-0000000000000000.tmp", readFile(s.victim));
             s.dir.write("data/jobs/1-forged.job", journalLine(kept, s.victim, fresh));
             return "作业日志所指的原内容“" + kept.string() + "”不是数据文件夹中属于当前用户的文件";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && ::geteuid() != 0)
            continue;
        Scene s;
        const Snapshot before = Snapshot::of(s.victim);
        const std::string expected = c.forge(s);
        FindPanel find;
        find.key = "keep";
        const RunEnd end = c.undo ? runUndo(s) : runPanel(s, find);
        EXPECT_NE(end.text.find(expected), std::string::npos) << end.text;
        EXPECT_EQ(Snapshot::of(s.victim), before);
    }
}

// A record of the user's own whose old mode has more bits than the file has now gets its content back but
// never those bits: undo makes no file more open, nor set-user-ID.
TEST(DataFolder, UndoNeverGivesAFileAModeBitItDoesNotHave)
{
    Scene s;
    const fs::path kept = s.jobFolder() / "kept-99";
    s.dir.write("data/undo/" + s.lastId + "/kept-99", "the old content\n");
    ::chmod(kept.c_str(), 0600);
    s.dir.write("data/undo/record.json", recordText(s.lastId, s.victim, kept, false, 06777));
    const RunEnd end = runUndo(s);
    ASSERT_EQ(end.outcome, JobOutcome::Completed) << end.text;
    const Snapshot after = Snapshot::of(s.victim);
    EXPECT_EQ(after.bytes, "the old content\n");
    EXPECT_EQ(after.mode, 0644u);
}

} // namespace
