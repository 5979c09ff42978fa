// Find goes through a file many lines at a time and decides only the lines that may hold the key. These tests
// hold what it lists to what deciding every line on its own gives (CountKeyMatch, CountPatternMatch), on
// files made to meet the places where the two could part: the reader's block boundary, lines longer than the
// buffer, the file's first and last bytes, a last line without a line end, CR LF and lone CR, overlapping
// occurrences, keys whose case has forms beyond ASCII, other encodings.

#include "TestSupport.h"
#include "commands/KeyMatch.h"
#include "commands/PatternMatch.h"
#include "textio/TextCodec.h"

#include <gtest/gtest.h>

#include <charconv>

using namespace lindquay;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// One file of the fixture: its bytes, the lines the reader gives of them and their encoding.
struct FixtureFile
{
    std::string name;
    std::string bytes;
    std::vector<std::string> lines; // in codec's encoding (UTF-8 for UTF-16)
    std::string codec;
};

// The lines of bytes as the reader gives them: LF or CR LF ends a line, a lone CR belongs to it, a last line
// counts without a terminator.
std::vector<std::string> linesOf(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string_view::npos) {
            lines.emplace_back(bytes.substr(at));
            break;
        }
        std::size_t end = lf;
        if (end > at && bytes[end - 1] == '\r')
            --end;
        lines.emplace_back(bytes.substr(at, end - at));
        at = lf + 1;
    }
    return lines;
}

FixtureFile plainFile(std::string name, std::string bytes)
{
    std::vector<std::string> lines = linesOf(bytes);
    return {std::move(name), std::move(bytes), std::move(lines), "UTF-8"};
}

// Filler lines up to offset, then the line that holds text across offset (which the first read of the
// reader's buffer ends at), then more filler.
std::string acrossOffset(std::size_t offset, const std::string& text, std::size_t into)
{
    std::string bytes;
    for (int i = 0; bytes.size() + 40 < offset - into; ++i)
        bytes += i % 50 == 0 ? "hay " + std::to_string(i) + " 干草 Needle? no, neeDle\n" : "hay 干草\n";
    bytes += std::string(offset - into - bytes.size(), 'h');
    bytes += text + " and the line goes on\r\n";
    for (int i = 0; i < 2000; ++i)
        bytes += i % 97 == 0 ? "needle NEEDLE id=42 Total\n" : "more hay\n";
    return bytes;
}

const std::vector<FixtureFile>& fixture()
{
    static const std::vector<FixtureFile> files = [] {
        std::vector<FixtureFile> f;
        constexpr std::size_t block = std::size_t(1) << 20;
        f.push_back(plainFile("across-block.txt", acrossOffset(block, "needle", 3)));
        f.push_back(plainFile("across-block-caseless.txt", acrossOffset(block, "NeEdLe id=7", 2)));
        f.push_back(plainFile("long-line.txt", "first\n" + std::string(2'500'000, 'x') + "needle\n" +
                                                   std::string(1'200'000, 'y') +
                                                   "\nneedle after the long lines\n"));
        f.push_back(plainFile("edges.txt", "needle at the very start\nmiddle\nid=1 ends with needle"));
        f.push_back(
            plainFile("crlf.txt", "a needle\r\nneedle\r\n\r\nx\rneedle\r\n\rTotal needle\r\nlast needle\r"));
        f.push_back(plainFile("overlap.txt", "aaaa\naaa\naa\na\nababa\nabab\n\n"));
        f.push_back(plainFile("cases.txt",
                              "Needle NEEDLE\nnEeDlE\nne edle\nneedl\n\xE2\x84\xAA"
                              "ey and key\nKEY\n\xC5\xBF"
                              "k\nSK\nstra\xC3\x9F"
                              "e STRASSE\n\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82\n"
                              "\xCE\xA3\xCE\x8A\xCE\xA3\n中文中文 中\n@`[{ x\nTotal 12-34 id=9\n"));
        // A last line of a single byte, and an empty file.
        f.push_back(plainFile("one-byte.txt", "x\na"));
        f.push_back(plainFile("empty.txt", ""));
        // GB18030: 中文 needle, then a letter that is only the second byte of a character (81 41).
        const TextCodec gb("GB18030");
        const std::string gbBytes = gb.fromUtf8("中文 needle\r\nNEEDLE 中\r\n") + "\x81\x41" + "\r\n";
        f.push_back({"gb18030.txt", gbBytes, linesOf(gbBytes), gb.name()});
        // UTF-16LE with its mark: the reader gives UTF-8 lines.
        const std::string utf8 = "needle 一\r\nTotal NEEDLE\r\nnothing\r\n";
        std::string utf16 = "\xFF\xFE";
        for (const char32_t c : std::u32string(U"needle 一\r\nTotal NEEDLE\r\nnothing\r\n")) {
            utf16 += static_cast<char>(c & 0xFF);
            utf16 += static_cast<char>(c >> 8);
        }
        f.push_back({"utf16.txt", utf16, linesOf(utf8), "UTF-8"});
        return f;
    }();
    return files;
}

// What Find should list for one file, each line decided on its own.
struct Expected
{
    std::vector<std::int64_t> numbers; // the lines found
    std::uint64_t lines = 0;           // the file's lines
};

struct FindCase
{
    const char* name;
    std::string key;
    std::string count;
    bool ignoreCase;
    bool regex;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.name;
}

Expected expectedFor(const FixtureFile& file, const FindCase& c)
{
    const TextCodec codec(file.codec);
    const std::int32_t minCount = std::stoi(c.count);
    Expected e;
    e.lines = file.lines.size();
    std::optional<KeyMatcher> key;
    std::optional<PatternMatcher> pattern;
    if (c.regex)
        pattern.emplace(c.key, c.ignoreCase, codec);
    else
        key.emplace(KeyMatcher::fromPanel(c.key, c.ignoreCase, codec));
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const std::string& line = file.lines[i];
        if (pattern ? CountPatternMatch(line, *pattern, minCount) : CountKeyMatch(line, *key, minCount))
            e.numbers.push_back(static_cast<std::int64_t>(i) + 1);
    }
    return e;
}

std::string number(std::uint64_t n)
{
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

class FindInBulk : public ::testing::TestWithParam<FindCase>
{
protected:
    void SetUp() override
    {
        for (const auto& file : fixture())
            paths.push_back(dir.write(file.name, file.bytes));
    }

    // The result box and the report of Find over every file of the fixture.
    std::pair<std::string, std::shared_ptr<const JobReport>> run(bool filesWithMatches, bool countLines)
    {
        const FindCase& c = GetParam();
        FindPanel panel;
        panel.key = c.key;
        panel.minCount = c.count;
        panel.ignoreCase = c.ignoreCase;
        panel.regex = c.regex;
        panel.filesWithMatches = filesWithMatches;
        panel.countLines = countLines;
        JobContext context = test::makeContext(dir, paths);
        context.encoding = "auto";
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        EXPECT_EQ(result.outcome, JobOutcome::Completed);
        std::string box;
        for (const auto& call : ui.calls) {
            if (call.rfind("append:SearchResult=", 0) == 0)
                box += call.substr(std::string("append:SearchResult=").size());
        }
        return {box, result.report};
    }

    TempDir dir;
    std::vector<std::string> paths;
};

TEST_P(FindInBulk, ListsWhatDecidingEachLineAloneGives)
{
    std::string lines, counts, names;
    std::vector<Expected> expected;
    for (std::size_t f = 0; f < fixture().size(); ++f) {
        const FixtureFile& file = fixture()[f];
        expected.push_back(expectedFor(file, GetParam()));
        const TextCodec codec(file.codec);
        for (const std::int64_t n : expected.back().numbers) {
            const std::string& line = file.lines[static_cast<std::size_t>(n - 1)];
            lines += "文件：" + paths[f] + " 第" + number(static_cast<std::uint64_t>(n)) + "行找到：" +
                     (codec.isUtf8() ? line : codec.toUtf8(line)) + "\r\n";
        }
        counts += "文件：" + paths[f] + " 找到" + number(expected.back().numbers.size()) + "行\r\n";
        if (!expected.back().numbers.empty())
            names += paths[f] + "\r\n";
    }

    const auto [shown, report] = run(false, false);
    EXPECT_EQ(shown, lines);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->files.size(), fixture().size());
    for (std::size_t f = 0; f < fixture().size(); ++f) {
        EXPECT_EQ(report->files[f].linesRead, expected[f].lines) << fixture()[f].name;
        EXPECT_EQ(report->files[f].linesFound, expected[f].numbers.size()) << fixture()[f].name;
    }
    EXPECT_EQ(run(false, true).first, counts);
    const auto [listed, namesReport] = run(true, false);
    EXPECT_EQ(listed, names);
    // A file's name is listed at its first line found, where reading stops.
    for (std::size_t f = 0; f < fixture().size(); ++f) {
        const auto& found = expected[f].numbers;
        EXPECT_EQ(namesReport->files[f].linesRead,
                  found.empty() ? expected[f].lines : static_cast<std::uint64_t>(found.front()))
            << fixture()[f].name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Find, FindInBulk,
    ::testing::Values(
        FindCase{"key", "needle", "1", false, false}, FindCase{"key_twice", "needle", "2", false, false},
        FindCase{"overlapping_aa_three_times", "aa", "3", false, false},
        FindCase{"overlapping_aba_twice", "aba", "2", false, false},
        FindCase{"key_with_the_cr_of_a_line_end", "needle\r", "1", false, false},
        FindCase{"lone_cr", "\r", "1", false, false}, FindCase{"single_letter", "a", "1", false, false},
        FindCase{"chinese", "中文", "2", false, false}, FindCase{"absent", "zqzqzq", "1", false, false},
        FindCase{"key_beyond_the_basic_plane", "\xF0\x9F\x98\x80", "1", false, false},
        FindCase{"caseless_ascii", "needle", "1", true, false},
        FindCase{"caseless_upper_key", "NEEDLE", "2", true, false},
        FindCase{"caseless_kelvin_sign_folds_to_k", "key", "1", true, false},
        FindCase{"caseless_long_s_and_kelvin_only", "sk", "1", true, false},
        FindCase{"caseless_sharp_s", "STRAßE", "1", true, false},
        FindCase{"caseless_greek_sigma_forms", "σ", "2", true, false},
        FindCase{"caseless_chinese_is_exact", "中", "1", true, false},
        FindCase{"caseless_non_letters_next_to_letters", "@`[{", "1", true, false},
        FindCase{"caseless_one_letter", "a", "2", true, false},
        FindCase{"pattern_literal_prefix", "id=\\d+", "1", false, true},
        FindCase{"pattern_alternation", "error|needle|Total", "1", false, true},
        FindCase{"pattern_count", "\\d{2}-\\d{2}", "1", false, true},
        FindCase{"pattern_anchored", "^Total", "1", false, true},
        FindCase{"pattern_anchored_caseless", "^needle", "1", true, true},
        FindCase{"pattern_word_boundaries", "\\bneedle\\b", "2", false, true},
        FindCase{"pattern_empty_matches", "x*", "1", false, true},
        FindCase{"pattern_dot_before_a_line_end", "e.$", "1", false, true},
        FindCase{"pattern_dot_takes_a_cr", "le.", "1", false, true},
        FindCase{"pattern_spaces_fall_back", "\\s+needle", "1", false, true},
        FindCase{"pattern_negated_class_falls_back", "[^a-z]needle", "1", false, true},
        FindCase{"pattern_class_with_bracket", "[]x]{3}", "1", false, true},
        FindCase{"pattern_inline_option_falls_back", "(?i)NEEDLE", "1", false, true},
        FindCase{"pattern_end_falls_back", "needle$", "1", false, true},
        FindCase{"pattern_chinese_class", "[中文]{2}", "2", false, true}),
    [](const auto& info) { return info.param.name; });

} // namespace
