#include "CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using lindquay::test::completedWith;
using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace {

class CliLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Entries are written in the terminal's encoding; make it UTF-8 whatever the machine's locale is.
        ::setenv("LC_ALL", "C.UTF-8", 1);
    }

    int run(std::vector<std::string> args)
    {
        // These cases are about the lines; they are written with CR LF whatever the file had.
        args.insert(args.begin(), {"--line-ending", "crlf"});
        lindquay::test::CliRun r = lindquay::test::runCliIn(dir, std::move(args));
        out = std::move(r.out);
        err = std::move(r.err);
        return r.status;
    }

    TempDir dir;
    std::string out, err;
};

TEST_F(CliLines, DeleteRangeCompletes)
{
    const std::string f = dir.write("f.txt", "1\n2\n3\n4\n");
    EXPECT_EQ(run({"delete", "--from", "2", "--to", "3", f}), 0);
    EXPECT_EQ(readFile(f), "1\r\n4\r\n");
    // Off a terminal, each file's form has a line of its own first.
    const std::string forms = f + ": UTF-8, LF\n";
    EXPECT_EQ(err.substr(0, forms.size()), forms);
    EXPECT_TRUE(completedWith(err.substr(forms.size()),
                              "特定行删除：处理 1 个文件，读取 4 行，写入 2 行，删除 2 行，用时 "));
    EXPECT_EQ(out, "");
}

TEST_F(CliLines, DeleteFromAloneRemovesOneLineQuietly)
{
    const std::string f = dir.write("f.txt", "1\n2\n3\n");
    EXPECT_EQ(run({"-q", "--line-ending", "lf", "delete", "--from", "2", f}), 0);
    EXPECT_EQ(readFile(f), "1\n3\n");
    EXPECT_EQ(err, "");
}

TEST_F(CliLines, SortOrdersAndDedupeOptions)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string input, output;
    } cases[] = {
        {{"sort", "--order", "nocase"}, "b\nB\na\n", "a\r\nB\r\nb\r\n"},
        {{"sort", "--order=natural", "--descending"}, "f2\nf10\nf1\n", "f10\r\nf2\r\nf1\r\n"},
        {{"sort", "--order", "pinyin"}, "张三\n李四\n阿明\n", "阿明\r\n李四\r\n张三\r\n"},
        {{"sort", "--order", "stroke"}, "田\n一\n王\n", "一\r\n王\r\n田\r\n"},
        {{"sort", "--order", "bytes"}, "b\nB\na\n", "B\r\na\r\nb\r\n"},
        {{"dedup", "--keep-order"}, "b\na\nb\nA\n", "b\r\na\r\nA\r\n"},
        {{"dedup", "--ignore-case"}, "b\nA\na\nB\n", "A\r\nb\r\n"},
        {{"dedup", "--keep-order", "--ignore-case"}, "b\nA\na\nB\n", "b\r\nA\r\n"},
    };
    for (const Case& c : cases) {
        const std::string f = dir.write("f.txt", c.input);
        std::vector<std::string> args = {"-q", "--encoding", "utf-8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(f);
        EXPECT_EQ(run(args), 0) << c.args[0] << " " << c.args[1] << ": " << err;
        EXPECT_EQ(readFile(f), c.output) << c.args[0] << " " << c.args[1];
    }
    const std::string f = dir.write("f.txt", "b\na\n");
    EXPECT_EQ(run({"sort", "--order", "alphabet", f}), 2);
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "lindquay-cli: --order: takes bytes, nocase, natural, pinyin or stroke, not 'alphabet'");
    EXPECT_EQ(readFile(f), "b\na\n");
}

TEST_F(CliLines, DeleteOtherModes)
{
    const std::string content = "apple\nAPPLE pie\n\n \t\n  \nx\n";
    const std::string f = dir.write("f.txt", content);
    EXPECT_EQ(run({"-q", "delete", "--key", "apple", "--ignore-case", f}), 0);
    EXPECT_EQ(readFile(f), "\r\n \t\r\n  \r\nx\r\n");
    EXPECT_EQ(run({"-q", "delete", "--only", "space", f}), 0);
    EXPECT_EQ(readFile(f), " \t\r\nx\r\n");
    EXPECT_EQ(run({"-q", "delete", "--only", "tab,space", f}), 0);
    EXPECT_EQ(readFile(f), "x\r\n");
    dir.write("f.txt", content);
    EXPECT_EQ(run({"-q", "delete", "--empty", f}), 0);
    EXPECT_EQ(readFile(f), "apple\r\nAPPLE pie\r\n \t\r\n  \r\nx\r\n");
    EXPECT_EQ(run({"-q", "delete", "--key", "p", "--count", "2", f}), 0);
    EXPECT_EQ(readFile(f), "APPLE pie\r\n \t\r\n  \r\nx\r\n");
}

// --keep-matching keeps what --key with the same reading would delete, on every file of the job, and the job
// undoes like the others.
TEST_F(CliLines, DeleteKeepMatching)
{
    const std::string a = dir.write("a.txt", "apple\nAPPLE pie\npear\n\n");
    const std::string b = dir.write("b.txt", "no fruit\napple apple\n");
    EXPECT_EQ(
        run({"-q", "--jobs", "2", "delete", "--key", "apple", "--ignore-case", "--keep-matching", a, b}), 0);
    EXPECT_EQ(readFile(a), "apple\r\nAPPLE pie\r\n");
    EXPECT_EQ(readFile(b), "apple apple\r\n");
    EXPECT_EQ(run({"-q", "delete", "--key", "p", "--count", "2", "--keep-matching", a, b}), 0);
    EXPECT_EQ(readFile(a), "apple\r\n");
    EXPECT_EQ(readFile(b), "apple apple\r\n");
    EXPECT_EQ(run({"-q", "delete", "--key", "^[a-z]+$", "--regex", "--keep-matching", a, b}), 0);
    EXPECT_EQ(readFile(a), "apple\r\n");
    EXPECT_EQ(readFile(b), "");
    EXPECT_EQ(run({"-q", "undo"}), 0);
    EXPECT_EQ(readFile(b), "apple apple\r\n");
}

// The blanks go before the head and tail are added, and trimming alone is a job of its own.
TEST_F(CliLines, HeadTailTrims)
{
    const std::string f = dir.write("f.txt", "\t a\u3000\n\u3000\u3000b  \n");
    EXPECT_EQ(run({"-q", "headtail", "--trim-start", "--trim-end", f}), 0) << err;
    EXPECT_EQ(readFile(f), "a\r\nb\r\n");
    dir.write("f.txt", "\t a\u3000\n\u3000\u3000b  \n");
    EXPECT_EQ(run({"-q", "headtail", "--trim-start", "--head", "<", "--tail", ">", f}), 0) << err;
    EXPECT_EQ(readFile(f), "<a\u3000>\r\n<b  >\r\n");
    dir.write("f.txt", " 1 \n");
    EXPECT_EQ(run({"-q", "headtail", "--trim-end", "--number", "space", f}), 0) << err;
    EXPECT_EQ(readFile(f), "1  1\r\n");
}

struct RefusalCase
{
    const char* name;
    std::vector<std::string> args;
    std::string message; // expected somewhere on stderr
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliRefusals : public CliLines, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(CliRefusals, ExitTwoWithOneLineAndTouchNothing)
{
    const std::string f = dir.write("f.txt", "a\n\nb\n");
    std::vector<std::string> args = GetParam().args;
    args.push_back(f);
    EXPECT_EQ(run(args), 2);
    EXPECT_EQ(err.rfind(GetParam().message, 0), 0) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find("处理完成！"), std::string::npos);
    EXPECT_EQ(out, "");
    EXPECT_EQ(readFile(f), "a\n\nb\n");
}

INSTANTIATE_TEST_SUITE_P(
    CliLines, CliRefusals,
    ::testing::Values(
        RefusalCase{"start_not_a_number",
                    {"delete", "--from", "x"},
                    "“删除第…行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --from）"},
        RefusalCase{"end_out_of_range",
                    {"delete", "--from", "1", "--to", "9999999999"},
                    "“行至第…行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --to）"},
        // Lines are numbered from 1, as the message says.
        RefusalCase{"start_zero",
                    {"delete", "--from", "0", "--to", "2"},
                    "“删除第…行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --from）"},
        RefusalCase{"start_of_spaces", {"delete", "--from", "  "}, "请输入要删除的行！"},
        RefusalCase{"empty_key", {"delete", "--key", ""}, "请输入要删除行的匹配字！（对应选项 --key）"},
        RefusalCase{"count_not_a_number",
                    {"delete", "--key", "a", "--count", "1e3"},
                    "“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --count）"},
        RefusalCase{"no_delete_mode", {"delete"}, "lindquay-cli: delete needs exactly one of"},
        RefusalCase{"two_delete_modes",
                    {"delete", "--empty", "--only", "tab"},
                    "lindquay-cli: delete needs exactly one of"},
        RefusalCase{"bad_char_set", {"delete", "--only", "comma"}, "lindquay-cli: --only: takes tab, space"},
        RefusalCase{"bad_pattern",
                    {"delete", "--key", "(a", "--regex"},
                    "正则表达式有误（第 3 个字符）：缺少右括号“)”（对应选项 --key）"},
        RefusalCase{
            "regex_without_key", {"delete", "--empty", "--regex"}, "lindquay-cli: --to goes with --from;"},
        RefusalCase{
            "keep_matching_without_key",
            {"delete", "--empty", "--keep-matching"},
            "lindquay-cli: --to goes with --from; --count, --ignore-case, --regex and --keep-matching go "
            "with --key"},
        RefusalCase{"keep_matching_empty_key",
                    {"delete", "--key", "", "--keep-matching"},
                    "请输入要删除行的匹配字！（对应选项 --key）"},
        RefusalCase{"find_bad_pattern",
                    {"find", "--key", "a{2,1}", "--regex"},
                    "正则表达式有误（第 6 个字符）：PCRE2 报告：numbers out of order in {} "
                    "quantifier（对应选项 --key）"},
        RefusalCase{"count_zero_would_empty_the_file",
                    {"delete", "--key", "a", "--count", "0"},
                    "“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --count）"},
        RefusalCase{"start_after_end",
                    {"delete", "--from", "3", "--to", "2"},
                    "“删除第…行”的行号大于“行至第…行”的行号"},
        RefusalCase{"find_without_key", {"find"}, "请输入要查询的内容！"},
        RefusalCase{"find_count_below_one",
                    {"find", "--key", "a", "--count", "-1"},
                    "“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --count）"},
        RefusalCase{"find_count_not_a_number",
                    {"find", "--key", "a", "--count", "many"},
                    "“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --count）"},
        RefusalCase{
            "headtail_nothing_to_do", {"headtail", "--tail="}, "请在“行首：自定义”或“行尾：自定义”中输入"},
        RefusalCase{"headtail_head_and_number",
                    {"headtail", "--head", "x", "--number", "tab"},
                    "lindquay-cli: --head and --number exclude each other"},
        RefusalCase{"jobs_zero",
                    {"delete", "--empty", "--jobs", "0"},
                    "lindquay-cli: --jobs: 0 is out of range (1 to 16)"},
        RefusalCase{"jobs_too_many",
                    {"find", "--key", "a", "--jobs", "17"},
                    "lindquay-cli: --jobs: 17 is out of range (1 to 16)"},
        RefusalCase{"jobs_not_a_number",
                    {"headtail", "--number", "tab", "--jobs", "all"},
                    "lindquay-cli: --jobs: 'all' is not a whole number"},
        RefusalCase{
            "jobs_blank", {"delete", "--empty", "--jobs", ""}, "lindquay-cli: --jobs: needs a whole number"},
        RefusalCase{"undo_copy_limit_blank",
                    {"delete", "--empty", "--undo-copy-limit", " "},
                    "lindquay-cli: --undo-copy-limit: needs a whole number from 0 to 1099511627776"},
        RefusalCase{"headtail_bad_separator",
                    {"headtail", "--number", "comma"},
                    "lindquay-cli: --number: takes tab or space"}),
    [](const auto& info) { return info.param.name; });

// Keys are used as typed, so spaces alone are a key, for delete as for find; a blank count is 1 for both.
TEST_F(CliLines, KeyOfSpacesAndBlankCountAreTakenAsInTheWindow)
{
    const std::string f = dir.write("f.txt", "a  b\na b\n");
    EXPECT_EQ(run({"-q", "find", "--key", "  ", "--count", "", f}), 0) << err;
    EXPECT_EQ(out, "文件：" + f + " 第1行找到：a  b\n");
    EXPECT_EQ(run({"-q", "delete", "--key", "  ", "--count", " ", f}), 0) << err;
    EXPECT_EQ(readFile(f), "a b\r\n");
}

TEST_F(CliLines, TextValuesMayBeEmptyOrBeginWithADash)
{
    const std::string f = dir.write("f.txt", "a\nb\n");
    EXPECT_EQ(run({"-q", "headtail", "--head=", "--tail", "-->", f}), 0) << err;
    EXPECT_EQ(readFile(f), "a-->\r\nb-->\r\n");
    EXPECT_EQ(run({"-q", "headtail", "--head", "--", "--tail=", f}), 0) << err;
    EXPECT_EQ(readFile(f), "--a-->\r\n--b-->\r\n");
    EXPECT_EQ(run({"-q", "find", f, "--key", "-a"}), 0) << err;
    EXPECT_EQ(out, "文件：" + f + " 第1行找到：--a-->\n");
    EXPECT_EQ(run({"-q", "delete", "--key=-a", f}), 0) << err;
    EXPECT_EQ(readFile(f), "--b-->\r\n");
}

TEST_F(CliLines, FindWritesEntriesToStdout)
{
    const std::string a = dir.write("a.txt", "red apple\r\ngreen pear\r\napple apple\r\n");
    const std::string b = dir.write("b.txt", "no fruit\r\n");
    EXPECT_EQ(run({"find", "--key", "apple", a, b}), 0);
    EXPECT_EQ(out, "文件：" + a + " 第1行找到：red apple\n文件：" + a + " 第3行找到：apple apple\n");
    const std::string forms = a + ": UTF-8, CR LF\n" + b + ": UTF-8, CR LF\n";
    EXPECT_EQ(err.substr(0, forms.size()), forms);
    EXPECT_TRUE(
        completedWith(err.substr(forms.size()), "特定行查找：处理 2 个文件，读取 4 行，找到 2 行，用时 "));
    EXPECT_EQ(run({"-q", "find", "--key", "APPLE", "--count", "2", "--ignore-case", a, b}), 0);
    EXPECT_EQ(out, "文件：" + a + " 第3行找到：apple apple\n");
    EXPECT_EQ(readFile(a), "red apple\r\ngreen pear\r\napple apple\r\n");
}

TEST_F(CliLines, FindWithManyJobsWritesEntriesInListOrder)
{
    std::vector<std::string> files;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string content;
        const int lines = i == 1 ? 50000 : 3;
        for (int n = 1; n <= lines; ++n)
            content += n % 2 ? "apple\n" : "pear\n";
        files.push_back(dir.write("f" + std::to_string(i) + ".txt", content));
        for (int n = 1; n <= lines; n += 2)
            expected += "文件：" + files.back() + " 第" + std::to_string(n) + "行找到：apple\n";
    }
    for (const char* jobs : {"1", "8"}) {
        std::vector<std::string> args = {"-q", "--jobs", jobs, "find", "--key", "apple"};
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(run(args), 0) << err;
        EXPECT_EQ(out, expected) << "--jobs " << jobs;
    }
}

TEST_F(CliLines, FindConvertsLinesFromTheFilesEncoding)
{
    const std::string f = dir.write("f.txt", "\xc6\xbb\xb9\xfb apple\r\n"); // 苹果 in GB18030
    EXPECT_EQ(run({"-q", "--encoding", "gb18030", "find", "--key", "苹果", f}), 0);
    EXPECT_EQ(out, "文件：" + f + " 第1行找到：苹果 apple\n");
}

TEST_F(CliLines, PatternsDeleteAndFind)
{
    const std::string f = dir.write("f.txt", "2024-05-01 start\nnote\n中文２０２４\nERROR error\n");
    EXPECT_EQ(run({"-q", "find", "--key", "^\\p{Han}+\\d+$|^\\d{4}-", "--regex", f}), 0) << err;
    EXPECT_EQ(out, "文件：" + f + " 第1行找到：2024-05-01 start\n文件：" + f + " 第3行找到：中文２０２４\n");
    EXPECT_EQ(run({"-q", "delete", "--key", "e.r", "--regex", "--ignore-case", "--count", "2", f}), 0) << err;
    EXPECT_EQ(readFile(f), "2024-05-01 start\r\nnote\r\n中文２０２４\r\n");
    // Without --regex the same key is plain text.
    EXPECT_EQ(run({"-q", "delete", "--key", "\\d", f}), 0) << err;
    EXPECT_EQ(readFile(f), "2024-05-01 start\r\nnote\r\n中文２０２４\r\n");
}

TEST_F(CliLines, RunawayPatternExitsOneNamingFileAndLine)
{
    const std::string before = "aaa\n" + std::string(30, 'a') + "!\n";
    const std::string f = dir.write("f.txt", before);
    EXPECT_EQ(run({"delete", "--key", "(a+)+$", "--regex", f}), 1);
    EXPECT_EQ(err, f + ": UTF-8, LF\nlindquay-cli: 正则表达式在“" + f +
                       "”第 2 行超出了匹配的限度（match limit exceeded），处理已停止，该文件未作改动。"
                       "请简化正则表达式后再试。\n");
    EXPECT_EQ(readFile(f), before);
}

TEST_F(CliLines, HeadTailNumbersAndCompletes)
{
    const std::string f = dir.write("f.txt", "Name\nTom\n");
    EXPECT_EQ(run({"-q", "headtail", "--number", "tab", "--title", f}), 0);
    EXPECT_EQ(readFile(f), "行号\tName\r\n1\tTom\r\n");
    EXPECT_EQ(run({"-q", "headtail", "--head", "<", "--tail", ">", f}), 0);
    EXPECT_EQ(readFile(f), "<行号\tName>\r\n<1\tTom>\r\n");
    EXPECT_EQ(run({"-q", "headtail", "--number", "space", f}), 0);
    EXPECT_EQ(readFile(f), "1 <行号\tName>\r\n2 <1\tTom>\r\n");
}

// Every listed file is looked at before the first is touched: a missing second file leaves the first as it
// was.
TEST_F(CliLines, AMissingOrFolderEntryIsRefusedBeforeAnyFileIsTouched)
{
    const std::string good = dir.write("good.txt", "a\n\n");
    const std::string missing = dir.file("missing.txt");
    EXPECT_EQ(run({"delete", "--empty", good, missing}), 2);
    EXPECT_NE(err.find("missing.txt"), std::string::npos);
    EXPECT_EQ(err.find("处理完成！"), std::string::npos);
    EXPECT_EQ(readFile(good), "a\n\n");
    EXPECT_EQ(run({"find", "--key", "a", missing}), 2);
    EXPECT_EQ(run({"headtail", "--tail", ";", good, dir.path().string()}), 2);
    EXPECT_EQ(readFile(good), "a\n\n");
}

} // namespace
