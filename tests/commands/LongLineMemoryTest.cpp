/*
 * Checks how much resident memory a job adds when its input file is one huge line. Each parameter
 * pairs a test name with a function that builds the panel. The test writes the file, then runs the
 * job in a child process, which reads its own figures from /proc and reports the verdict through
 * its exit status.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

using namespace lindquay;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

constexpr std::size_t kLine = 50u << 20;

// A figure of /proc/self/status, in bytes.
std::size_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon keeps a field from matching a longer name that starts the same way; stoull
        // skips the leading blanks and stops before "kB".
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024; // "VmHWM:   123456 kB"
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

struct MemoryCase
{
    // Also the test name's suffix, so only letters, digits and underscores fit.
    const char* name;
    std::function<Panel(const TempDir&)> panel;
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneLongLine : public ::testing::TestWithParam<MemoryCase>
{
};

// A file of one 50 MB line: a job needs at most about three times the line above what it needed before.
TEST_P(OneLongLine, CostsAtMostAboutThreeTimesTheLineInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory on purpose";
#endif
    TempDir dir;
    {
        // The enclosing scope closes the stream, so the file is complete before the child opens
        // it.
        std::ofstream out(dir.file("long.txt"), std::ios::binary);
        const std::string block(1 << 20, 'x');
        // 50 blocks of 1 MiB; kLine must stay a multiple of the block size.
        for (std::size_t i = 0; i < kLine / block.size(); ++i)
            out << block;
        out << "\nshort\n";
    }
    const Panel panel = GetParam().panel(dir);
    const int status = test::runInChild([&] {
        JobContext context = test::makeContext(dir, {dir.file("long.txt")});
        RecordingUi ui;
        // From here on the high-water mark counts only what the job adds.
        std::ofstream("/proc/self/clear_refs") << "5";
        // The temporary stream above is flushed and closed when its statement ends, so the peak is
        // already reset here.
        const std::size_t before = statusBytes("VmRSS");
        if (runJob(panel, context, ui).outcome != JobOutcome::Completed)
            return 1;
        const std::size_t peak = statusBytes("VmHWM");
        // Growth of 160 MiB exceeds the 150 MiB limit and gives 2 + 160 / 50 = 5, the lowest
        // status for excess memory.
        return peak - before <= 3 * kLine ? 0 : 2 + static_cast<int>((peak - before) / kLine);
    });
    EXPECT_EQ(status, 0) << "1: the job failed; 2 + n: it needed more than n times the line";
}

Panel splitByFirstLine(const TempDir& dir)
{
    SplitPanel panel;
    panel.linesPerPiece = "1";
    panel.outputDir = dir.file("out") + "/";
    panel.nameLength = "100";
    return panel;
}

Panel sortLines(const TempDir&)
{
    return SortPanel{};
}

Panel dedupLines(const TempDir&)
{
    return DistinctPanel{};
}

INSTANTIATE_TEST_SUITE_P(Commands, OneLongLine,
                         ::testing::Values(MemoryCase{"sort", sortLines}, MemoryCase{"dedup", dedupLines},
                                           MemoryCase{"split_by_first_line", splitByFirstLine}),
                         [](const auto& info) { return info.param.name; });

} // namespace
