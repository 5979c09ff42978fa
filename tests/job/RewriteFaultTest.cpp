/*
 * Checks that a rewriting job which runs out of room leaves the user's file untouched. Each case
 * pairs a name with a panel; the test runs that panel's job in a child process under a small
 * file-size limit. The child passes the outcome back as its exit status, and the parent then
 * compares the file and the folder with what they were before.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// Runs the job in a child process whose files cannot grow past limit bytes (with SIGXFSZ ignored, a write
// past it fails with EFBIG even for root); returns the job's outcome.
JobOutcome runWithFileSizeLimit(const Panel& panel, JobContext& context, rlim_t limit)
{
    const int status = test::runInChild([&] {
        test::limitFileSize(limit);
        RecordingUi ui;
        return static_cast<int>(runJob(panel, context, ui).outcome);
    });
    // A negative status carries no outcome. It becomes Completed, which the test's expected Failed
    // rejects, so a child that broke down cannot pass for a job that failed properly.
    return status >= 0 ? static_cast<JobOutcome>(status) : JobOutcome::Completed;
}

struct FaultCase
{
    const char* name;
    Panel panel;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class RewriteFaultCases : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(RewriteFaultCases, FileStaysWholeWhenTheRewriteFails)
{
    TempDir dir;
    std::string content;
    // Makes 268,890 bytes, far more than the 16,384 the child may write, with trailing blanks and
    // empty lines for the delete modes to work on.
    for (int i = 0; i < 20000; ++i)
        content += "line " + std::to_string(i) + " \t\n\n";
    const std::string path = dir.write("f.txt", content);
    JobContext context = test::makeContext(dir, {path});
    EXPECT_EQ(runWithFileSizeLimit(GetParam().panel, context, 16 * 1024), JobOutcome::Failed);
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"f.txt"}));
}

// Fills in the fields for all modes at once, so the delete cases differ in mode alone.
Panel deletePanel(DeletePanel::Mode mode)
{
    DeletePanel p;
    p.mode = mode;
    p.firstLine = "5";
    p.lastLine = "6";
    p.key = "none";
    p.tabInSet = true;
    return p;
}

Panel headTailPanel(bool numbers)
{
    HeadTailPanel p;
    p.lineNumbers = numbers;
    p.headText = "[";
    p.tailText = "]";
    return p;
}

INSTANTIATE_TEST_SUITE_P(Rewrite, RewriteFaultCases,
                         ::testing::Values(FaultCase{"delete_range", deletePanel(DeletePanel::Mode::Range)},
                                           FaultCase{"delete_key", deletePanel(DeletePanel::Mode::Key)},
                                           FaultCase{"delete_empty", deletePanel(DeletePanel::Mode::Empty)},
                                           FaultCase{"delete_char_set",
                                                     deletePanel(DeletePanel::Mode::CharSet)},
                                           FaultCase{"head_and_tail", headTailPanel(false)},
                                           FaultCase{"numbering", headTailPanel(true)}),
                         [](const auto& info) { return info.param.name; });

} // namespace
