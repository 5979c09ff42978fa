#include "CliRunner.h"

#include <gtest/gtest.h>

namespace {

struct ThrowCase
{
    const char* thrown; // what the stand-in for runCli throws
    int status;
    std::string err; // the whole of stderr
};

void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.thrown;
}

class CliMain : public ::testing::TestWithParam<ThrowCase>
{
};

// lindquay-cli's main() over a runCli that throws: one line on stderr, status 70, and what was written to
// stdout before still comes out.
TEST_P(CliMain, AnExceptionThatEscapesEndsInOneLineAndStatus70)
{
    const lindquay::test::CliRun r =
        lindquay::test::runProgram(LINDQUAY_CLI_THROWING_PATH, {GetParam().thrown});
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "written before\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliMain,
    ::testing::Values(ThrowCase{"runtime_error", 70, "lindquay-cli: 程序内部错误：行表已损坏\n"},
                      ThrowCase{"bad_alloc", 70, "lindquay-cli: 程序内部错误：std::bad_alloc\n"},
                      ThrowCase{"int", 70, "lindquay-cli: 程序内部错误：未知的异常\n"},
                      ThrowCase{"nothing", 0, "nothing thrown\n"}),
    [](const auto& info) { return std::string(info.param.thrown); });

} // namespace
