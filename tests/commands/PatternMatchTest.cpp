/*
 * Tests regular expression matching at two levels. The first half calls PatternMatcher and
 * CountPatternMatch directly, with a TextCodec that decides how the line's bytes form characters,
 * and covers match counts, refused patterns and the match limit. The second half runs the delete
 * and find commands with the regex box ticked and checks the files, the result box and the
 * messages. A pattern that does not compile is refused before any file is changed, while one that
 * exceeds the match limit stops a job already running.
 */
#include "commands/PatternMatch.h"
#include "TestSupport.h"
#include "commands/DeleteLines.h"
#include "textio/TextCodec.h"

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

struct PatternCase
{
    const char* name;
    // Decides where characters begin and end. The bytes 81 41 hold no match for the pattern A in
    // gb18030, where they are one character, but one match in UTF-8, where 41 stands alone as a
    // letter.
    const char* encoding;
    std::string text;
    std::string pattern;
    bool ignoreCase;
    // Empty matches count too, at most one per position. The pattern a* on baaa gives 3: an empty
    // match before b, the run aaa, and an empty match at the end. On 中文 the pattern x* gives 3, as
    // the search steps by characters and not by bytes.
    std::int64_t matches; // non-overlapping matches in text
};

void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << c.name;
}

class PatternCases : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P(PatternCases, CountsNonOverlappingMatches)
{
    const auto& c = GetParam();
    const TextCodec codec(c.encoding);
    const PatternMatcher pattern(c.pattern, c.ignoreCase, codec);
    EXPECT_EQ(pattern.count(c.text, 1000), c.matches);
    // A line is taken at exactly that many matches and not at one more; counting stops at the limit.
    EXPECT_TRUE(CountPatternMatch(c.text, pattern, static_cast<std::int32_t>(c.matches)));
    // For a case with 0 matches the check above passes without any matching, so this one, asking
    // for at least 1, is what proves that nothing matched.
    EXPECT_FALSE(CountPatternMatch(c.text, pattern, static_cast<std::int32_t>(c.matches + 1)));
    if (c.matches > 1) {
        // With three matches and a limit of 2 the count is 2. A single match is left out because
        // its limit would be 0.
        EXPECT_EQ(pattern.count(c.text, c.matches - 1), c.matches - 1);
    }
}

// GB18030 bytes: 中 is D6 D0, 文 is CE C4, 乁 is 81 41 (its second byte is "A"), ２ (full-width) is A3 B2.
INSTANTIATE_TEST_SUITE_P(
    PatternMatch, PatternCases,
    ::testing::Values(
        PatternCase{"digit_class_takes_full_width_digits", "UTF-8", "第２章 第10节", "\\d+", false, 2},
        PatternCase{"word_class_takes_chinese", "UTF-8", "中文abc 日本", "\\w+", false, 2},
        PatternCase{"posix_alpha_takes_chinese", "UTF-8", "汉字", "^[[:alpha:]]+$", false, 1},
        PatternCase{"han_property", "UTF-8", "abc中文def汉", "\\p{Han}+", false, 2},
        PatternCase{"dot_is_one_character", "UTF-8", "中文", "^..$", false, 1},
        PatternCase{"anchored_start", "UTF-8", "Total 5", "^Total", false, 1},
        PatternCase{"anchored_start_elsewhere", "UTF-8", "Sub Total", "^Total", false, 0},
        PatternCase{"anchored_end", "UTF-8", "id=12345", "\\d{3}$", false, 1},
        PatternCase{"date_prefix", "UTF-8", "2024-05-17 10:00 ok", "^\\d{4}-\\d{2}-\\d{2}", false, 1},
        PatternCase{"alternation", "UTF-8", "error: disk; warning: cpu; error", "error|warning", false, 3},
        PatternCase{"ip_address", "UTF-8", "from 192.168.1.20 to 10.0.0.1",
                    "\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b", false, 2},
        PatternCase{"exact_case_by_default", "UTF-8", "ERROR error", "error", false, 1},
        PatternCase{"caseless_ascii", "UTF-8", "ERROR error Error", "error", true, 3},
        PatternCase{"caseless_greek", "UTF-8", "ΣΟΦΊΑ σοφία", "σοφία", true, 2},
        PatternCase{"caseless_greek_final_sigma", "UTF-8", "ΟΔΟΣ", "οδος", true, 1},
        PatternCase{"exact_greek", "UTF-8", "ΟΔΟΣ", "οδος", false, 0},
        PatternCase{"caseless_cyrillic", "UTF-8", "Привет МИР, мир", "мир", true, 2},
        PatternCase{"caseless_class", "UTF-8", "ДА да", "[а-я]+", true, 2},
        PatternCase{"non_overlapping", "UTF-8", "aaaa", "aa", false, 2},
        PatternCase{"non_overlapping_aba", "UTF-8", "ababa", "aba", false, 1},
        PatternCase{"numbers_in_a_line", "UTF-8", "a1b22c333", "\\d+", false, 3},
        PatternCase{"empty_matches_once_per_position", "UTF-8", "abc", "x*", false, 4},
        PatternCase{"empty_match_steps_a_whole_character", "UTF-8", "中文", "x*", false, 3},
        PatternCase{"empty_and_non_empty_matches", "UTF-8", "baaa", "a*", false, 3},
        PatternCase{"empty_line_matches_empty_pattern", "UTF-8", "", "^$", false, 1},
        PatternCase{"lookahead_is_empty", "UTF-8", "a1a2a", "a(?=\\d)", false, 2},
        PatternCase{"invalid_utf8_bytes_match_nothing", "UTF-8", "\xff\xfe", "^.+$", false, 0},
        PatternCase{"invalid_utf8_line_still_matches", "UTF-8", "a\xff b1 \xc3(", "b\\d", false, 1},
        PatternCase{"invalid_utf8_empty_matches_step_a_byte", "UTF-8", "\xff\xfe", "x*", false, 3},
        PatternCase{"invalid_utf8_around_chinese", "UTF-8", "\xe4\xb8\xff中", "\\p{Han}", false, 1},
        PatternCase{"cut_multibyte_character", "UTF-8", "\xe4\xb8", "\\w", false, 0},
        PatternCase{"gb18030_chinese_and_digits", "gb18030", "\xd6\xd0\xce\xc4\xa3\xb2", "^\\p{Han}{2}\\d$",
                    false, 1},
        PatternCase{"gb18030_trail_byte_is_no_letter", "gb18030", "\x81\x41", "A", true, 0},
        PatternCase{"utf8_reads_the_same_bytes_as_a_letter", "UTF-8", "\x81\x41", "A", false, 1},
        PatternCase{"gb18030_caseless", "gb18030", "\xd6\xd0 APPLE apple", "apple", true, 2},
        PatternCase{"gb18030_ascii_line", "gb18030", "id=42", "\\d+", false, 1},
        PatternCase{"gb18030_undecodable_byte_is_one_character", "gb18030",
                    "\xff"
                    "x",
                    "^.x$", false, 1}),
    [](const auto& info) { return info.param.name; });

TEST(PatternMatch, CountOfZeroOrLessIsMetWithoutMatching)
{
    const TextCodec codec("UTF-8");
    // This pattern occurs in neither text, so the two true results can come only from the minimum
    // being zero or less.
    const PatternMatcher pattern("zzz", false, codec);
    EXPECT_TRUE(CountPatternMatch("abc", pattern, 0));
    EXPECT_TRUE(CountPatternMatch("", pattern, -5));
    EXPECT_FALSE(CountPatternMatch("abc", pattern, 1));
}

struct BadPatternCase
{
    const char* name;
    std::string pattern;
    std::string message;
};

void PrintTo(const BadPatternCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadPatternCases : public ::testing::TestWithParam<BadPatternCase>
{
};

// The position is counted from 1 and in characters, and may lie just past the end: the four
// characters of (abc give 5, and [中文 gives 4 although it is seven bytes long. FAIL returns from
// the test without throwing, so the handler below does not see it.
TEST_P(BadPatternCases, AreRefusedWithPositionAndReason)
{
    const auto& c = GetParam();
    const TextCodec codec("UTF-8");
    try {
        PatternMatcher pattern(c.pattern, false, codec);
        FAIL() << "compiled: " << c.pattern;
    } catch (const PatternError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// Reasons without wording of the program's own appear as PCRE2's English text after a prefix, so
// those expected messages depend on the wording of the installed library.
INSTANTIATE_TEST_SUITE_P(
    PatternMatch, BadPatternCases,
    ::testing::Values(
        BadPatternCase{"unclosed_group", "(abc", "正则表达式有误（第 5 个字符）：缺少右括号“)”"},
        BadPatternCase{"position_counts_characters", "[中文",
                       "正则表达式有误（第 4 个字符）：字符类缺少右方括号“]”"},
        BadPatternCase{"quantifier_order", "a{3,2}",
                       "正则表达式有误（第 6 个字符）：PCRE2 报告：numbers out of order in {} quantifier"},
        BadPatternCase{"lone_backslash", "ab\\",
                       "正则表达式有误（第 4 个字符）：表达式以单独的反斜杠“\\”结尾"},
        BadPatternCase{"pattern_not_utf8", "a\xff",
                       "正则表达式有误（第 2 个字符）：PCRE2 报告：UTF-8 error: illegal byte (0xfe or 0xff)"},
        // The common reasons in the program's own words.
        BadPatternCase{"unmatched_closing_parenthesis", "ab)",
                       "正则表达式有误（第 3 个字符）：多出的右括号“)”，前面没有与之配对的“(”"},
        BadPatternCase{"nothing_to_repeat", "*ab",
                       "正则表达式有误（第 1 个字符）：重复符号（* + ? {n}）前面没有可以重复的内容"},
        BadPatternCase{"unknown_escape", "a\\iz",
                       "正则表达式有误（第 3 个字符）：无法识别的转义序列（反斜杠后的字符）"},
        BadPatternCase{"lookbehind_of_varying_length", "(?<=a+)b",
                       "正则表达式有误（第 1 个字符）：向后查找（?<= 或 ?<!）中的内容长度必须固定"},
        BadPatternCase{"unknown_property", "\\p{Klingon}",
                       "正则表达式有误（第 12 个字符）：未知的 Unicode 属性（\\p 或 \\P 之后）"}),
    [](const auto& info) { return info.param.name; });

// Backtracks exponentially on a run of a's that does not end the line.
const std::string kRunaway = "(a+)+$";
// The closing ! keeps $ from matching after the a's, and 30 of them can be divided among the
// repeats of the group in 2 to the power 29 ways. The job tests below use this line without
// setting a limit themselves, so it must be long enough to exceed the one in force there.
const std::string kRunawayLine = std::string(30, 'a') + "!";

TEST(PatternMatch, RunawayPatternIsReportedNotTakenAsNoMatch)
{
    const TextCodec codec("UTF-8");
    PatternMatcher pattern(kRunaway, false, codec);
    // A low limit makes the failure quick, yet leaves enough room for aaa to match.
    pattern.setMatchLimit(10000);
    EXPECT_EQ(pattern.count("aaa", 1), 1);
    EXPECT_THROW(pattern.count(kRunawayLine, 1), PatternLimitHit);
    try {
        pattern.count(kRunawayLine, 1);
    } catch (const PatternLimitHit& hit) {
        EXPECT_STREQ(hit.what(), "match limit exceeded");
    }
}

// Two million passes through a group would exhaust the stack if each took a level of recursion.
// The second count must come back as 0: the missing c makes the matcher back out of every pass,
// and hitting the match limit on the way would throw and fail the test.
TEST(PatternMatch, LongLinesAreMatchedWithoutRunningOutOfStack)
{
    const TextCodec codec("UTF-8");
    const PatternMatcher pattern("^(?:a|b)*c$", false, codec);
    std::string line(2'000'000, 'a');
    EXPECT_EQ(pattern.count(line + "c", 1), 1);
    EXPECT_EQ(pattern.count(line, 1), 0);
}

// The count is text, as in the panel's box, and regex is ticked; a test that wants a literal key
// has to clear it.
DeletePanel patternDeletePanel(std::string pattern, std::string count = "1", bool ignoreCase = false)
{
    DeletePanel p;
    p.mode = DeletePanel::Mode::Key;
    p.key = std::move(pattern);
    p.minCount = std::move(count);
    p.ignoreCase = ignoreCase;
    p.regex = true;
    return p;
}

FindPanel patternFindPanel(std::string pattern, std::string count = "1", bool ignoreCase = false)
{
    FindPanel p;
    p.key = std::move(pattern);
    p.minCount = std::move(count);
    p.ignoreCase = ignoreCase;
    p.regex = true;
    return p;
}

// Joins the pieces, since a job may add to the box in several calls. Searching backwards from
// position 0 can succeed only at the start, so rfind serves as a prefix test.
std::string resultBox(const RecordingUi& ui)
{
    std::string box;
    const std::string append = "append:SearchResult=";
    for (const auto& call : ui.calls) {
        if (call.rfind(append, 0) == 0)
            box += call.substr(append.size());
    }
    return box;
}

TEST(DeletePatternLines, RemovesTheMatchingLinesAndKeepsTheOthersByteForByte)
{
    TempDir dir;
    // Mixed line ends and undecodable bytes in one file. The lines that stay keep their content,
    // ff fe included, but leave with \r\n, so note 1 gains a \r.
    const std::string path =
        dir.write("f.txt", "2024-05-01 start\r\nnote 1\n2024-05-02 stop\n\xff\xfe 2024\n");
    JobContext context = test::makeContext(dir, {path});
    // The data folder (which keeps the old content for undo) is elsewhere.
    TempDir data;
    context.dataDir = data.path();
    RecordingUi ui;
    EXPECT_EQ(runJob(patternDeletePanel("^\\d{4}-\\d\\d-\\d\\d "), context, ui).outcome,
              JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "note 1\r\n\xff\xfe 2024\r\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"f.txt"}));
}

TEST(DeletePatternLines, CountBoxAsksForThatManyMatches)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a1b2c3\na1b2\n中１２３\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    // The first line has three digits and goes, the second has two and stays. The third goes as
    // well, because \d takes full-width digits.
    EXPECT_EQ(runJob(patternDeletePanel("\\d", "3"), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "a1b2\r\n");
}

TEST(DeletePatternLines, Gb18030FileKeepsItsBytes)
{
    TempDir dir;
    // 中文 and 中 then a full-width ２, in GB18030.
    const std::string path = dir.write("f.txt", "\xd6\xd0\xce\xc4\r\n\xd6\xd0\xa3\xb2\r\nabc\r\n");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "gb18030";
    RecordingUi ui;
    // The first line is Chinese throughout and is removed. The second ends in a full-width digit,
    // which is not Han, so the anchored pattern misses it.
    EXPECT_EQ(runJob(patternDeletePanel("^\\p{Han}+$"), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "\xd6\xd0\xa3\xb2\r\nabc\r\n");
}

TEST(DeletePatternLines, BadPatternIsRefusedBeforeAnyFileIsTouched)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "(abc\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    EXPECT_EQ(runJob(patternDeletePanel("(abc"), context, ui).outcome, JobOutcome::Refused);
    // The exact list shows that the message comes first, then the focus moves to the key box, and
    // that nothing else is reported before busy:0.
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"message:正则表达式有误（第 5 个字符）：缺少右括号“)”",
                                                  "focus:DeleteKey", "busy:0"}));
    EXPECT_EQ(readFile(path), "(abc\n");
}

TEST(DeletePatternLines, UntickedBoxKeepsTheKeyLiteral)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a.c\nabc\n(abc\n");
    JobContext context = test::makeContext(dir, {path});
    RecordingUi ui;
    // As a pattern a.c would also remove abc; as plain text it removes just the first line. The
    // key (abc would not even compile as a pattern, yet works as text. The second run starts from
    // the file the first one left.
    DeletePanel panel = patternDeletePanel("a.c");
    panel.regex = false;
    EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "abc\r\n(abc\r\n");
    panel.key = "(abc";
    EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "abc\r\n");
}

TEST(DeletePatternLines, RunawayPatternStopsTheJobAndLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string before = "aaa\nbbb\n" + kRunawayLine + "\naaa\n";
    const std::string a = dir.write("a.txt", before);
    const std::string b = dir.write("b.txt", "aaa\n");
    JobContext context = test::makeContext(dir, {a, b});
    context.jobs = 1; // one file at a time: nothing after the failing file is started
    RecordingUi ui;
    const JobResult result = runJob(patternDeletePanel(kRunaway), context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.error,
              "正则表达式在“" + a +
                  "”第 3 行超出了匹配的限度（match limit exceeded），处理已停止，该文件未作改动。"
                  "请简化正则表达式后再试。");
    EXPECT_EQ(readFile(a), before);
    EXPECT_EQ(readFile(b), "aaa\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(FindPatternLines, ListsTheMatchingLines)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "错误：磁盘已满\nok\nERROR 42\n");
    JobContext context = test::makeContext(dir, {a});
    RecordingUi ui;
    // Ignoring case lets error match ERROR on the third line. Line numbers count from 1 and
    // include lines that do not match.
    EXPECT_EQ(runJob(patternFindPanel("^(?:错误|error)", "1", true), context, ui).outcome,
              JobOutcome::Completed);
    EXPECT_EQ(resultBox(ui),
              "文件：" + a + " 第1行找到：错误：磁盘已满\r\n文件：" + a + " 第3行找到：ERROR 42\r\n");
}

TEST(FindPatternLines, BadPatternIsRefusedAndTheResultBoxKeepsItsText)
{
    TempDir dir;
    JobContext context = test::makeContext(dir, {dir.write("a.txt", "x\n")});
    RecordingUi ui;
    EXPECT_EQ(runJob(patternFindPanel("a{3,2}"), context, ui).outcome, JobOutcome::Refused);
    // No call on SearchResult is in the list, so the box is neither cleared nor added to when the
    // pattern is refused.
    EXPECT_EQ(ui.calls,
              (std::vector<std::string>{
                  "message:正则表达式有误（第 6 个字符）：PCRE2 报告：numbers out of order in {} quantifier",
                  "focus:SearchKey", "busy:0"}));
}

TEST(FindPatternLines, RunawayPatternStopsTheJobNamingFileAndLine)
{
    TempDir dir;
    // The third line would match as well, but the job stops at the second, so the box holds the
    // first line alone. The message lacks the delete command's words about the file being
    // unchanged.
    const std::string a = dir.write("a.txt", "aaa\n" + kRunawayLine + "\naaa\n");
    JobContext context = test::makeContext(dir, {a});
    RecordingUi ui;
    const JobResult result = runJob(patternFindPanel(kRunaway), context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.error, "正则表达式在“" + a +
                                "”第 2 行超出了匹配的限度（match limit exceeded），处理已停止。"
                                "请简化正则表达式后再试。");
    // What was found before the stop is still shown.
    EXPECT_EQ(resultBox(ui), "文件：" + a + " 第1行找到：aaa\r\n");
}

} // namespace
