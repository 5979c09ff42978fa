/*
 * Tests adding text or numbers to the lines of files, first with HeadStep, TailStep and
 * LineNumbering alone, then with whole files through runJob, then with panels that are refused.
 * The step classes return only the part a line still lacks, so their tests join it to the line and
 * compare the whole. LineNumbering keeps a counter that startFile sets back, which has to happen
 * between two files. The file tests compare exact bytes, including the CR LF that ends rewritten
 * lines here even where the input had LF.
 */
#include "commands/HeadTail.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// Shared by the head and the tail tests: text is what the line should begin or end with, line is
// the line before, and result the line after.
struct StepCase
{
    const char* text;
    const char* line;
    const char* result;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.text << " + " << c.line;
}

class HeadStepCases : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(HeadStepCases, CompletesTheBeginning)
{
    const TextCodec codec("UTF-8");
    const auto& c = GetParam();
    const HeadStep step(c.text, codec);
    // The longest end of the text that the line already begins with is not added again. For "ab"
    // and "bcd" that is "b", so "a" is missing and the result is "abcd".
    EXPECT_EQ(std::string(step.missingPart(c.line)) + c.line, c.result);
}

// "aaa" before "aab" shows that the longest overlap counts: the line begins with "aa", so one "a"
// is added, giving "aaab". The line "a" does not begin with any end of "ab", so it gets the full
// text and becomes "aba". "Ab" and "abc" do not overlap, because case matters.
INSTANTIATE_TEST_SUITE_P(HeadTail, HeadStepCases,
                         ::testing::Values(StepCase{"ab", "xyz", "abxyz"}, StepCase{"ab", "abc", "abc"},
                                           StepCase{"ab", "bcd", "abcd"}, StepCase{"ab", "a", "aba"},
                                           StepCase{"ab", "", "ab"}, StepCase{"abc", "bcx", "abcx"},
                                           StepCase{"Ab", "abc", "Ababc"}, StepCase{"[", "[b]", "[b]"},
                                           StepCase{"《注》", "注》正文", "《注》正文"},
                                           StepCase{"《注》", "》", "《注》"},
                                           StepCase{"aaa", "aab", "aaab"}));

class TailStepCases : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(TailStepCases, CompletesTheEnd)
{
    const TextCodec codec("UTF-8");
    const auto& c = GetParam();
    const TailStep step(c.text, codec);
    // The mirror image of the head: the longest beginning of the text that the line already ends
    // with is left out. For "xyz" and "abxy" that is "xy", so only "z" is added.
    EXPECT_EQ(c.line + std::string(step.missingPart(c.line)), c.result);
}

// With "aab" and the line "aaa", the line ends with "aa", so only "b" is missing and the result is
// "aaab". "Xy" after "ax" is added in full, because the small x is not the capital one.
INSTANTIATE_TEST_SUITE_P(HeadTail, TailStepCases,
                         ::testing::Values(StepCase{"xyz", "ab", "abxyz"}, StepCase{"xyz", "abx", "abxyz"},
                                           StepCase{"xyz", "abxy", "abxyz"},
                                           StepCase{"xyz", "abxyz", "abxyz"}, StepCase{"xyz", "", "xyz"},
                                           StepCase{"Xy", "ax", "axXy"},
                                           StepCase{".txt", "readme", "readme.txt"},
                                           StepCase{"。」", "他说。", "他说。」"},
                                           StepCase{"aab", "aaa", "aaab"}));

TEST(HeadTail, Gb18030SecondBytesAreNotCharacters)
{
    const TextCodec codec("gb18030");
    // 丂 is 81 40: its second byte reads "@" as a byte, but the line does not end with the character "@".
    const TailStep tail("@x", codec);
    // The byte 40 at the end belongs to the character 81 40, so nothing of "@x" is there yet.
    // After a real "@", as in the next check, only "x" is missing.
    EXPECT_EQ(tail.missingPart("\x81\x40"), "@x");
    EXPECT_EQ(tail.missingPart("a@"), "x");
    const HeadStep head("x\x81\x40", codec);
    // The line begins with the whole character 81 40, with which the text ends, so only "x" is
    // missing. A line that begins with 40 alone has just the second byte of it and gets the full
    // text.
    EXPECT_EQ(head.missingPart("\x81\x40z"), "x");
    EXPECT_EQ(head.missingPart("\x40z"), "x\x81\x40");
}

TEST(HeadTail, NumberingWithAndWithoutTitle)
{
    // The arguments are the title, whether a title row is wanted, and the separator that follows
    // each number.
    LineNumbering plain("", false, "\t");
    EXPECT_EQ(plain.next(), "1\t");
    EXPECT_EQ(plain.next(), "2\t");
    plain.startFile();
    EXPECT_EQ(plain.next(), "1\t");

    // The title is given out for the first line, so the numbers begin with 1 on the second. It is
    // followed by the separator as well, and startFile brings it back.
    LineNumbering titled("行号", true, " ");
    EXPECT_EQ(titled.next(), "行号 ");
    EXPECT_EQ(titled.next(), "1 ");
    EXPECT_EQ(titled.next(), "2 ");
    titled.startFile();
    EXPECT_EQ(titled.next(), "行号 ");

    // Counting to 10001 passes every point up to there at which a number gets longer: 9 to 10, 99
    // to 100, 999 to 1000 and 9999 to 10000. ASSERT stops at the first wrong number instead of
    // reporting thousands.
    LineNumbering counting("", false, "|");
    for (int i = 1; i <= 10001; ++i)
        ASSERT_EQ(counting.next(), std::to_string(i) + "|");
}

HeadTailPanel customPanel(std::string head, std::string tail)
{
    HeadTailPanel p;
    p.lineNumbers = false;
    p.headText = std::move(head);
    p.tailText = std::move(tail);
    return p;
}

using Sep = HeadTailPanel::Separator;

// Takes no head text, since numbers stand in its place; head_text_ignored_when_numbering sets one
// by hand to show that it has no effect.
HeadTailPanel numberPanel(HeadTailPanel::Separator separator, bool title, std::string tail = "")
{
    HeadTailPanel p;
    p.lineNumbers = true;
    p.separator = separator;
    p.titleRow = title;
    p.tailText = std::move(tail);
    return p;
}

// The panel with 删除行首空白 and/or 删除行尾空白 ticked.
HeadTailPanel trimming(HeadTailPanel p, bool start, bool end)
{
    p.trimStart = start;
    p.trimEnd = end;
    return p;
}

// The contents are std::string and not C strings, so that a case can hold NUL bytes.
struct FileCase
{
    const char* name;
    HeadTailPanel panel;
    std::string before;
    std::string after;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeadTailFileCases : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(HeadTailFileCases, RewritesEveryLine)
{
    TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.write("f.txt", c.before);
    JobContext context = test::makeContext(dir, {path});
    // Some cases pass bytes such as NUL through, which would make the file look binary.
    context.binary = true;
    RecordingUi ui;
    EXPECT_EQ(runJob(c.panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), c.after);
    // The pointer is left as it is.
    EXPECT_EQ(std::count(ui.calls.begin(), ui.calls.end(), "busy:1"), 0);
}

// The head is added first, and the tail is then matched against the result: with "ab" and "bx" an
// empty line becomes "ab", whose "b" already begins the tail, so only "x" follows and the line is
// "abx". A last line without a line end gets one, while an empty file has no lines and stays
// empty. Lines made up of the trimmed blanks stay as empty lines and are not removed.
INSTANTIATE_TEST_SUITE_P(
    HeadTail, HeadTailFileCases,
    ::testing::Values(
        FileCase{"brackets", customPanel("[", "]"), "a\n[b]\n[c\n\n", "[a]\r\n[b]\r\n[c]\r\n[]\r\n"},
        FileCase{"tail_completes_the_head", customPanel("ab", "bx"), "\nb\n", "abx\r\nabx\r\n"},
        FileCase{"tail_only", customPanel("", ".txt"), "readme\nnotes.txt", "readme.txt\r\nnotes.txt\r\n"},
        FileCase{"head_only", customPanel("ab", ""), "xyz\nabc\nbcd\na\n\n",
                 "abxyz\r\nabc\r\nabcd\r\naba\r\nab\r\n"},
        FileCase{"numbers_tab", numberPanel(Sep::Tab, false), "Name\nTom\nAnn\n",
                 "1\tName\r\n2\tTom\r\n3\tAnn\r\n"},
        FileCase{"numbers_tab_title", numberPanel(Sep::Tab, true), "Name\nTom\nAnn\n",
                 "行号\tName\r\n1\tTom\r\n2\tAnn\r\n"},
        FileCase{"numbers_space_tail", numberPanel(Sep::Space, false, ";"), "Tom\n", "1 Tom;\r\n"},
        FileCase{"numbers_no_separator", numberPanel(Sep::None, false), "a\nb\n", "1a\r\n2b\r\n"},
        FileCase{"numbers_empty_line", numberPanel(Sep::Tab, false, "]"), "\n", "1\t]\r\n"},
        FileCase{"title_only_in_one_line_file", numberPanel(Sep::Tab, true), "Name", "行号\tName\r\n"},
        FileCase{"head_text_ignored_when_numbering",
                 [] {
                     // numberPanel has no parameter for the head text, so a lambda that is called
                     // at once builds this panel.
                     HeadTailPanel p = numberPanel(Sep::Space, false);
                     p.headText = "XX";
                     return p;
                 }(),
                 "a\n", "1 a\r\n"},
        FileCase{"numbers_past_nine_unaligned", numberPanel(Sep::Space, false),
                 "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n",
                 "1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n6 f\r\n7 g\r\n8 h\r\n9 i\r\n10 j\r\n"},
        FileCase{"trim_both_alone", trimming(customPanel("", ""), true, true),
                 " \t a b \t\n\u3000x\u3000\n  \n\n", "a b\r\nx\r\n\r\n\r\n"},
        FileCase{"trim_start_keeps_the_end", trimming(customPanel("", ""), true, false), "\u3000 a \u3000\n",
                 "a \u3000\r\n"},
        FileCase{"trim_end_keeps_the_start", trimming(customPanel("", ""), false, true), "\u3000 a \u3000\n",
                 "\u3000 a\r\n"},
        // Trimming comes first, so a head already there behind blanks is not repeated.
        FileCase{"trim_before_head_and_tail", trimming(customPanel("[", "]"), true, true),
                 "  [a] \n\u3000b\t\n", "[a]\r\n[b]\r\n"},
        FileCase{"trim_before_numbers", trimming(numberPanel(Sep::Tab, false), true, true), "  a  \n",
                 "1\ta\r\n"},
        // Other blanks (no-break space, ideographic comma) stay.
        FileCase{"trim_only_those_blanks", trimming(customPanel("", ""), true, true),
                 "\u00a0a\u00a0\n\u3001b\u3001\n", "\u00a0a\u00a0\r\n\u3001b\u3001\r\n"},
        FileCase{"empty_file_stays_empty", customPanel("[", "]"), "", ""},
        FileCase{"bytes_pass_unchanged", customPanel("", "]"), std::string("\0\xff\n", 3),
                 std::string("\0\xff]\r\n", 5)}),
    [](const auto& info) { return info.param.name; });

TEST(HeadTail, SecondRunChangesNothingWithTextsButNumbersAgain)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a\n[b\nc]\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    ASSERT_EQ(runJob(customPanel("[", "]"), context, ui).outcome, JobOutcome::Completed);
    const std::string once = readFile(path);
    EXPECT_EQ(once, "[a]\r\n[b]\r\n[c]\r\n");
    // The second run finds both brackets in place on every line, so the missing parts are empty
    // and the bytes stay the same.
    ASSERT_EQ(runJob(customPanel("[", "]"), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), once);

    // Numbers are put in front without a look at what the line begins with, so numbering twice
    // gives "1", a tab, "1", a tab and then the line.
    ASSERT_EQ(runJob(numberPanel(Sep::Tab, false), context, ui).outcome, JobOutcome::Completed);
    ASSERT_EQ(runJob(numberPanel(Sep::Tab, false), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "1\t1\t[a]\r\n2\t2\t[b]\r\n3\t3\t[c]\r\n");
}

TEST(HeadTail, EachFileGetsItsOwnTitleAndNumbers)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "Name\nTom\nAnn\n");
    const std::string b = dir.write("b.txt", "Title\nEve\n");
    for (const bool title : {false, true}) {
        // The first round has rewritten both files, so they are restored here; otherwise the
        // second would number lines that already carry numbers.
        dir.write("a.txt", "Name\nTom\nAnn\n");
        dir.write("b.txt", "Title\nEve\n");
        JobContext context = test::makeContext(dir, {a, b});
        RecordingUi ui;
        ASSERT_EQ(runJob(numberPanel(Sep::Tab, title), context, ui).outcome, JobOutcome::Completed);
        // With a title the first line of each file counts as its heading and the numbers start
        // below it. Without one that line is number 1. In both cases b.txt starts afresh and does
        // not go on from a.txt.
        if (title) {
            EXPECT_EQ(readFile(a), "行号\tName\r\n1\tTom\r\n2\tAnn\r\n");
            EXPECT_EQ(readFile(b), "行号\tTitle\r\n1\tEve\r\n");
        } else {
            EXPECT_EQ(readFile(a), "1\tName\r\n2\tTom\r\n3\tAnn\r\n");
            EXPECT_EQ(readFile(b), "1\tTitle\r\n2\tEve\r\n");
        }
    }
}

TEST(HeadTail, TitleIsWrittenInTheFilesEncoding)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "\xd0\xd5\xc3\xfb\r\n"); // 姓名
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "gb18030";
    RecordingUi ui;
    ASSERT_EQ(runJob(numberPanel(Sep::Tab, true, "。"), context, ui).outcome, JobOutcome::Completed);
    // Title and tail are both converted to the file's encoding, 行号 to D0 D0 BA C5 and 。 to A1 A3,
    // while the bytes of the line itself pass unchanged.
    EXPECT_EQ(readFile(path), "\xd0\xd0\xba\xc5\t\xd0\xd5\xc3\xfb\xa1\xa3\r\n"); // 行号⇥姓名。
}

TEST(HeadTail, TrimTakesWholeGb18030Characters)
{
    TempDir dir;
    // 啊 and two full-width spaces (A1 A1 each); then 81 A1 (one character) and a stray A1, whose last two
    // bytes look like a full-width space but are not one.
    const std::string path = dir.write("f.txt", "\xa1\xa1\xb0\xa1\xa1\xa1\xa1\xa1\r\n\x81\xa1\xa1\r\n");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "gb18030";
    RecordingUi ui;
    ASSERT_EQ(runJob(trimming(customPanel("", ""), true, true), context, ui).outcome, JobOutcome::Completed);
    // Cutting A1 A1 off the end of the second line by bytes would leave a lone 81 and destroy its
    // character. Read from the front, 81 A1 belongs together and the last A1 stands alone, so
    // nothing is trimmed there.
    EXPECT_EQ(readFile(path), "\xb0\xa1\r\n\x81\xa1\xa1\r\n");
}

struct HeadTailCheckCase
{
    const char* name;
    HeadTailPanel panel;
    // Part of the case because two of the refusals depend on it: ISO-8859-1 has neither 中 nor →.
    const char* encoding;
    JobOutcome outcome;
    std::vector<std::string> calls;
};

void PrintTo(const HeadTailCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeadTailCheckCases : public ::testing::TestWithParam<HeadTailCheckCase>
{
};

TEST_P(HeadTailCheckCases, EndWithoutTouchingAFile)
{
    TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.write("f.txt", "a\n");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = c.encoding;
    RecordingUi ui;
    EXPECT_EQ(runJob(c.panel, context, ui).outcome, c.outcome);
    EXPECT_EQ(ui.calls, c.calls);
    // The LF must still be there too: a rewrite would have turned it into CR LF even without
    // adding any text.
    EXPECT_EQ(readFile(path), "a\n");
}

// The focus goes to the field at fault, or to the head when both texts are empty. The tail case
// uses a numbering panel, which shows that the tail text is checked while numbering too.
INSTANTIATE_TEST_SUITE_P(
    HeadTail, HeadTailCheckCases,
    ::testing::Values(
        HeadTailCheckCase{"custom_with_both_texts_empty",
                          customPanel("", ""),
                          "UTF-8",
                          JobOutcome::Refused,
                          {"message:请在“行首：自定义”或“行尾：自定义”中输入要加在每行前后的文字！",
                           "focus:HeadText", "busy:0"}},
        HeadTailCheckCase{"head_the_encoding_cannot_hold",
                          customPanel("中", ""),
                          "ISO-8859-1",
                          JobOutcome::Refused,
                          {"message:“行首：自定义”中有编码 ISO-8859-1 无法表示的字符，请重新输入！",
                           "focus:HeadText", "busy:0"}},
        HeadTailCheckCase{"tail_the_encoding_cannot_hold",
                          numberPanel(Sep::Tab, false, "→"),
                          "ISO-8859-1",
                          JobOutcome::Refused,
                          {"message:“行尾：自定义”中有编码 ISO-8859-1 无法表示的字符，请重新输入！",
                           "focus:TailText", "busy:0"}}),
    [](const auto& info) { return info.param.name; });

// The counterpart of custom_with_both_texts_empty: numbers already give each line something to
// add, so two empty texts are no reason to refuse. Trimming alone is enough as well, as
// trim_both_alone shows.
TEST(HeadTail, NumberingRunsWithBothTextsEmpty)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    EXPECT_EQ(runJob(numberPanel(Sep::Tab, false), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "1\ta\r\n");
}

} // namespace
