/*
 * Runs line deletion on small files in a temporary folder and compares the resulting bytes
 * exactly. Range cases call DeleteLineRange directly, while mode and check cases fill a
 * DeletePanel and go through runJob, which also validates the boxes and drives a recording UI.
 * Inputs mostly end lines with LF and expected outputs with CR LF, so a rewritten file differs
 * from an untouched one even when no line was removed. The last tests cover boxes filled in by the
 * job, the LF setting, a job that fails midway and a cancelled one.
 */
#include "commands/DeleteLines.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// Lines are numbered from 1 and end in LF: numberedLines(2) gives "L1\nL2\n". The text of a line
// names its original position, so a wrong survivor is easy to spot in a failure message.
std::string numberedLines(int n)
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "L" + std::to_string(i) + "\n";
    return s;
}

// Every line gets CR LF, the last one too: crlf({"a", "b"}) is "a\r\nb\r\n". The items are C
// strings and stop at a NUL, so a case with NUL bytes must spell out its text with an explicit
// length.
std::string crlf(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* line : lines)
        s += std::string(line) + "\r\n";
    return s;
}

// first and last are 1-based and inclusive. kept lists the original numbers of the lines that
// survive out of the ten the test writes.
struct RangeCase
{
    const char* name;
    std::int32_t first;
    std::int32_t last;
    std::vector<int> kept;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RangeCase. Without it a failing case would be shown as a dump of the bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteLineRangeCases : public ::testing::TestWithParam<RangeCase>
{
};

// Bypasses the panel on purpose: runJob refuses a range whose start is after its end, so only a
// direct call can show what the function itself does with one.
TEST_P(DeleteLineRangeCases, KeepsTheLinesOutsideTheRange)
{
    TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.write("f.txt", numberedLines(10));
    const JobContext context = test::makeContext(dir, {path});
    DeleteLineRange(path, c.first, c.last, context, 0);
    std::string expected;
    // CR LF is expected although the file was written with LF, because the deletion rewrites the
    // ends of the surviving lines as well.
    for (const int n : c.kept)
        expected += "L" + std::to_string(n) + "\r\n";
    EXPECT_EQ(readFile(path), expected);
}

// Covers both borders of the range. From -5 to 0 the start acts as 1, which is past the end, so
// nothing goes. From INT32_MIN to INT32_MAX everything goes, and last minus first would not fit in
// 32 bits, so the range must not be reduced to a 32-bit length. The names become test names: keep
// them unique and to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    DeleteLines, DeleteLineRangeCases,
    ::testing::Values(RangeCase{"three_to_five", 3, 5, {1, 2, 6, 7, 8, 9, 10}},
                      RangeCase{"first_after_last_removes_nothing", 7, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      RangeCase{"first_zero_acts_as_one", 0, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
                      RangeCase{"negative_first_acts_as_one", -100, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      RangeCase{"last_past_the_end", 8, 1000, {1, 2, 3, 4, 5, 6, 7}},
                      RangeCase{"one_line", 4, 4, {1, 2, 3, 5, 6, 7, 8, 9, 10}},
                      RangeCase{"whole_range_of_numbers", INT32_MIN, INT32_MAX, {}},
                      RangeCase{"range_before_the_first_line", -5, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
    [](const auto& info) { return info.param.name; });

// before and after are the whole file, line ends included. They are std::string so that a case can
// hold NUL bytes.
struct ModeCase
{
    const char* name;
    DeletePanel panel;
    std::string before;
    std::string after;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

// count is the text of the box, not a number, so that cases can also pass an empty or unreadable
// one.
DeletePanel keyPanel(std::string key, std::string count, bool ignoreCase = false)
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Key;
    p.key = std::move(key);
    p.minCount = std::move(count);
    p.ignoreCase = ignoreCase;
    return p;
}

// 保留匹配行: the same key or pattern, the other lines removed.
DeletePanel keepPanel(std::string key, std::string count, bool ignoreCase = false, bool regex = false)
{
    // Keeping is a flag on top of Key mode rather than a mode of its own, so the key and count go
    // through the same checks as for deleting.
    DeletePanel p = keyPanel(std::move(key), std::move(count), ignoreCase);
    p.regex = regex;
    p.keepMatching = true;
    return p;
}

// With both flags false the set is empty, which the job refuses. Otherwise a line goes when it
// holds nothing but ticked characters, and an empty line meets that too: the space_set case loses
// its empty line but keeps " \t".
DeletePanel charSetPanel(bool tab, bool space)
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::CharSet;
    p.tabInSet = tab;
    p.spaceInSet = space;
    return p;
}

// Only lines with no characters at all go in this mode; a line of one space or one tab stays.
DeletePanel emptyPanel()
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Empty;
    return p;
}

class DeleteModeCases : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(DeleteModeCases, RemovesTheLinesTheModeNames)
{
    TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.write("f.txt", c.before);
    JobContext context = test::makeContext(dir, {path});
    // Some cases pass bytes such as NUL through, which would make the file look binary.
    context.binary = true;
    // The data folder (which keeps the old content for undo) is elsewhere.
    TempDir data;
    context.dataDir = data.path();
    RecordingUi ui;
    EXPECT_EQ(runJob(c.panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), c.after);
    // Nothing is left beside the file.
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"f.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    DeleteLines, DeleteModeCases,
    ::testing::Values(
        ModeCase{"key_aa_three_times_removes_aaaa", keyPanel("aa", "3"), "aaaa\naaa\nb\n",
                 crlf({"aaa", "b"})},
        ModeCase{"key_aa_four_times_keeps_aaaa", keyPanel("aa", "4"), "aaaa\n", crlf({"aaaa"})},
        ModeCase{"key_ignoring_case", keyPanel("Ab", "2", true), "xabAB\nab\n", crlf({"ab"})},
        ModeCase{"key_exact_case", keyPanel("Ab", "2"), "xabAB\nAbAb\n", crlf({"xabAB"})},
        ModeCase{"key_with_leading_space", keyPanel(" b", "1"), "a b\nab\n", crlf({"ab"})},
        // The key is used as typed: spaces alone are a key, as in Find lines.
        ModeCase{"key_of_spaces", keyPanel("  ", "1"), "a  b\na b\n  \n \n", crlf({"a b", " "})},
        ModeCase{"key_chinese", keyPanel("苹果", "1"), "我爱苹果\r\n我爱香蕉\r\n", crlf({"我爱香蕉"})},
        ModeCase{"key_folds_beyond_ascii", keyPanel("ÄPFEL", "1", true), "äpfel\nbirne\n", crlf({"birne"})},
        ModeCase{"keep_key_lines", keepPanel("aa", "1"), "aaaa\nb\nxaa\n\n", crlf({"aaaa", "xaa"})},
        ModeCase{"keep_key_three_times", keepPanel("aa", "3"), "aaaa\naaa\nb\n", crlf({"aaaa"})},
        ModeCase{"keep_key_ignoring_case", keepPanel("Ab", "1", true), "xaB\nab\nb\n", crlf({"xaB", "ab"})},
        ModeCase{"keep_key_exact_case", keepPanel("Ab", "1"), "xaB\nAb\nb\n", crlf({"Ab"})},
        ModeCase{"keep_key_chinese", keepPanel("苹果", "1"), "我爱苹果\r\n我爱香蕉\r\n", crlf({"我爱苹果"})},
        ModeCase{"keep_pattern", keepPanel("^\\d+$", "1", false, true), "12\nx1\n\n345\n",
                 crlf({"12", "345"})},
        ModeCase{"keep_pattern_ignoring_case_twice", keepPanel("e.r", "2", true, true),
                 "Error: error\nerror\nERROR EXR\n", crlf({"Error: error", "ERROR EXR"})},
        ModeCase{"keep_no_match_empties_the_file", keepPanel("zz", "1"), "a\nb\n", ""},
        ModeCase{"empty_lines_only", emptyPanel(), "a\n\n \n\t\n\nb", crlf({"a", " ", "\t", "b"})},
        ModeCase{"space_set", charSetPanel(false, true), "   \n\n \t\nx \n", crlf({" \t", "x "})},
        ModeCase{"tab_set", charSetPanel(true, false), "\t\t\n \t\n\n", crlf({" \t"})},
        ModeCase{"tab_and_space_set", charSetPanel(true, true), "   \n\n \t\nx \n", crlf({"x "})},
        ModeCase{"empty_file_stays_empty", emptyPanel(), "", ""},
        ModeCase{"kept_bytes_pass_unchanged", keyPanel("zz", "1"),
                 std::string("\0\xff\xfe\r\nzz\n\x81\x40", 10),
                 std::string("\0\xff\xfe\r\n\x81\x40\r\n", 9)}),
    [](const auto& info) { return info.param.name; });

// The third line is a two-byte character followed by a real "a", so it must go, while the first
// must stay; a search byte by byte would remove both. The literal is split before that "a" because
// a hex escape takes in every hex digit after it.
TEST(DeleteLines, Gb18030TrailBytesAreNoKeyLetters)
{
    TempDir dir;
    // 乁 is 81 41 in GB18030: its second byte is "A" but the line holds no letter A.
    const std::string path = dir.write("f.txt", "\x81\x41\r\nA\r\n\x81\x40"
                                                "a\r\n");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "gb18030";
    RecordingUi ui;
    EXPECT_EQ(runJob(keyPanel("A", "1", true), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "\x81\x41\r\n");
}

// calls is the full list of UI calls in order, so an extra, missing or reordered call fails the
// case.
struct CheckCase
{
    const char* name;
    DeletePanel panel;
    JobOutcome outcome;
    std::vector<std::string> calls;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both ends are passed as typed, which lets cases use blanks, words and numbers too large for 32
// bits.
DeletePanel rangePanel(std::string start, std::string end)
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Range;
    p.firstLine = std::move(start);
    p.lastLine = std::move(end);
    return p;
}

class DeleteCheckCases : public ::testing::TestWithParam<CheckCase>
{
};

// None of the expected lists holds busy:1, the call a started job makes, yet each ends with
// busy:0.
TEST_P(DeleteCheckCases, RefusesBeforeTouchingAnyFile)
{
    TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.write("f.txt", "a\nb\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    EXPECT_EQ(runJob(c.panel, context, ui).outcome, c.outcome);
    EXPECT_EQ(ui.calls, c.calls);
    // The LF ends matter here: a rewrite would have turned them into CR LF, even with both lines
    // kept.
    EXPECT_EQ(readFile(path), "a\nb\n");
}

// Line numbers and counts start at 1, and the message says so.
const std::string kPositiveRange = "中应填写 1 至 2147483647 之间的整数，请重新输入！";

// Checks stop at the first problem, so each case shows one message and moves the focus once. With
// an empty key and the count "x", only the key is reported. A blank end box is filled from the
// start box before anything is checked, hence set:LastLine=1.5 ahead of the message about 1.5. The
// value 2147483648 is one more than a 32-bit signed integer holds.
INSTANTIATE_TEST_SUITE_P(
    DeleteLines, DeleteCheckCases,
    ::testing::Values(
        CheckCase{"both_range_boxes_empty",
                  rangePanel("", "  "),
                  JobOutcome::Refused,
                  {"set:LastLine=", "message:请输入要删除的行！", "focus:FirstLine", "busy:0"}},
        CheckCase{"start_not_a_number",
                  rangePanel("abc", "3"),
                  JobOutcome::Refused,
                  {"message:“删除第…行”" + kPositiveRange, "focus:FirstLine", "busy:0"}},
        CheckCase{"end_out_of_range",
                  rangePanel("1", "2147483648"),
                  JobOutcome::Refused,
                  {"message:“行至第…行”" + kPositiveRange, "focus:LastLine", "busy:0"}},
        CheckCase{"end_filled_from_invalid_start",
                  rangePanel("1.5", ""),
                  JobOutcome::Refused,
                  {"set:LastLine=1.5", "message:“删除第…行”" + kPositiveRange, "focus:FirstLine", "busy:0"}},
        CheckCase{"key_checked_before_count",
                  keyPanel("", "x"),
                  JobOutcome::Refused,
                  {"message:请输入要删除行的匹配字！", "focus:DeleteKey", "busy:0"}},
        CheckCase{"count_not_a_number",
                  keyPanel("a", "two"),
                  JobOutcome::Refused,
                  {"message:“出现…次的行”" + kPositiveRange, "focus:DeleteKeyCount", "busy:0"}},
        // A count below 1 would remove every line of every file.
        CheckCase{"count_zero",
                  keyPanel("zzz", "0"),
                  JobOutcome::Refused,
                  {"message:“出现…次的行”" + kPositiveRange, "focus:DeleteKeyCount", "busy:0"}},
        CheckCase{"count_negative",
                  keyPanel("zzz", "-3"),
                  JobOutcome::Refused,
                  {"message:“出现…次的行”" + kPositiveRange, "focus:DeleteKeyCount", "busy:0"}},
        // It would remove nothing and still say the job was done.
        CheckCase{
            "start_after_end",
            rangePanel("7", "4"),
            JobOutcome::Refused,
            {"message:“删除第…行”的行号大于“行至第…行”的行号，请重新输入！", "focus:FirstLine", "busy:0"}},
        // No line can hold a line break.
        CheckCase{"key_with_a_line_break",
                  keyPanel("a\nb", "1"),
                  JobOutcome::Refused,
                  {"message:“删除含关键字”中含有换行符，而一行之中不会有换行符，请重新输入！",
                   "focus:DeleteKey", "busy:0"}},
        // Keeping the matching lines asks for the same key and count as deleting them.
        CheckCase{"keep_without_key",
                  keepPanel("", "1"),
                  JobOutcome::Refused,
                  {"message:请输入要删除行的匹配字！", "focus:DeleteKey", "busy:0"}},
        CheckCase{"keep_count_zero",
                  keepPanel("a", "0"),
                  JobOutcome::Refused,
                  {"message:“出现…次的行”" + kPositiveRange, "focus:DeleteKeyCount", "busy:0"}},
        CheckCase{"no_character_ticked",
                  charSetPanel(false, false),
                  JobOutcome::Refused,
                  {"message:“删除只含有以下特列字符的行”要勾选“TAB键符”和“空格字符”中的至少一项！",
                   "focus:CharSetTab", "busy:0"}}),
    [](const auto& info) { return info.param.name; });

TEST(DeleteLines, EmptyEndBoxIsFilledFromTheStartBox)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", numberedLines(6));
    const std::string b = dir.write("b.txt", numberedLines(5));
    JobContext context = test::makeContext(dir, {a, b});
    RecordingUi ui;
    EXPECT_EQ(runJob(rangePanel(" 4", " "), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"set:LastLine= 4", "busy:1", "busy:0"}));
    EXPECT_EQ(readFile(a), crlf({"L1", "L2", "L3", "L5", "L6"}));
    EXPECT_EQ(readFile(b), crlf({"L1", "L2", "L3", "L5"}));
}

TEST(DeleteLines, EmptyCountBoxIsFilledWithOne)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "apple\npear\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    EXPECT_EQ(runJob(keyPanel("app", ""), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"set:DeleteKeyCount=1", "busy:1", "busy:0"}));
    EXPECT_EQ(readFile(path), crlf({"pear"}));
}

// The chosen ending applies to the whole output: the CR LF of the first line becomes LF, and the
// last line, which had no ending, gets one.
TEST(DeleteLines, LfLineEndingIsWrittenWhenChosen)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a\r\n\r\nb");
    JobContext context = test::makeContext(dir, {path});
    context.lineEnding = LineEnding::Lf;
    DeleteEmptyLines(path, context, 0);
    EXPECT_EQ(readFile(path), "a\nb\n");
}

// A failure does not roll back earlier files: a.txt stays processed, and c.txt keeps its LF ends
// and its empty line because it was never reached.
TEST(DeleteLines, MissingFileStopsTheJobAfterTheFilesBefore)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\n\ny\n");
    const std::string c = dir.write("c.txt", "x\n\ny\n");
    JobContext context = test::makeContext(dir, {a, dir.file("missing.txt"), c});
    context.jobs = 1; // one file at a time: nothing after the failing file is started
    RecordingUi ui;
    const JobResult result = runJob(emptyPanel(), context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_NE(result.error.find("missing.txt"), std::string::npos);
    EXPECT_EQ(readFile(a), crlf({"x", "y"}));
    EXPECT_EQ(readFile(c), "x\n\ny\n");
}

// The flag is set before the job starts, so the run must end as Cancelled rather than Completed or
// Failed, with the file unchanged and nothing left beside it. The context holds only a pointer, so
// the flag has to outlive runJob.
TEST(DeleteLines, CancelLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", numberedLines(100));
    JobContext context = test::makeContext(dir, {path});
    std::atomic<bool> cancel{true};
    context.cancel = &cancel;
    RecordingUi ui;
    EXPECT_EQ(runJob(rangePanel("1", "5"), context, ui).outcome, JobOutcome::Cancelled);
    EXPECT_EQ(readFile(path), numberedLines(100));
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"f.txt"}));
}

} // namespace
