// The progress line on a terminal: one form for every command, the step, its percentage, the rate and the
// time left.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <regex>

using lindquay::test::CliRun;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace {

// Every drawing of the line, as the terminal gets it between carriage returns.
std::vector<std::string> drawings(const std::string& err)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = err.find("\r\033[K", at)) != std::string::npos) {
        at += 4;
        const std::size_t end = std::min(err.find('\r', at), err.find('\n', at));
        lines.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return lines;
}

TEST(CliProgress, EveryCommandDrawsOneFormWithStepPercentageRateAndTimeLeft)
{
    TempDir dir;
    std::string content;
    for (int i = 600000; i > 0; --i)
        content += std::to_string(i % 1000) + " line of text " + std::to_string(i) + "\n";
    const std::regex form(R"(\[\d+/\d+\] .+ (处理|读取|排序|写回)( \d{1,3}%)?)"
                          R"(( \d+(\.\d)? (B|kB|MB|GB)/s( 剩余 \d+:\d\d(:\d\d)?)?)?)");
    const std::vector<std::vector<std::string>> commands = {
        {"sort"}, {"dedup"}, {"delete", "--key", "7"}, {"find", "--key", "99"}, {"headtail", "--head", ">"}};
    lindquay::cli::CliEnvironment terminal;
    terminal.stderrIsTerminal = true;
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const std::string file = dir.write("f.txt", content);
        std::vector<std::string> args = command;
        args.push_back(file);
        const CliRun r = runCliIn(dir, args, terminal);
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
        const auto lines = drawings(r.err);
        ASSERT_FALSE(lines.empty());
        bool percentage = false;
        for (const std::string& line : lines) {
            if (line.rfind("[", 0) != 0)
                continue; // what was written once the line was cleared
            EXPECT_TRUE(std::regex_match(line, form)) << line;
            percentage = percentage || line.find('%') != std::string::npos;
        }
        EXPECT_TRUE(percentage);
        // The line is cleared before the summary.
        EXPECT_NE(r.err.find("\r\033[K处理完成！"), std::string::npos);
    }
}

// Sort and Remove duplicates say how far the writing back has got.
TEST(CliProgress, LineTableJobsShowThePercentageWhileWritingBack)
{
    TempDir dir;
    std::string content;
    for (int i = 400000; i > 0; --i)
        content += std::to_string(i) + "\n";
    lindquay::cli::CliEnvironment terminal;
    terminal.stderrIsTerminal = true;
    for (const char* command : {"sort", "dedup"}) {
        SCOPED_TRACE(command);
        const CliRun r = runCliIn(dir, {command, dir.write("f.txt", content)}, terminal);
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
        const std::regex writing(R"(.* 写回 \d{1,3}%.*)");
        bool seen = false;
        for (const std::string& line : drawings(r.err))
            seen = seen || std::regex_match(line, writing);
        EXPECT_TRUE(seen) << r.err.substr(0, 2000);
    }
}

} // namespace
