/*
 * Runs the program's line jobs (delete, sort, dedup, find, headtail and undo) on small files in a
 * temporary folder, then checks the exit status, both output streams and the bytes left on disk.
 * Every case goes through the fixture's run(), which keeps the streams in out and err for the
 * assertions that follow. Two parameterized suites share that fixture: one gives command lines
 * that must be refused with the file untouched, the other compares results on generated data with
 * GNU tools. Inside a test, later steps often work on the file an earlier step left, so their
 * order matters.
 */
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using lindquay::test::completedWith;
using lindquay::test::readFile;
using lindquay::test::TempDir;

namespace {

// gtest builds a new fixture object for each test, so the folder and the captured streams are not
// shared between tests.
class CliLines : public ::testing::Test
{
protected:
    // The variable is set for the whole process and is inherited by the shell commands the oracle
    // tests start; the sort and uniq commands there override it with LC_ALL=C to compare by bytes.
    void SetUp() override
    {
        // Entries are written in the terminal's encoding; make it UTF-8 whatever the machine's locale is.
        ::setenv("LC_ALL", "C.UTF-8", 1);
    }

    // Takes args by value because it inserts into them. The default goes in front, so a test can
    // still pass its own --line-ending: the later one wins, as
    // DeleteFromAloneRemovesOneLineQuietly shows.
    int run(std::vector<std::string> args)
    {
        // These cases are about the lines; they are written with CR LF whatever the file had.
        args.insert(args.begin(), {"--line-ending", "crlf"});
        lindquay::test::CliRun r = lindquay::test::runCliIn(dir, std::move(args));
        out = std::move(r.out);
        err = std::move(r.err);
        return r.status;
    }

    // Every run of a test is given this same folder, and undo in a later run takes back a job of
    // an earlier one.
    TempDir dir;
    // These hold the streams of the latest run only; a test must check them before it calls run()
    // again.
    std::string out, err;
};

TEST_F(CliLines, DeleteRangeCompletes)
{
    const std::string f = dir.write("f.txt", "1\n2\n3\n4\n");
    // Both ends of the range are included and lines count from 1, so 2 to 3 leaves the first and
    // the fourth.
    EXPECT_EQ(run({"delete", "--from", "2", "--to", "3", f}), 0);
    EXPECT_EQ(readFile(f), "1\r\n4\r\n");
    // Off a terminal, each file's form has a line of its own first.
    const std::string forms = f + ": UTF-8, LF\n";
    // The form reported is the one the file had when it was read, hence LF here although the job
    // writes CR LF.
    EXPECT_EQ(err.substr(0, forms.size()), forms);
    // The expected text stops before the elapsed time, which differs from run to run.
    EXPECT_TRUE(completedWith(err.substr(forms.size()),
                              "特定行删除：处理 1 个文件，读取 4 行，写入 2 行，删除 2 行，用时 "));
    EXPECT_EQ(out, "");
}

TEST_F(CliLines, DeleteFromAloneRemovesOneLineQuietly)
{
    const std::string f = dir.write("f.txt", "1\n2\n3\n");
    EXPECT_EQ(run({"-q", "--line-ending", "lf", "delete", "--from", "2", f}), 0);
    EXPECT_EQ(readFile(f), "1\n3\n");
    // With -q neither the form line nor the summary is written.
    EXPECT_EQ(err, "");
}

TEST_F(CliLines, SortOrdersAndDedupeOptions)
{
    // Lines equal under nocase are ordered by bytes, not by input order: b comes before B in the
    // input, yet B (0x42) is written before b (0x62). The stroke case has characters of 1, 4 and 5
    // strokes. Without --keep-order dedup also sorts what it keeps; with --ignore-case the first
    // spelling met stands for its group, so A survives and a goes.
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
        // Naming the encoding keeps these very short inputs from depending on detection.
        std::vector<std::string> args = {"-q", "--encoding", "utf-8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(f);
        // The failure text reads args[1], so each case in the table needs at least two arguments.
        EXPECT_EQ(run(args), 0) << c.args[0] << " " << c.args[1] << ": " << err;
        EXPECT_EQ(readFile(f), c.output) << c.args[0] << " " << c.args[1];
    }
    const std::string f = dir.write("f.txt", "b\na\n");
    EXPECT_EQ(run({"sort", "--order", "alphabet", f}), 2);
    // Only the first line of stderr is compared; if there is no line break, find gives npos and
    // substr takes the whole text.
    EXPECT_EQ(
        err.substr(0, err.find('\n')),
        "lindquay-cli: --order: takes bytes, nocase, natural, pinyin, stroke or length, not 'alphabet'");
    EXPECT_EQ(readFile(f), "b\na\n");
}

TEST_F(CliLines, DeleteOtherModes)
{
    // Six lines: two with the word in different case, one empty, one of space and TAB, one of two
    // spaces, and one that must outlive the steps below.
    const std::string content = "apple\nAPPLE pie\n\n \t\n  \nx\n";
    const std::string f = dir.write("f.txt", content);
    EXPECT_EQ(run({"-q", "delete", "--key", "apple", "--ignore-case", f}), 0);
    EXPECT_EQ(readFile(f), "\r\n \t\r\n  \r\nx\r\n");
    // An empty line counts as made only of the chosen characters, so it goes along with the line
    // of two spaces. The line that also holds a TAB stays until the next step names both
    // characters.
    EXPECT_EQ(run({"-q", "delete", "--only", "space", f}), 0);
    EXPECT_EQ(readFile(f), " \t\r\nx\r\n");
    EXPECT_EQ(run({"-q", "delete", "--only", "tab,space", f}), 0);
    EXPECT_EQ(readFile(f), "x\r\n");
    // The steps above have used up the lines, so the full content is written again.
    dir.write("f.txt", content);
    // --empty takes lines of length zero only; lines of blanks stay.
    EXPECT_EQ(run({"-q", "delete", "--empty", f}), 0);
    EXPECT_EQ(readFile(f), "apple\r\nAPPLE pie\r\n \t\r\n  \r\nx\r\n");
    // The word apple has two p's and is deleted; APPLE pie has a single lower-case p and stays, as
    // case counts here.
    EXPECT_EQ(run({"-q", "delete", "--key", "p", "--count", "2", f}), 0);
    EXPECT_EQ(readFile(f), "APPLE pie\r\n \t\r\n  \r\nx\r\n");
}

// --keep-matching keeps what --key with the same reading would delete, on every file of the job, and the job
// undoes like the others.
TEST_F(CliLines, DeleteKeepMatching)
{
    const std::string a = dir.write("a.txt", "apple\nAPPLE pie\npear\n\n");
    const std::string b = dir.write("b.txt", "no fruit\napple apple\n");
    // Two files and two jobs: the lines without the key go from both, including the empty last
    // line of the first file.
    EXPECT_EQ(
        run({"-q", "--jobs", "2", "delete", "--key", "apple", "--ignore-case", "--keep-matching", a, b}), 0);
    EXPECT_EQ(readFile(a), "apple\r\nAPPLE pie\r\n");
    EXPECT_EQ(readFile(b), "apple apple\r\n");
    // --count is a minimum, not an exact number: apple apple holds four p's and is still kept,
    // while APPLE pie with its one lower-case p is dropped.
    EXPECT_EQ(run({"-q", "delete", "--key", "p", "--count", "2", "--keep-matching", a, b}), 0);
    EXPECT_EQ(readFile(a), "apple\r\n");
    EXPECT_EQ(readFile(b), "apple apple\r\n");
    // The anchors make the pattern cover a whole line, and the space in apple apple breaks it. The
    // second file loses its only line and ends up empty.
    EXPECT_EQ(run({"-q", "delete", "--key", "^[a-z]+$", "--regex", "--keep-matching", a, b}), 0);
    EXPECT_EQ(readFile(a), "apple\r\n");
    EXPECT_EQ(readFile(b), "");
    // One undo takes back the last job only: the second file returns to what it held just before
    // the pattern job, not to its first content with LF.
    EXPECT_EQ(run({"-q", "undo"}), 0);
    EXPECT_EQ(readFile(b), "apple apple\r\n");
}

// The blanks go before the head and tail are added, and trimming alone is a job of its own.
TEST_F(CliLines, HeadTailTrims)
{
    // U+3000 is the full-width space; it must be trimmed like the ASCII space and TAB.
    const std::string f = dir.write("f.txt", "\t a\u3000\n\u3000\u3000b  \n");
    EXPECT_EQ(run({"-q", "headtail", "--trim-start", "--trim-end", f}), 0) << err;
    EXPECT_EQ(readFile(f), "a\r\nb\r\n");
    dir.write("f.txt", "\t a\u3000\n\u3000\u3000b  \n");
    // Only the start is trimmed, so the blanks at the end of each line stay and the tail is put
    // after them.
    EXPECT_EQ(run({"-q", "headtail", "--trim-start", "--head", "<", "--tail", ">", f}), 0) << err;
    EXPECT_EQ(readFile(f), "<a\u3000>\r\n<b  >\r\n");
    dir.write("f.txt", " 1 \n");
    EXPECT_EQ(run({"-q", "headtail", "--trim-end", "--number", "space", f}), 0) << err;
    // Of the two spaces, the first is the separator after the number and the second is the line's
    // own leading space, which --trim-end leaves alone.
    EXPECT_EQ(readFile(f), "1  1\r\n");
}

// One command line that must be refused, with the text the refusal has to begin with.
struct RefusalCase
{
    // Becomes part of the gtest test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // Given without a file: the test appends its own file as the last argument.
    std::vector<std::string> args;
    std::string message; // expected somewhere on stderr
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes run() and the folder from CliLines and adds only GetParam() to them.
class CliRefusals : public CliLines, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(CliRefusals, ExitTwoWithOneLineAndTouchNothing)
{
    // The empty line and the LF endings make damage visible: a delete --empty that went ahead, or
    // a mere rewrite with CR LF, would change these bytes.
    const std::string f = dir.write("f.txt", "a\n\nb\n");
    std::vector<std::string> args = GetParam().args;
    args.push_back(f);
    EXPECT_EQ(run(args), 2);
    // rfind from position 0 can match only at the very start, so stderr must begin with the
    // message. A case may therefore give just the beginning of a long message.
    EXPECT_EQ(err.rfind(GetParam().message, 0), 0) << err;
    // One line break in all, and that one at the end, means stderr is exactly one complete line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find("处理完成！"), std::string::npos);
    EXPECT_EQ(out, "");
    EXPECT_EQ(readFile(f), "a\n\nb\n");
}

// Numbers must lie between 1 and 2147483647, the largest signed 32-bit value. A count of 0 is
// refused because every line holds a key at least zero times, so the job would delete them all. In
// bad_pattern the pattern has two characters and the error is placed at the third, just past its
// end, where the bracket is missing. An option without its partner, such as --regex without --key,
// gets one message that lists all the pairings.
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
    // --head= gives an explicit empty head, which is allowed as long as the tail adds something.
    // The value after --tail is taken as text although it begins with a dash.
    EXPECT_EQ(run({"-q", "headtail", "--head=", "--tail", "-->", f}), 0) << err;
    EXPECT_EQ(readFile(f), "a-->\r\nb-->\r\n");
    // Here -- is the value of --head, not the mark that ends the options.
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
    // Each file has its form line, also the one in which nothing is found, in the order of the
    // command line.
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
        // The second file is far longer than the rest, so with several jobs the short files after
        // it can finish first; their entries must still wait for its 25000.
        const int lines = i == 1 ? 50000 : 3;
        for (int n = 1; n <= lines; ++n)
            content += n % 2 ? "apple\n" : "pear\n";
        files.push_back(dir.write("f" + std::to_string(i) + ".txt", content));
        // Odd lines hold the key, so the step of 2 names exactly the lines that must be found: 1
        // and 3 in a short file.
        for (int n = 1; n <= lines; n += 2)
            expected += "文件：" + files.back() + " 第" + std::to_string(n) + "行找到：apple\n";
    }
    // One job and eight must give the same bytes on stdout.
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
    // The key is typed in UTF-8 while the file holds GB18030 bytes, so a match needs both in one
    // encoding; the entry then comes out in UTF-8.
    EXPECT_EQ(run({"-q", "--encoding", "gb18030", "find", "--key", "苹果", f}), 0);
    EXPECT_EQ(out, "文件：" + f + " 第1行找到：苹果 apple\n");
}

TEST_F(CliLines, PatternsDeleteAndFind)
{
    const std::string f = dir.write("f.txt", "2024-05-01 start\nnote\n中文２０２４\nERROR error\n");
    EXPECT_EQ(run({"-q", "find", "--key", "^\\p{Han}+\\d+$|^\\d{4}-", "--regex", f}), 0) << err;
    EXPECT_EQ(out, "文件：" + f + " 第1行找到：2024-05-01 start\n文件：" + f + " 第3行找到：中文２０２４\n");
    // ERROR error holds two matches that do not overlap, ERR and err, which meets the count of 2
    // once case is ignored.
    EXPECT_EQ(run({"-q", "delete", "--key", "e.r", "--regex", "--ignore-case", "--count", "2", f}), 0) << err;
    EXPECT_EQ(readFile(f), "2024-05-01 start\r\nnote\r\n中文２０２４\r\n");
    // Without --regex the same key is plain text.
    EXPECT_EQ(run({"-q", "delete", "--key", "\\d", f}), 0) << err;
    // No line holds a backslash followed by d, so nothing is deleted, and the job still ends with
    // status 0.
    EXPECT_EQ(readFile(f), "2024-05-01 start\r\nnote\r\n中文２０２４\r\n");
}

TEST_F(CliLines, RunawayPatternExitsOneNamingFileAndLine)
{
    const std::string before = "aaa\n" + std::string(30, 'a') + "!\n";
    const std::string f = dir.write("f.txt", before);
    // Status 1 marks a job that started and then failed; command lines refused beforehand give 2.
    EXPECT_EQ(run({"delete", "--key", "(a+)+$", "--regex", f}), 1);
    EXPECT_EQ(err, f + ": UTF-8, LF\nlindquay-cli: 正则表达式在“" + f +
                       "”第 2 行超出了匹配的限度（match limit exceeded），处理已停止，该文件未作改动。"
                       "请简化正则表达式后再试。\n");
    EXPECT_EQ(readFile(f), before);
}

TEST_F(CliLines, HeadTailNumbersAndCompletes)
{
    const std::string f = dir.write("f.txt", "Name\nTom\n");
    // With --title the first line gets the column heading and the numbers start at 1 on the second
    // line.
    EXPECT_EQ(run({"-q", "headtail", "--number", "tab", "--title", f}), 0);
    EXPECT_EQ(readFile(f), "行号\tName\r\n1\tTom\r\n");
    EXPECT_EQ(run({"-q", "headtail", "--head", "<", "--tail", ">", f}), 0);
    EXPECT_EQ(readFile(f), "<行号\tName>\r\n<1\tTom>\r\n");
    // Without --title the numbers start on the first line, and they go in front of everything
    // earlier jobs added.
    EXPECT_EQ(run({"-q", "headtail", "--number", "space", f}), 0);
    EXPECT_EQ(readFile(f), "1 <行号\tName>\r\n2 <1\tTom>\r\n");
}

// Every listed file is looked at before the first is touched: a missing second file leaves the first as it
// was.
TEST_F(CliLines, AMissingOrFolderEntryIsRefusedBeforeAnyFileIsTouched)
{
    // The empty line gives the delete job something to remove, so an unchanged file proves that
    // the job never reached it.
    const std::string good = dir.write("good.txt", "a\n\n");
    const std::string missing = dir.file("missing.txt");
    EXPECT_EQ(run({"delete", "--empty", good, missing}), 2);
    EXPECT_NE(err.find("missing.txt"), std::string::npos);
    EXPECT_EQ(err.find("处理完成！"), std::string::npos);
    EXPECT_EQ(readFile(good), "a\n\n");
    EXPECT_EQ(run({"find", "--key", "a", missing}), 2);
    // A folder in the list is refused in the same way, although the file before it could have been
    // processed.
    EXPECT_EQ(run({"headtail", "--tail", ";", good, dir.path().string()}), 2);
    EXPECT_EQ(readFile(good), "a\n\n");
}

} // namespace

namespace {

// Lines of TAB-separated fields: ties, empty and missing fields, Chinese and full-width text, copies, blanks.
std::string fieldFile(unsigned seed, std::size_t count)
{
    // The values mix case pairs, numbers whose byte order differs from their size (10 before 9),
    // blanks at either end, quotes and a comma. None holds a TAB, so the fields of a line stay as
    // they were put together.
    const std::vector<std::string> values = {"b",  "a",  "",   "中文", "A",  "10", "9",  "排序", " a",
                                             "a ", "Zz", "行", "x y",  "ａ", "1",  "z,", "\"q\""};
    unsigned state = seed;
    const auto next = [&state] {
        // A linear congruential generator: unsigned overflow wraps and is well defined, so a seed
        // gives the same file on every run. The result comes from the higher bits, since the low
        // bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    std::vector<std::string> lines;
    while (lines.size() < count) {
        // About one line in three copies an earlier one, which gives the duplicate cases something
        // to count. The check for an empty list comes first, since the remainder by a size of zero
        // is undefined.
        if (!lines.empty() && next() % 3 == 0) {
            lines.push_back(lines[next() % lines.size()]);
            continue;
        }
        std::string line;
        // Zero to four fields: zero gives an empty line, and fewer than three leaves a sort by
        // field 3 without its key.
        for (unsigned n = next() % 5, i = 0; i < n; ++i)
            line += (i > 0 ? "\t" : "") + values[next() % values.size()];
        lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// What a shell command prints (a GNU tool run as the oracle).
std::string shellOutput(const std::string& command)
{
    std::string out;
    // On failure the text returned is not empty, so it passes the caller's check for output and
    // then fails the comparison, where it can be read.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "(popen failed)";
    char buf[4096];
    // fread returns 0 at the end of the output, which ends the loop. The buffer has no closing
    // zero byte, so the length is passed along.
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// A job of the program paired with a shell command that must give the same bytes.
struct OracleCase
{
    const char* name;
    std::vector<std::string> args;
    std::string oracle; // a shell command over the file's name, which stands for $F
};

class CliOracles : public CliLines, public ::testing::WithParamInterface<OracleCase>
{
};

TEST_P(CliOracles, AgreeWithTheGnuTools)
{
    const OracleCase& c = GetParam();
    // The seed comes from the case itself, so a case sees the same data on every run; editing its
    // arguments or its command can change that data.
    const std::string original = fieldFile(static_cast<unsigned>(c.args.size() * 31 + c.oracle.size()), 2500);
    const std::string f = dir.write("f.txt", original);
    // The oracle must run before the program, which rewrites the same file. The path stands in
    // single quotes for the shell, so it must not hold one itself.
    const std::string expected = shellOutput("F='" + f + "'; " + c.oracle);
    // No output would mean that the tool did not run, and comparing with it would say nothing.
    ASSERT_FALSE(expected.empty());
    // The GNU tools end lines with LF, so the fixture's CR LF is overridden here.
    std::vector<std::string> args = {"-q", "--encoding", "utf-8", "--line-ending", "lf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(f);
    ASSERT_EQ(run(args), 0) << err;
    EXPECT_EQ(readFile(f), expected);
}

// GNU sort settles equal fields by comparing whole lines, and -r turns that around too, so ties
// must agree as well. sed rewrites the padded count of uniq -c as the number and a TAB. The first
// awk program notes each line at its first appearance in o and its count in n, then prints in that
// order. The second reads the file twice: NR == FNR holds only during the first reading, which
// counts, and the second reading prints the lines whose count is 1.
INSTANTIATE_TEST_SUITE_P(
    Gnu, CliOracles,
    ::testing::Values(
        OracleCase{
            "SortByField2", {"sort", "--field", "2"}, "LC_ALL=C sort -t \"$(printf '\\t')\" -k 2,2 \"$F\""},
        OracleCase{"SortByField1",
                   {"sort", "--field", "1", "--separator", "tab"},
                   "LC_ALL=C sort -t \"$(printf '\\t')\" -k 1,1 \"$F\""},
        OracleCase{"SortByField3Descending",
                   {"sort", "--field", "3", "--descending"},
                   "LC_ALL=C sort -r -t \"$(printf '\\t')\" -k 3,3 \"$F\""},
        OracleCase{"ReverseFile", {"sort", "--reverse-file"}, "tac \"$F\""},
        OracleCase{"UniqueOnly", {"dedup", "--unique-only"}, "LC_ALL=C sort \"$F\" | LC_ALL=C uniq -u"},
        OracleCase{"Count",
                   {"dedup", "--count"},
                   "LC_ALL=C sort \"$F\" | LC_ALL=C uniq -c | sed -E 's/^ *([0-9]+) /\\1\\t/'"},
        OracleCase{
            "CountInTheKeptOrder",
            {"dedup", "--count", "--keep-order"},
            "awk '{ if (!($0 in n)) o[++k] = $0; n[$0]++ } END { for (i = 1; i <= k; i++) print n[o[i]] "
            "\"\\t\" o[i] }' \"$F\""},
        OracleCase{"UniqueOnlyInTheKeptOrder",
                   {"dedup", "--unique-only", "--keep-order"},
                   "awk 'NR == FNR { n[$0]++; next } n[$0] == 1' \"$F\" \"$F\""}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; });

TEST_F(CliLines, FieldsLengthsAndDuplicatesAsAsked)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string input, output;
    } cases[] = {
        // CSV quotes: the commas inside them separate nothing; a line without the field sorts as empty.
        {{"sort", "--field", "2", "--separator", "comma"},
         "1,\"x,z\",b\n2,\"x,a\",a\n3,y\n4\n",
         "4\r\n2,\"x,a\",a\r\n1,\"x,z\",b\r\n3,y\r\n"},
        {{"sort", "--field", "2", "--separator", "space"},
         "a   3\nb 1\n  c 2\n",
         "b 1\r\n  c 2\r\na   3\r\n"},
        {{"sort", "--field", "2", "--separator", "、"}, "乙、2\n甲、1\n丙\n", "丙\r\n甲、1\r\n乙、2\r\n"},
        // Length in characters: 中 is one, 中文 two; ties by bytes.
        {{"sort", "--order", "length"}, "abc\n中文\nab\n中\nzz\n", "中\r\nab\r\nzz\r\n中文\r\nabc\r\n"},
        {{"sort", "--order", "length", "--descending"}, "abc\n中文\nab\n中\n", "abc\r\n中文\r\nab\r\n中\r\n"},
        {{"sort", "--reverse-file"}, "1\n2\n\n3", "3\r\n\r\n2\r\n1\r\n"},
        {{"dedup", "--unique-only"}, "b\na\nb\nc\n", "a\r\nc\r\n"},
        {{"dedup", "--unique-only", "--keep-order"}, "c\na\nb\na\n", "c\r\nb\r\n"},
        {{"dedup", "--unique-only"}, "a\nb\na\nb\n", ""},
        {{"dedup", "--count"}, "b\na\nb\n", "1\ta\r\n2\tb\r\n"},
        {{"dedup", "--count", "--keep-order"}, "b\na\nb\n", "2\tb\r\n1\ta\r\n"},
        {{"dedup", "--ignore-space", "--keep-order"}, " a\na \n\u3000a\t\nb\n", " a\r\nb\r\n"},
        {{"dedup", "--ignore-space"}, "b\n a\na \n", " a\r\nb\r\n"},
        {{"dedup", "--field", "2", "--separator", "comma", "--keep-order"},
         "x,1\ny,1\nz,\"2\"\nw,2\n",
         "x,1\r\nz,\"2\"\r\n"},
        {{"dedup", "--field", "1", "--separator", "comma", "--keep-order"},
         "\"a,b\",1\n\"a,b\",2\na,b\n",
         "\"a,b\",1\r\na,b\r\n"},
        {{"dedup", "--field", "2", "--ignore-case", "--count", "--keep-order"},
         "1\tA\n2\ta\n3\n4\t\n",
         "2\t1\tA\r\n2\t3\r\n"},
    };
    for (const Case& c : cases) {
        const std::string f = dir.write("f.txt", c.input);
        std::vector<std::string> args = {"-q", "--encoding", "utf-8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(f);
        // Joins the arguments so that a failure shows which row of the table it belongs to.
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(run(args), 0) << shown << ": " << err;
        EXPECT_EQ(readFile(f), c.output) << shown;
    }
}

TEST_F(CliLines, AShuffleIsRepeatableByItsSeed)
{
    // The numbers 0 to 99 appear three times and 100 to 199 twice, so a shuffle that lost or
    // merged equal lines would be noticed.
    std::string input;
    for (int i = 0; i < 500; ++i)
        input += std::to_string(i % 200) + "\n";
    // Writes the input anew on each call, because the job replaces the file and a second shuffle
    // would otherwise start from the first one's order.
    const auto shuffled = [&](std::vector<std::string> options) {
        const std::string f = dir.write("f.txt", input);
        std::vector<std::string> args = {"-q", "--line-ending", "lf", "sort", "--shuffle"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(f);
        EXPECT_EQ(run(args), 0) << err;
        return readFile(f);
    };
    const std::string seven = shuffled({"--seed", "7"});
    EXPECT_EQ(shuffled({"--seed", "7"}), seven);
    EXPECT_NE(shuffled({"--seed", "8"}), seven);
    // Equal results for one seed would also come from a job that did nothing; this rules that out.
    EXPECT_NE(seven, input);
    // Sorts the lines of a text so that two texts can be compared without regard to order but with
    // their repeats. Text after the last line break would be dropped; here each line ends with
    // one.
    const auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(linesOf(seven), linesOf(input));
    // Without a seed the order cannot be predicted, so only the set of lines is checked.
    const std::string unseeded = shuffled({});
    EXPECT_EQ(linesOf(unseeded), linesOf(input));
}

TEST_F(CliLines, SortAndDedupRefuseWhatDoesNotGoTogether)
{
    // Reversing the file and shuffling it ignore what the lines say, so they exclude each other
    // and every option that chooses an order by content. An empty separator and a separator
    // without --field are told apart by their messages.
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"sort", "--reverse-file", "--shuffle"}, 2, "“倒序排列”和“随机打乱”只能选一个！"},
        {{"sort", "--reverse-file", "--descending"},
         2,
         "“倒序排列”不按内容排序，不能同时选择降序、排序依据或按列排序！"},
        {{"sort", "--shuffle", "--order", "natural"},
         2,
         "“随机打乱”不按内容排序，不能同时选择降序、排序依据或按列排序！"},
        {{"sort", "--shuffle", "--field", "2"},
         2,
         "“随机打乱”不按内容排序，不能同时选择降序、排序依据或按列排序！"},
        {{"sort", "--seed", "3"}, 2, "随机种子只用于“随机打乱”！（对应选项 --seed）"},
        {{"sort", "--field", "2", "--separator", ""}, 2, "请输入列之间的分隔符！（对应选项 --separator）"},
        {{"dedup", "--field", "1", "--separator", ""}, 2, "请输入列之间的分隔符！（对应选项 --separator）"},
        {{"sort", "--separator", "comma"},
         2,
         "lindquay-cli: --separator goes with --field (see lindquay-cli sort --help)"},
        {{"dedup", "--separator", "tab"},
         2,
         "lindquay-cli: --separator goes with --field (see lindquay-cli dedup --help)"},
    };
    for (const Case& c : cases) {
        // The lines are out of order and end with LF, so a job that ran in spite of the refusal
        // would change the file.
        const std::string f = dir.write("f.txt", "b\na\n");
        std::vector<std::string> args = c.args;
        args.push_back(f);
        EXPECT_EQ(run(args), c.status) << c.args[1];
        EXPECT_EQ(err.substr(0, err.find('\n')), c.message) << c.args[1];
        EXPECT_EQ(readFile(f), "b\na\n");
    }
}

} // namespace
