/*
 * Runs rewriting jobs on real files and checks what survives besides the text: first mode, owner,
 * ACL and extended attributes, then the other names of a hard-linked file. An access test prepares
 * its files, runs the job in a child process that may first become an ordinary user, and examines
 * the files again from the parent. Where a whole Access value is compared, it must be taken after
 * the set-up and before the job, as it is the reference for the result. The hard-link tests run
 * the job in their own process and compare bytes, inodes and report notes.
 */
#include "AttributeDisk.h"
#include "TestSupport.h"

#include "commands/Undo.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

using namespace lindquay;
using lindquay::test::AttributeDisk;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::runCommand;
using lindquay::test::shellWord;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// Serves as user id and as group id alike in the chown, setresgid and setresuid calls below.
constexpr uid_t kNobody = 65534;

// Who may do what with a file, as the tools show it.
struct Access
{
    std::uint32_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string acl;
    std::string attributes;

    // A failed stat is recorded as a test failure but does not stop the function, so the caller
    // still gets a value to compare and print.
    static Access of(const fs::path& path)
    {
        // The empty braces zero the structure, so that after a failed stat the fields read below
        // are 0 and not indeterminate.
        struct stat st
        {
        };
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100640
        // becomes 0640, and 0106750 becomes 06750.
        return {static_cast<std::uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid, test::aclOf(path),
                test::attributesOf(path)};
    }
    // Compares all five fields, so one EXPECT_EQ on two Access values covers mode, owner, group,
    // ACL and attributes.
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& a)
{
    // std::oct stays in force on the stream, so std::dec has to follow the mode or the ids would
    // be printed in octal too.
    return os << "{mode " << std::oct << a.mode << std::dec << ", owner " << a.uid << ":" << a.gid
              << ", acl\n"
              << a.acl << "attributes\n"
              << a.attributes << "}";
}

void shell(const std::string& command)
{
    // ASSERT_TRUE returns from shell alone: the test is marked failed, but the caller goes on with
    // its next statement. It also needs a function returning void, which is why no status is
    // handed back.
    ASSERT_TRUE(runCommand(command + " 2>&1").ok) << command;
}

// The two kinds of access a rewrite used to lose.
enum class Kind {
    // An ACL naming another user, whose mask (rw-) gives more than the group's own entry (r--): the mode's
    // group bits show the mask, so giving the new file that mode alone lets the group write.
    MaskedAcl,
    // Set-user-ID and set-group-ID with the group's execute bit: a write by anyone but root clears both.
    SetId,
};

// Gives the file at path its owner nobody, the access of kind and attributes (trusted.* too when asRoot).
void giveAccess(const fs::path& path, Kind kind, bool asRoot)
{
    // Quoted once here because the path goes into several command lines below.
    const std::string p = shellWord(path.string());
    // The owner is set before the mode, because on Linux a chown clears the set-ID bits of an
    // executable file, even when root calls it. In the other order the 06750 below would be lost.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    if (kind == Kind::MaskedAcl) {
        // The setfacl call then changes what stat shows: the group bits now stand for the mask, so
        // 0640 turns into 0660 although the group's own entry remains r--.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        shell("setfacl -m u:4242:rw-,g::r--,m::rw- " + p);
    } else {
        // This is 04000 and 02000, the two set-ID bits, on top of 0750. The group's execute bit
        // (010) matters: without it a write need not clear the set-group-ID bit.
        ASSERT_EQ(::chmod(path.c_str(), 06750), 0);
    }
    // The value holds a space and non-ASCII text, so it has to be quoted for the shell and must
    // come through the rewrite byte for byte. Its last letter differs between the two kinds.
    shell("setfattr -n user.origin -v " +
          shellWord(std::string("来源 ") + (kind == Kind::SetId ? "s" : "a")) + " " + p);
    // Without -v the attribute exists with an empty value, which is not the same as having no such
    // attribute.
    shell("setfattr -n user.empty " + p);
    // Linux shows trusted.* attributes to privileged processes alone, so a job run by an ordinary
    // user could not copy one; that case goes without it.
    if (asRoot)
        shell("setfattr -n trusted.mark -v 7 " + p);
}

struct Job
{
    Panel panel;
    // The input of the job. For split and merge these are not the replaced files, which is why
    // targets is kept apart.
    std::vector<std::string> files;
    // The files the job replaces, each with the access it is given first.
    std::vector<std::pair<fs::path, Kind>> targets;
};

struct CommandCase
{
    // Becomes part of the generated test name, so it has to consist of characters GoogleTest
    // accepts there and be unique in the table.
    const char* name;
    // A function and not a ready Job, because the files have to be written into a work folder that
    // exists only while the test runs.
    std::function<Job(const fs::path& work)> make;
};

std::string write(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes have left its
    // buffer before the path is returned. Binary mode writes them unchanged, and a file already
    // there is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Two listed files, rewritten in place: one of each kind.
Job rewriteBoth(Panel panel, const fs::path& work, const std::string& bytes)
{
    const std::string a = write(work / "acl.txt", bytes);
    const std::string s = write(work / "setid.txt", bytes);
    // The same two paths are input and target. The bytes must be such that the command changes
    // them, since the test demands different content afterwards.
    return {std::move(panel), {a, s}, {{a, Kind::MaskedAcl}, {s, Kind::SetId}}};
}

// Each entry writes its own input and picks settings under which the targets end up with new
// bytes: Delete turns "a\nx\nb\n" into "a\nb\n", and Dedup turns "a\na\nb\n" into the same.
const CommandCase kCommands[] = {
    {"Delete",
     [](const fs::path& work) {
         DeletePanel p;
         p.mode = DeletePanel::Mode::Key;
         p.key = "x";
         return rewriteBoth(p, work, "a\nx\nb\n");
     }},
    {"Sort", [](const fs::path& work) { return rewriteBoth(SortPanel{}, work, "b\na\n"); }},
    {"Dedup", [](const fs::path& work) { return rewriteBoth(DistinctPanel{}, work, "a\na\nb\n"); }},
    {"HeadTail",
     [](const fs::path& work) {
         HeadTailPanel p;
         p.lineNumbers = false;
         p.headText = "> ";
         return rewriteBoth(p, work, "a\nb\n");
     }},
    // Pieces of an earlier run are replaced by this run's.
    {"SplitPieces",
     [](const fs::path& work) {
         // Two lines at one line per piece give two pieces, src-1.txt and src-2.txt. The old files
         // must bear exactly these names, or the job would write beside them and they would keep
         // "old piece".
         const std::string source = write(work / "src.txt", "one\ntwo\n");
         fs::create_directory(work / "out");
         const std::string first = write(work / "out" / "src-1.txt", "old piece\n");
         const std::string second = write(work / "out" / "src-2.txt", "old piece\n");
         SplitPanel p;
         p.linesPerPiece = "1";
         p.outputDir = work / "out";
         p.firstLineNaming = false;
         return Job{p, {source}, {{first, Kind::MaskedAcl}, {second, Kind::SetId}}};
     }},
    {"MergeOutputWithAcl",
     [](const fs::path& work) {
         // Only the merged file is a target; in.txt is just read. The "0" asks for no blank lines
         // between files, and "old\n" has to differ from the input "new\n" for the rewrite to be
         // visible.
         const std::string in = write(work / "in.txt", "new\n");
         const std::string out = write(work / "merged.txt", "old\n");
         return Job{MergePanel{out, "0"}, {in}, {{out, Kind::MaskedAcl}}};
     }},
    {"MergeOutputWithSetId",
     [](const fs::path& work) {
         const std::string in = write(work / "in.txt", "new\n");
         const std::string out = write(work / "merged.txt", "old\n");
         return Job{MergePanel{out, "0"}, {in}, {{out, Kind::SetId}}};
     }},
};

struct AccessCase
{
    CommandCase command;
    bool asRoot;
};

void PrintTo(const AccessCase& c, std::ostream* os)
{
    *os << c.command.name << (c.asRoot ? " by root" : " by the files' owner");
}

class AccessKept : public ::testing::TestWithParam<AccessCase>
{
};

// Every rewriting command, run by root and by the files' own (ordinary) user, on a file system that keeps
// ACLs and extended attributes: the replaced files keep their mode with the set-ID bits, owner, ACL (the
// group still may not write) and attributes.
TEST_P(AccessKept, EveryRewriteKeepsModeAclAndAttributes)
{
    // Lives to the end of the test body, as all paths below lie on it and are read again after the
    // job.
    const AttributeDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << "no file system with ACLs and extended attributes: " << disk.whyNot();
    const bool asRoot = GetParam().asRoot;
    const fs::path work = disk.path() / "work";
    fs::create_directory(work);
    // The job run as kNobody has to create files in this folder, so the folder must belong to that
    // user and not to root.
    ASSERT_EQ(::chown(work.c_str(), kNobody, kNobody), 0);
    Job job = GetParam().command.make(work);
    for (const auto& [path, kind] : job.targets)
        giveAccess(path, kind, asRoot);
    for (const std::string& file : job.files)
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    // Both lists run parallel to job.targets: index i means the same file in all three.
    std::vector<Access> before;
    std::vector<std::string> oldBytes;
    for (const auto& target : job.targets) {
        before.push_back(Access::of(target.first));
        oldBytes.push_back(readFile(target.first));
    }
    for (std::size_t i = 0; i < job.targets.size(); ++i) {
        if (job.targets[i].second == Kind::MaskedAcl) {
            // Checks the starting point: if the group's own entry did not read r-- here, an equal
            // ACL afterwards would not show that the group still may not write.
            ASSERT_NE(before[i].acl.find("group::r--"), std::string::npos) << before[i];
        }
    }

    // Condenses the outcome into a number, because the parent gets nothing else back from the
    // child; the details go to standard error. The report is looked at only once the job has
    // completed.
    const auto runTheJob = [&] {
        JobContext context;
        context.files = job.files;
        // Lies under work, so that a job run as kNobody is able to create it.
        context.dataDir = work / "data";
        RecordingUi ui;
        const JobResult result = runJob(job.panel, context, ui);
        if (result.outcome != JobOutcome::Completed) {
            std::cerr << result.error << "\n";
            return 1;
        }
        for (const auto& note : result.report->notes)
            std::cerr << "note: " << note << "\n";
        // Any note counts as a failure here, since on this disk nothing should have to be given
        // up.
        return result.report->notes.empty() ? 0 : 2;
    };
    const int status = asRoot ? test::runInChild(runTheJob) : test::runInChild([&] {
        // The order is essential: setgroups and setresgid need privileges that are gone once
        // setresuid has succeeded. Setting the real, effective and saved ids leaves no way back to
        // root, and doing it in the child leaves the test process itself as it was.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            return 3;
        return runTheJob();
    });
    ASSERT_EQ(status, 0) << "1: the job failed, 2: its report names access not kept, 3: no other user";

    for (std::size_t i = 0; i < job.targets.size(); ++i) {
        const fs::path& target = job.targets[i].first;
        // An untouched file would pass the access comparison without effort, so the content has to
        // have changed first.
        EXPECT_NE(readFile(target), oldBytes[i]) << target << " was not rewritten";
        EXPECT_EQ(Access::of(target), before[i]) << target;
    }
}

std::vector<AccessCase> accessCases()
{
    std::vector<AccessCase> cases;
    for (const CommandCase& command : kCommands) {
        // Every command is paired with both users, so the seven entries of kCommands give 14
        // cases.
        cases.push_back({command, true});
        cases.push_back({command, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, AccessKept, ::testing::ValuesIn(accessCases()),
                         [](const ::testing::TestParamInfo<AccessCase>& info) {
                             // Gives names such as SortByRoot and SortByItsOwner, which differ
                             // even though both come from one command.
                             return std::string(info.param.command.name) +
                                    (info.param.asRoot ? "ByRoot" : "ByItsOwner");
                         });

// What the file system or the user's rights do not let the new file take is named in the report: an
// ordinary user may read a security.* attribute but not set one.
TEST(AccessKept, AnAttributeTheUserMayNotSetIsNamedInTheReport)
{
    const AttributeDisk disk;
    if (!disk.ready())
        GTEST_SKIP() << "no file system with ACLs and extended attributes: " << disk.whyNot();
    const fs::path work = disk.path() / "work";
    fs::create_directory(work);
    ASSERT_EQ(::chown(work.c_str(), kNobody, kNobody), 0);
    const std::string file = write(work / "a.txt", "b\na\n");
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    // Set by the parent before the child gives up its rights, since the job's user could not do
    // it.
    shell("setfattr -n security.lindquay-test -v 1 " + shellWord(file));
    const int status = test::runInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            return 3;
        JobContext context;
        context.files = {file};
        context.dataDir = work / "data";
        RecordingUi ui;
        const JobResult result = runJob(SortPanel{}, context, ui);
        if (result.outcome != JobOutcome::Completed)
            return 1;
        for (const auto& note : result.report->notes) {
            // All three pieces have to stand in one and the same note: the file, the attribute,
            // and the words saying that it could not be kept.
            if (note.find(file) != std::string::npos &&
                note.find("security.lindquay-test") != std::string::npos &&
                note.find("未能保留") != std::string::npos)
                return 0;
        }
        return 2;
    });
    ASSERT_EQ(status, 0) << "1: the job failed, 2: no note names the attribute, 3: no other user";
    // An attribute that cannot be carried over does not stop the rewrite: the lines are sorted all
    // the same.
    EXPECT_EQ(readFile(file), "a\nb\n");
}

// A file written in place (its folder takes no new file, or it keeps its hard links) by its own ordinary
// user: the write clears the set-ID bits, which the rewrite gives back.
TEST(AccessKept, AWriteInPlaceByTheFilesOwnerKeepsItsSetIdBits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's job needs root to start it";
    // The two turns reach the write in place by different routes: first a folder that refuses new
    // files, then keepLinks with a second name for the file.
    for (const bool byLinks : {false, true}) {
        SCOPED_TRACE(byLinks ? "keeping hard links" : "a folder that takes no new file");
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path folder = dir.path() / "files";
        fs::create_directory(folder);
        const std::string file = write(folder / "a.txt", "b\na\n");
        if (byLinks)
            fs::create_hard_link(file, folder / "same.txt");
        // Kept outside the folder that is about to refuse new files, because the job must still be
        // able to create its data folder.
        const fs::path data = dir.path() / "data-parent";
        fs::create_directory(data);
        for (const fs::path& p : {folder, fs::path(file), data})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        // Comes after the chown loop, which would clear these bits again.
        ASSERT_EQ(::chmod(file.c_str(), 06750), 0);
        // Filled in one of the two turns only. Being declared after dir, it is destroyed before
        // dir is.
        std::optional<test::NoNewFiles> frozen;
        if (!byLinks) {
            frozen.emplace(folder);
            if (!frozen->active())
                GTEST_SKIP() << "the file system cannot keep a folder from taking new files";
        }
        const int status = test::runInChild([&] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                return 3;
            JobContext context;
            context.files = {file};
            context.dataDir = data / "data";
            context.keepLinks = byLinks;
            RecordingUi ui;
            const JobResult result = runJob(SortPanel{}, context, ui);
            if (result.outcome != JobOutcome::Completed)
                std::cerr << result.error << "\n";
            return result.outcome == JobOutcome::Completed ? 0 : 1;
        });
        ASSERT_EQ(status, 0) << "1: the job failed, 3: no other user";
        EXPECT_EQ(readFile(file), "a\nb\n");
        // Here the mode alone is compared: 06750 with both set-ID bits, although the writing user
        // is not root.
        EXPECT_EQ(Access::of(file).mode, 06750u);
    }
}

// ---- hard links ----

struct LinkCase
{
    const char* name;
    Panel panel;
    std::string bytes;
    // The exact bytes expected after the job; they must differ from bytes, or the tests could not
    // tell the old content from the new.
    std::string rewritten;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class HardLinks : public ::testing::TestWithParam<LinkCase>
{
};

struct LinkedFile
{
    std::string path;
    std::string other; // a second name of the same file, in another folder
};

// Both names lie below one temporary folder, since a hard link cannot cross file systems. The
// second folder has to be created first, because create_hard_link does not make it.
LinkedFile linkedFile(const TempDir& dir, const std::string& bytes)
{
    LinkedFile f{dir.write("list/file.txt", bytes), dir.file("elsewhere/same.txt")};
    fs::create_directories(fs::path(f.other).parent_path());
    fs::create_hard_link(f.path, f.other);
    return f;
}

// Comparing inode numbers is enough here because the same path is looked at before and after. A
// failed stat is reported and yields 0.
ino_t inodeOf(const std::string& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

// Path and the word for hard link must occur in the same note, so a note about something else in
// that file does not count.
bool notesName(const JobReport& report, const std::string& path)
{
    for (const auto& note : report.notes) {
        if (note.find(path) != std::string::npos && note.find("硬链接") != std::string::npos)
            return true;
    }
    return false;
}

// By default a file with another name is replaced as sed -i replaces it: the other name keeps the old
// content, and the report says so.
TEST_P(HardLinks, WithoutKeepLinksTheOtherNamesKeepTheOldContentAndTheReportSaysSo)
{
    const TempDir dir;
    const LinkedFile f = linkedFile(dir, GetParam().bytes);
    JobContext context = test::makeContext(dir, {f.path});
    // Fixes the line ending, as the expected bytes are written with "\n".
    context.lineEnding = LineEnding::Lf;
    RecordingUi ui;
    const JobResult result = runJob(GetParam().panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(f.path), GetParam().rewritten);
    // The new content sits under f.path alone; the second name still leads to the old file.
    EXPECT_EQ(readFile(f.other), GetParam().bytes);
    EXPECT_TRUE(notesName(*result.report, f.path)) << ::testing::PrintToString(result.report->notes);
}

// With keepLinks the file is written in place: its inode stays, every name sees the new content, and undo
// puts the old content back for every name.
TEST_P(HardLinks, KeepLinksWritesInPlaceForAllNamesAndUndoRestoresThemAll)
{
    const TempDir dir;
    const LinkedFile f = linkedFile(dir, GetParam().bytes);
    // Set-ID bits without any execute bit. The mode belongs to the file and not to a name, so it
    // holds for both links.
    ASSERT_EQ(::chmod(f.path.c_str(), 06640), 0);
    const ino_t inode = inodeOf(f.path);
    JobContext context = test::makeContext(dir, {f.path});
    context.lineEnding = LineEnding::Lf;
    context.keepLinks = true;
    // The undo below is given this folder and nothing else: no file list and no panel.
    const fs::path dataDir = context.dataDir;
    RecordingUi ui;
    const JobResult result = runJob(GetParam().panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(inodeOf(f.path), inode);
    EXPECT_EQ(readFile(f.path), GetParam().rewritten);
    EXPECT_EQ(readFile(f.other), GetParam().rewritten);
    EXPECT_FALSE(notesName(*result.report, f.path));
    EXPECT_EQ(fs::status(f.path).permissions() & fs::perms::mask, static_cast<fs::perms>(06640));
    // Writing in place must not leave working files behind either.
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});

    JobContext undoContext;
    undoContext.dataDir = dataDir;
    const JobResult undone = undoLastJob(undoContext);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error;
    // Undo has to write in place as well: putting a new file at f.path would change the inode and
    // leave f.other with the rewritten text.
    EXPECT_EQ(inodeOf(f.path), inode);
    EXPECT_EQ(readFile(f.path), GetParam().bytes);
    EXPECT_EQ(readFile(f.other), GetParam().bytes);
}

ReplacePanel replaceX()
{
    ReplacePanel p;
    p.key = "x";
    p.replacement = "y";
    return p;
}

ConvertPanel toUtf16le()
{
    ConvertPanel p;
    p.target = ConvertPanel::Target::Utf16Le;
    return p;
}

DeletePanel deleteX()
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Key;
    p.key = "x";
    return p;
}

HeadTailPanel headArrow()
{
    // With line numbers off, only the text is put in front: "a\nb\n" becomes "> a\n> b\n".
    HeadTailPanel p;
    p.lineNumbers = false;
    p.headText = "> ";
    return p;
}

// The UTF-16 result is 10 bytes: two for the byte order mark and two for each of the four
// characters. The length is given because the string would otherwise end at the first zero byte.
// The literal is split after \xFE because the following a would be read as another hex digit of
// the escape.
INSTANTIATE_TEST_SUITE_P(Commands, HardLinks,
                         ::testing::Values(LinkCase{"Delete", deleteX(), "a\nx\nb\n", "a\nb\n"},
                                           LinkCase{"Sort", SortPanel{}, "b\na\n", "a\nb\n"},
                                           LinkCase{"Dedup", DistinctPanel{}, "a\na\nb\n", "a\nb\n"},
                                           LinkCase{"HeadTail", headArrow(), "a\nb\n", "> a\n> b\n"},
                                           LinkCase{"Replace", replaceX(), "a\nx\nb\n", "a\ny\nb\n"},
                                           LinkCase{"Convert", toUtf16le(), "a\nb\n",
                                                    std::string("\xFF\xFE"
                                                                "a\0\n\0b\0\n\0",
                                                                10)}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

} // namespace
