// Replacing within one line: plain keys, patterns and their "$" forms, case, whole words and counts.
#include "commands/LineReplace.h"
#include "commands/PatternMatch.h"
#include "textio/TextCodec.h"
#include "textio/Utf8.h"

// Must come before pcre2.h, which needs the code unit width. With 8, unsuffixed names such as
// pcre2_compile stand for the functions that work on bytes, as the casts from std::string below
// require.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <optional>

using namespace lindquay;

namespace {

// All the text in a row is UTF-8. The test converts the line to the encoding under test, so each
// row runs once in UTF-8 and once in GB18030.
struct ReplaceCase
{
    const char* name;
    std::string key;
    std::string with;
    bool regex;
    bool ignoreCase;
    bool wholeWord;
    // Zero means no limit. With 2, "aaaa" becomes "bbaa".
    std::int64_t maxPerLine;
    std::string line;     // UTF-8
    std::string expected; // the line after, UTF-8
    std::int64_t count;
};

// A test parameter is a tuple of row and encoding. GoogleTest prints it element by element and
// uses this for the row.
void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineReplaceCases : public ::testing::TestWithParam<std::tuple<ReplaceCase, std::string>>
{
};

TEST_P(LineReplaceCases, ReplaceWhatTheRuleSaysAndNothingElse)
{
    const auto& [c, encoding] = GetParam();
    const TextCodec codec(encoding);
    ReplaceRule rule;
    rule.key = c.key;
    rule.replacement = c.with;
    rule.regex = c.regex;
    rule.ignoreCase = c.ignoreCase;
    rule.wholeWord = c.wholeWord;
    rule.maxPerLine = c.maxPerLine;
    const LineReplacer replacer(rule, codec);
    // Starts with text in it, so a replacer that appended to the output instead of overwriting it
    // would fail the comparison.
    std::string out = "left over";
    // Only the line is converted. Key and replacement stay UTF-8 in the rule, and the replacer
    // gets the codec to bring the two sides together.
    const std::string line = codec.fromUtf8(c.line);
    const std::int64_t n = replacer.apply(line, out);
    EXPECT_EQ(n, c.count);
    // The output is compared only when something was replaced. For a count of zero nothing is
    // promised here about what it holds, so a caller should go by the count.
    if (c.count > 0) {
        EXPECT_EQ(codec.toUtf8(out), c.expected);
    } else {
        EXPECT_EQ(c.expected, c.line) << "a case without replacements keeps its line";
    }
    // Replacing again from the start gives the same: nothing is carried from one line to the next.
    std::string again;
    EXPECT_EQ(replacer.apply(line, again), c.count);
    if (c.count > 0) {
        EXPECT_EQ(again, out);
    }
}

// Empty matches follow Perl: "x*" on "axc" matches the empty text before "a", then "x", then the
// empty text before "c" and at the end. That is four replacements and gives "-a--c-". Plain keys
// do not overlap: "aa" in "aaa" is replaced once, leaving the last "a".
const std::vector<ReplaceCase> kCases = {
    // Plain keys: the text exactly, spaces and pattern characters included; the replacement as typed.
    {"plain_key_with_spaces", "a b", "X", false, false, false, 0, "a b a  b a b", "X a  b X", 2},
    {"plain_key_of_metacharacters", ".*$\\(", "$1\\n", false, false, false, 0, "x.*$\\(y.*", "x$1\\ny.*", 1},
    {"plain_key_absent", "zzz", "X", false, false, false, 0, "no such text here", "no such text here", 0},
    {"empty_replacement_deletes_the_text", "ab", "", false, false, false, 0, "xabyab", "xy", 2},
    {"replacement_may_hold_the_key", "a", "aa", false, false, false, 0, "aba", "aabaa", 2},
    {"chinese_key", "中文", "汉语", false, false, false, 0, "中文行，中文。", "汉语行，汉语。", 2},
    {"at_most_n_per_line", "a", "b", false, false, false, 2, "aaaa", "bbaa", 2},
    {"overlapping_occurrences_replace_left_to_right", "aa", "b", false, false, false, 0, "aaa", "ba", 1},
    // Case folding: Unicode's, for Greek (final sigma too) and full-width letters; Chinese has no case.
    {"greek_ignoring_case", "σοφία", "X", false, true, false, 0, "ΣΟΦΊΑ and σοφία", "X and X", 2},
    {"final_sigma_ignoring_case", "λόγος", "X", false, true, false, 0, "ΛΌΓΟΣ λόγοσ", "X X", 2},
    {"greek_with_case", "σοφία", "X", false, false, false, 0, "ΣΟΦΊΑ and σοφία", "ΣΟΦΊΑ and X", 1},
    {"chinese_and_latin_ignoring_case", "中文abc", "X", false, true, false, 0, "中文ABC 中丈abc 中文Abc",
     "X 中丈abc X", 2},
    {"full_width_ignoring_case", "ａｂ", "X", false, true, false, 0, "ＡＢ ａｂ", "X X", 2},
    {"plain_key_ignoring_case_is_not_a_pattern", "a.c", "X", false, true, false, 0, "A.C abc", "X abc", 1},
    // Whole words by Unicode's boundaries: Han characters are words of their own.
    {"whole_word_next_to_chinese", "foo", "X", false, false, true, 0, "调用foo函数 foobar foo_bar (foo)",
     "调用X函数 foobar foo_bar (X)", 2},
    {"whole_word_chinese_key", "中文", "X", false, false, true, 0, "学中文 中文字", "学X X字", 2},
    {"whole_word_apostrophe_joins", "don", "X", false, false, true, 0, "don't don", "don't X", 1},
    {"whole_word_decimal_point_joins", "3", "X", false, false, true, 0, "3.14 3 a3", "3.14 X a3", 1},
    {"whole_word_combining_mark_joins", "cafe", "X", false, false, true, 0, "cafe\u0301 cafe", "cafe\u0301 X",
     1},
    {"whole_word_ignoring_case", "Foo", "X", false, true, true, 0, "foo FOO foox", "X X foox", 2},
    // Patterns: PCRE2's "$" forms; a backslash is an ordinary character.
    {"groups_by_number", "(\\w+)@(\\w+)", "$2 at ${1}", true, false, false, 0, "me@host", "host at me", 1},
    {"named_groups", "(?<y>\\d{4})-(?<m>\\d\\d)", "${m}/$y", true, false, false, 0, "2024-05 x", "05/2024 x",
     1},
    {"whole_match_and_dollar", "\\d+", "[$0]$$", true, false, false, 0, "a1b22", "a[1]$b[22]$", 2},
    {"backslash_is_literal", "a", "\\n\\1", true, false, false, 0, "cab", "c\\n\\1b", 1},
    {"unset_group_inserts_nothing", "(a)|(b)", "<$1$2>", true, false, false, 0, "ab", "<a><b>", 2},
    {"function_rename_with_groups", "old_name\\((\\w+)\\)", "new_name($1)", true, false, false, 0,
     "x = old_name(a) + old_name(bb);", "x = new_name(a) + new_name(bb);", 2},
    {"chinese_groups", "(\\p{Han}+)（(\\d+)）", "$2:$1", true, false, false, 0, "苹果（3） 梨（12）",
     "3:苹果 12:梨", 2},
    {"empty_matches_as_perl", "x*", "-", true, false, false, 0, "axc", "-a--c-", 4},
    {"empty_matches_between_chinese", "", "|", true, false, false, 0, "中文", "|中|文|", 3},
    {"line_start", "^", "> ", true, false, false, 0, "text", "> text", 1},
    {"line_end_anchor_holds_within_the_line", "$", ";", true, false, false, 0, "a", "a;", 1},
    {"pattern_at_most_n", "\\d", "#", true, false, false, 1, "123", "#23", 1},
    {"pattern_ignoring_case_greek", "Σ\\w+", "X", true, true, false, 0, "σοφία ΣΟΦΙΑ", "X X", 2},
    {"pattern_whole_word", "\\d+", "N", true, false, true, 0, "12 a34 56 中78", "N a34 N 中N", 3},
    {"pattern_absent", "q\\d", "X", true, false, false, 0, "abc", "abc", 0},
};

// The encoding is part of the name because each row runs once per encoding and names must be
// unique. A hyphen is not allowed in a test name, so the row "chinese_key" becomes
// "chinese_key_UTF_8".
std::string caseName(const ::testing::TestParamInfo<std::tuple<ReplaceCase, std::string>>& info)
{
    std::string encoding = std::get<1>(info.param);
    for (char& ch : encoding) {
        if (ch == '-')
            ch = '_';
    }
    return std::string(std::get<0>(info.param).name) + "_" + encoding;
}

INSTANTIATE_TEST_SUITE_P(Replace, LineReplaceCases,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("UTF-8", "GB18030")),
                         caseName);

// Leaves case, whole words and the limit per line at the defaults of ReplaceRule; a test that
// needs another value sets it on the result.
ReplaceRule ruleOf(std::string key, std::string with, bool regex)
{
    ReplaceRule rule;
    rule.key = std::move(key);
    rule.replacement = std::move(with);
    rule.regex = regex;
    return rule;
}

TEST(LineReplace, BytesOfAnotherCharacterAreNoMatchInGb18030)
{
    // A character whose second byte is the key's byte: the key is not inside it.
    const TextCodec codec("GB18030");
    std::string holder;
    // Looks for the first Chinese character whose GB18030 form is two bytes ending in the byte of
    // "A". The loop ends as soon as one is found.
    for (char32_t c = 0x4E00; c < 0x9FA5 && holder.empty(); ++c) {
        std::string utf8;
        utf8::append(utf8, c);
        const std::string bytes = codec.fromUtf8(utf8);
        if (bytes.size() == 2 && bytes[1] == 'A')
            holder = bytes;
    }
    // With an empty holder the line would be just "A", and the checks below would pass without
    // testing anything.
    ASSERT_FALSE(holder.empty());
    const LineReplacer replacer(ruleOf("A", "b", false), codec);
    std::string out;
    // The byte of "A" occurs three times in these five bytes, but only the middle one is a
    // character of its own, so one replacement is expected.
    EXPECT_EQ(replacer.apply(holder + "A" + holder, out), 1);
    EXPECT_EQ(out, holder + "b" + holder);
    const LineReplacer pattern(ruleOf("A", "b", true), codec);
    // Reuses the output of the plain replacer, so here too old content must be overwritten.
    EXPECT_EQ(pattern.apply(holder + "A" + holder, out), 1);
    EXPECT_EQ(out, holder + "b" + holder);
}

TEST(LineReplace, UndecodableBytesBesideAMatchStayAsTheyWere)
{
    for (const char* encoding : {"UTF-8", "GB18030"}) {
        SCOPED_TRACE(encoding);
        const TextCodec codec(encoding);
        // The literals are kept apart because a hex escape takes in every hex digit that follows:
        // "\xFFab" would be one escape, not a byte and two letters.
        const std::string line = std::string("\xFF") + "ab" + "\x80" + codec.fromUtf8("中b");
        for (const bool regex : {false, true}) {
            const LineReplacer replacer(ruleOf("b", "[$0]", regex), codec);
            std::string out;
            EXPECT_EQ(replacer.apply(line, out), 2);
            // The same replacement means two things: "$0" is the whole match for a pattern, giving
            // "[b]", but plain text for a plain key.
            const std::string with = regex ? "[b]" : "[$0]";
            EXPECT_EQ(out, std::string("\xFF") + "a" + with + "\x80" + codec.fromUtf8("中") + with);
        }
    }
    // Lines of other encodings are matched as UTF-8, where an undecodable byte stands as U+FFFD; a group
    // still takes the line's own bytes, not that stand-in.
    const TextCodec codec("GB18030");
    const LineReplacer groups(ruleOf("a(.)(.)", "$2$1", true), codec);
    std::string out;
    EXPECT_EQ(groups.apply(std::string("a\xFF") + "c", out), 1);
    EXPECT_EQ(out, std::string("c\xFF"));
}

TEST(LineReplace, RefusesWhatPcre2WouldRefuse)
{
    const TextCodec codec("UTF-8");
    // Faulty patterns and replacements are refused on construction, before any line is touched,
    // and the exception type tells which of the two is at fault.
    EXPECT_THROW(LineReplacer(ruleOf("(a", "x", true), codec), PatternError);
    // The pattern has two groups, the second named "n". So "$3" and "$name" refer to groups that
    // do not exist, and a "$" at the very end starts no form at all.
    for (const char* with : {"$3", "${3}", "$name", "${", "$", "a$", "${1", "$-", "$*MARX"}) {
        SCOPED_TRACE(with);
        EXPECT_THROW(LineReplacer(ruleOf("(a)(?<n>b)?", with, true), codec), ReplacementError);
    }
    // The message names what is missing.
    try {
        LineReplacer(ruleOf("(a)", "$2", true), codec);
        // Reached only if nothing was thrown; otherwise a constructor that accepted the
        // replacement would go unnoticed.
        ADD_FAILURE();
    } catch (const ReplacementError& e) {
        EXPECT_EQ(std::string(e.what()), "“替换为”引用了分组 $2，但正则表达式只有 1 个分组");
    }
    // A plain key's replacement is never read for "$".
    EXPECT_NO_THROW(LineReplacer(ruleOf("(a", "$9 ${", false), codec));
    // A replacement the encoding cannot hold.
    EXPECT_THROW(LineReplacer(ruleOf("a", "中", false), TextCodec("ISO-8859-1")), ReplacementError);
    EXPECT_THROW(LineReplacer(ruleOf("a", "中", true), TextCodec("ISO-8859-1")), ReplacementError);
}

TEST(LineReplace, StopsWhenPcre2GivesUp)
{
    const TextCodec codec("UTF-8");
    // The final "b" rules out a match, but a backtracking matcher tries each way of splitting the
    // run into "a" and "aa" first. Five letters split in 8 ways, and the number grows like the
    // Fibonacci numbers, so 40 letters far exceed the limit.
    LineReplacer replacer(ruleOf("(a|aa)+$", "x", true), codec);
    replacer.setMatchLimit(1000);
    std::string out;
    // Giving up is an exception, not a count of 0, which would look like a line without a match.
    EXPECT_THROW(replacer.apply(std::string(40, 'a') + "b", out), PatternLimitHit);
}

// pcre2_substitute's own result for the first match, or nullopt when it refuses the replacement.
std::optional<std::string> pcre2Substitute(const std::string& pattern, const std::string& subject,
                                           const std::string& with)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UTF makes pattern and subject count as UTF-8 characters, and PCRE2_UCP makes classes
    // such as \w follow Unicode.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code)
        return std::nullopt;
    std::string out(1024, '\0');
    // Holds the buffer's size going in and the length of the result coming out. A result too long
    // for the buffer would give a negative code and look like a refusal, so the cases must stay
    // short.
    PCRE2_SIZE length = out.size();
    // Without PCRE2_SUBSTITUTE_GLOBAL only the first match is replaced.
    // PCRE2_SUBSTITUTE_UNSET_EMPTY lets a group that took no part insert nothing instead of
    // causing an error.
    const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(subject.c_str()), subject.size(), 0,
                                    PCRE2_SUBSTITUTE_UNSET_EMPTY, nullptr, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(with.c_str()), with.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    // Freed before the result code is looked at, so the early return does not leak it.
    pcre2_code_free(code);
    if (rc < 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

TEST(LineReplace, ReadsTheDollarFormsAsPcre2Does)
{
    const TextCodec codec("UTF-8");
    // On "xacy" the match is "ac": group 1, also named "w", is "a", group 2 is unset and group 3
    // is "c". So "$3$1" gives "xcay" and "$2" gives "xy".
    const std::string pattern = "(*MARK:M1)(?<w>a)(b)?(c)";
    const std::string subject = "xacy";
    for (const char* with : {"$1",    "${1}x", "$2",   "$0$0",  "$$",   "$$$1",   "${w}",   "$w",       "$wx",
                             "${w}x", "$5",    "${",   "$",     "a$",   "${1",    "$*MARK", "${*MARK}", "\\1",
                             "$10",   "$01",   "$3$1", "${ 1}", "{$1}", "中$1文", "$中"}) {
        SCOPED_TRACE(with);
        const std::optional<std::string> expected = pcre2Substitute(pattern, subject, with);
        ReplaceRule rule = ruleOf(pattern, with, true);
        // Keeps to the first match, as the reference does.
        rule.maxPerLine = 1;
        // Stays empty if the replacement is refused. Two refusals therefore compare equal, and a
        // refusal on one side only fails the test.
        std::optional<std::string> got;
        try {
            const LineReplacer replacer(rule, codec);
            std::string out;
            ASSERT_EQ(replacer.apply(subject, out), 1);
            got = out;
        } catch (const ReplacementError&) {
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(LineReplace, WordBoundariesFollowUnicodesRules)
{
    struct Case
    {
        // The two characters on either side of the position, in line order, with kNoChar beyond
        // the ends. One on each side is not enough: between "n" and the apostrophe, a following
        // "t" joins the word while a following space ends it.
        char32_t before2, before1, after1, after2;
        bool boundary;
    };
    const Case cases[] = {
        {kNoChar, kNoChar, U'a', U'b', true},   // the line's start
        {U'a', U'b', kNoChar, kNoChar, true},   // its end
        {U'a', U'b', U'c', U'd', false},        // letters
        {U'a', U'1', U'2', U'b', false},        // digits among letters
        {U'a', U'b', U' ', U'c', true},         // a space
        {U'中', U'文', U'a', U'b', true},       // Han then Latin
        {U'a', U'b', U'中', U'文', true},       // Latin then Han
        {U'中', U'中', U'文', U'文', true},     // Han, one word a character
        {U'カ', U'タ', U'カ', U'ナ', false},    // Katakana
        {U'a', U'b', U'_', U'c', false},        // the underscore joins
        {U'd', U'o', U'n', U'\'', false},       // inside don't
        {U'o', U'n', U'\'', U't', false},       // before its apostrophe
        {U'n', U'\'', U't', kNoChar, false},    // after it
        {U'a', U'b', U'\'', U' ', true},        // an apostrophe ending a word
        {U'3', U'.', U'1', U'4', false},        // 3.14
        {U'a', U'e', U'\u0301', U' ', false},   // a combining mark
        {U'\u0301', U'e', U' ', kNoChar, true}, // after a letter, a space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.after1));
        EXPECT_EQ(isWordBoundary(c.before2, c.before1, c.after1, c.after2), c.boundary);
    }
}

} // namespace
