/*
 * Checks that seven commands fail with the same message when the list holds a FIFO or a device
 * next to a regular file. A case pairs a kind of special file with a function that builds the
 * panel once the temporary folder exists. The job runs in a child process, which reports through
 * its exit status, and the parent then checks that the folder is unchanged.
 */
#include "TestSupport.h"
#include "textio/FileIdentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

enum class Kind { Fifo, Device };

struct NotAFileCase
{
    const char* name;
    Kind kind;
    std::function<Panel(const TempDir&)> panel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NotAFileCase; failures then show the case name.
void PrintTo(const NotAFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotAFile : public ::testing::TestWithParam<NotAFileCase>
{
};

// A FIFO without a writer once held the open forever (deaf to SIGTERM and SIGINT); a device gave endless
// lines. Each command refuses both before it touches any file, the reading-only ones too.
TEST_P(NotAFile, IsRefusedBeforeAnyFileIsTouched)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string regular = dir.write("a.txt", "b\na\n");
    std::string special = "/dev/zero";
    if (c.kind == Kind::Fifo) {
        special = dir.file("pipe");
        ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
    }
    const Panel panel = c.panel(dir);
    std::string error;
    // The child keeps a blocked open or endless read away from the suite, and the alarm ends it by
    // a signal. The regular file stands first in the list, so the refusal has to come before the
    // list is worked through.
    const int status = test::runInChild([&] {
        ::alarm(20); // a hang fails the test instead of stopping the suite
        JobContext context = test::makeContext(dir, {regular, special});
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        if (result.outcome != JobOutcome::Failed)
            return 1;
        return result.error == "读取文件“" + special + "”失败：" + kNotRegularFile ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: not refused, 2: another message, negative: a signal";
    EXPECT_EQ(readFile(regular), "b\na\n");
    const std::vector<std::string> before =
        c.kind == Kind::Fifo ? std::vector<std::string>{"a.txt", "pipe"} : std::vector<std::string>{"a.txt"};
    EXPECT_EQ(test::userFiles(dir), before) << "nothing written";
}

// One line per piece means that even the two-line a.txt would yield pieces if the split began.
Panel split(const TempDir& dir)
{
    SplitPanel p;
    p.linesPerPiece = "1";
    p.outputDir = dir.file("out") + "/";
    p.firstLineNaming = false;
    return p;
}

Panel merge(const TempDir& dir)
{
    MergePanel p;
    p.outputFile = dir.file("out.txt");
    return p;
}

Panel deleteEmpty(const TempDir&)
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Empty;
    return p;
}

Panel find(const TempDir&)
{
    FindPanel p;
    p.key = "a";
    return p;
}

Panel dedup(const TempDir&)
{
    return DistinctPanel{};
}

Panel sort(const TempDir&)
{
    return SortPanel{};
}

Panel number(const TempDir&)
{
    return HeadTailPanel{};
}

// Names are built from command and kind because GoogleTest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, NotAFile,
    ::testing::Values(
        NotAFileCase{"split_fifo", Kind::Fifo, split}, NotAFileCase{"split_device", Kind::Device, split},
        NotAFileCase{"merge_fifo", Kind::Fifo, merge}, NotAFileCase{"merge_device", Kind::Device, merge},
        NotAFileCase{"delete_fifo", Kind::Fifo, deleteEmpty},
        NotAFileCase{"delete_device", Kind::Device, deleteEmpty}, NotAFileCase{"find_fifo", Kind::Fifo, find},
        NotAFileCase{"find_device", Kind::Device, find}, NotAFileCase{"dedup_fifo", Kind::Fifo, dedup},
        NotAFileCase{"dedup_device", Kind::Device, dedup}, NotAFileCase{"sort_fifo", Kind::Fifo, sort},
        NotAFileCase{"sort_device", Kind::Device, sort}, NotAFileCase{"headtail_fifo", Kind::Fifo, number},
        NotAFileCase{"headtail_device", Kind::Device, number}),
    [](const auto& info) { return info.param.name; });

} // namespace
