#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

FindPanel findPanel(std::string key, std::string count = "1", bool ignoreCase = false)
{
    FindPanel p;
    p.key = std::move(key);
    p.minCount = std::move(count);
    p.ignoreCase = ignoreCase;
    return p;
}

// The result box's text after the calls the branch made.
std::string resultBox(const RecordingUi& ui)
{
    std::string box;
    const std::string set = "set:SearchResult=";
    const std::string append = "append:SearchResult=";
    for (const auto& call : ui.calls) {
        if (call.rfind(set, 0) == 0)
            box = call.substr(set.size());
        else if (call.rfind(append, 0) == 0)
            box += call.substr(append.size());
    }
    return box;
}

class FindLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        a = dir.write("a.txt", "red apple\r\ngreen pear\r\napple apple\r\n");
        b = dir.write("b.txt", "no fruit here\n");
    }

    std::string run(const FindPanel& panel, std::vector<std::string> files,
                    JobOutcome expected = JobOutcome::Completed)
    {
        JobContext context = test::makeContext(dir, std::move(files));
        context.encoding = encoding;
        ui.calls.clear();
        EXPECT_EQ(runJob(panel, context, ui).outcome, expected);
        return resultBox(ui);
    }

    TempDir dir;
    std::string a, b;
    std::string encoding = "UTF-8";
    RecordingUi ui;
};

TEST_F(FindLines, WorkedExample)
{
    const std::string first = "文件：" + a + " 第1行找到：red apple\r\n";
    const std::string third = "文件：" + a + " 第3行找到：apple apple\r\n";
    EXPECT_EQ(run(findPanel("apple"), {a, b}), first + third);
    EXPECT_EQ(ui.calls.front(), "busy:1");
    EXPECT_EQ(ui.calls[1], "set:SearchResult=");
    EXPECT_EQ(run(findPanel("apple", "2"), {a, b}), third);
    EXPECT_EQ(run(findPanel("APPLE"), {a, b}), "");
    EXPECT_EQ(run(findPanel("APPLE", "1", true), {a, b}), first + third);
}

TEST_F(FindLines, EntriesFollowListOrderAndRepeatForRepeatedFiles)
{
    const std::string c = dir.write("c.txt", "pear\n");
    EXPECT_EQ(run(findPanel("pear"), {c, a, c}), "文件：" + c + " 第1行找到：pear\r\n" + "文件：" + a +
                                                     " 第2行找到：green pear\r\n" + "文件：" + c +
                                                     " 第1行找到：pear\r\n");
}

TEST_F(FindLines, KeyOfOneSpaceFindsLinesWithASpace)
{
    const std::string c = dir.write("c.txt", "ab\na b\n\n");
    EXPECT_EQ(run(findPanel(" "), {c}), "文件：" + c + " 第2行找到：a b\r\n");
}

TEST_F(FindLines, OverlappingOccurrencesCount)
{
    const std::string c = dir.write("c.txt", "ababa\nabab\n");
    EXPECT_EQ(run(findPanel("aba", "2"), {c}), "文件：" + c + " 第1行找到：ababa\r\n");
}

TEST_F(FindLines, LargeLineNumbersHaveNoGrouping)
{
    std::string content;
    for (int i = 1; i <= 12345; ++i)
        content += i == 12345 ? "needle\n" : "hay\n";
    const std::string c = dir.write("c.txt", content);
    EXPECT_EQ(run(findPanel("needle"), {c}), "文件：" + c + " 第12345行找到：needle\r\n");
}

TEST_F(FindLines, LinesAreShownAsUtf8FromTheFilesEncoding)
{
    encoding = "gb18030";
    // 中文 in GB18030, then a letter that is only the second byte of 乁 (81 41).
    const std::string c = dir.write("c.txt", "\xd6\xd0\xce\xc4 A\r\n\x81\x41\r\n");
    EXPECT_EQ(run(findPanel("a", "1", true), {c}), "文件：" + c + " 第1行找到：中文 A\r\n");
}

TEST_F(FindLines, ListedFilesAreNotTouched)
{
    struct stat before
    {
    };
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    run(findPanel("apple"), {a});
    struct stat after
    {
    };
    ASSERT_EQ(::stat(a.c_str(), &after), 0);
    EXPECT_EQ(readFile(a), "red apple\r\ngreen pear\r\napple apple\r\n");
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
}

struct FindCheckCase
{
    const char* name;
    FindPanel panel;
    JobOutcome outcome;
    std::vector<std::string> calls;
};

void PrintTo(const FindCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindCheckCases : public ::testing::TestWithParam<FindCheckCase>
{
};

TEST_P(FindCheckCases, EndBeforeTheResultBoxIsCleared)
{
    TempDir dir;
    const auto& c = GetParam();
    JobContext context = test::makeContext(dir, {dir.write("a.txt", "apple\n")});
    RecordingUi ui;
    EXPECT_EQ(runJob(c.panel, context, ui).outcome, c.outcome);
    EXPECT_EQ(ui.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    FindLines, FindCheckCases,
    ::testing::Values(FindCheckCase{"empty_key",
                                    findPanel(""),
                                    JobOutcome::Refused,
                                    {"message:请输入要查询的内容！", "focus:SearchKey", "busy:0"}},
                      FindCheckCase{"key_checked_before_count",
                                    findPanel("", "0"),
                                    JobOutcome::Refused,
                                    {"message:请输入要查询的内容！", "focus:SearchKey", "busy:0"}},
                      // No line can hold a line break; checked before the count.
                      FindCheckCase{"key_with_a_line_break",
                                    findPanel("apple\r\npie", "0"),
                                    JobOutcome::Refused,
                                    {"message:“查找关键字”中含有换行符，而一行之中不会有换行符，请重新输入！",
                                     "focus:SearchKey", "busy:0"}},
                      // Every line holds the key at least 0 times: refused as in Delete lines.
                      FindCheckCase{"count_zero",
                                    findPanel("apple", "0"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}},
                      FindCheckCase{"negative_count",
                                    findPanel("apple", "-1"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}},
                      FindCheckCase{"count_not_a_number",
                                    findPanel("apple", "1x"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}},
                      FindCheckCase{"count_beyond_32_bits",
                                    findPanel("apple", "2147483648"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}}),
    [](const auto& info) { return info.param.name; });

// As in Delete lines, a blank count box is given 1, which the box then shows.
TEST_F(FindLines, BlankCountBoxIsFilledWithOne)
{
    EXPECT_EQ(run(findPanel("apple", " "), {a}),
              "文件：" + a + " 第1行找到：red apple\r\n文件：" + a + " 第3行找到：apple apple\r\n");
    EXPECT_EQ(ui.calls.front(), "set:SearchCount=1");
}

} // namespace
