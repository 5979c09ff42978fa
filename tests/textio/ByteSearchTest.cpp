#include "textio/ByteSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

using lindquay::ByteNeedle;
using lindquay::countByte;
using lindquay::findLastByte;
using lindquay::LineRun;
using lindquay::searchAsciiCaseless;
using lindquay::searchBytes;
using lindquay::wholeLines;

namespace {

constexpr auto npos = std::string_view::npos;

TEST(ByteSearch, FindsTheFirstPlaceAtOrAfterTheStart)
{
    EXPECT_EQ(searchBytes("abcabc", "bc"), 1u);
    EXPECT_EQ(searchBytes("abcabc", "bc", 2), 4u);
    EXPECT_EQ(searchBytes("abcabc", "bc", 5), npos);
    EXPECT_EQ(searchBytes("aaaa", "aa", 1), 1u) << "overlapping places are found";
    EXPECT_EQ(searchBytes("abc", "abcd"), npos);
    EXPECT_EQ(searchBytes("abc", "c", 7), npos) << "a start past the end finds nothing";
    EXPECT_EQ(searchBytes("abc", "", 2), 2u);
    EXPECT_EQ(searchBytes(std::string_view("a\0b", 3), std::string_view("\0b", 2)), 1u);
}

// Every needle length from 1 to 40 at every place of texts from 0 to 100 bytes, so that the 16- and 32-byte
// blocks, the last block that ends at the text's end and the byte-by-byte rest are all met, with near misses
// (first and last byte right, a middle byte wrong) in front of the match.
TEST(ByteSearch, AgreesWithThePlainSearchAtEveryLengthAndPlace)
{
    for (std::size_t m = 1; m <= 40; ++m) {
        std::string needle;
        for (std::size_t i = 0; i < m; ++i)
            needle += static_cast<char>('a' + i % 26);
        std::string nearMiss = needle;
        if (m >= 3)
            nearMiss[m / 2] = '#';
        for (std::size_t n = 0; n <= 100; ++n) {
            for (std::size_t at = 0; at + m <= n; at += 7) {
                std::string text(n, '.');
                for (std::size_t j = 0; j + m <= at; j += m)
                    text.replace(j, m, nearMiss);
                text.replace(at, m, needle);
                for (const std::size_t from : {std::size_t{0}, at / 2, at, at + 1}) {
                    ASSERT_EQ(searchBytes(text, needle, from), std::string_view(text).find(needle, from))
                        << "m=" << m << " n=" << n << " at=" << at << " from=" << from;
                }
            }
            const std::string empty(n, '.');
            ASSERT_EQ(searchBytes(empty, needle), npos) << "m=" << m << " n=" << n;
        }
    }
}

TEST(ByteSearch, AgreesWithThePlainSearchOnRandomBytes)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 20000; ++round) {
        // Few distinct bytes, so that candidates and partial matches are frequent; high bytes included.
        const auto byte = [&] { return static_cast<char>("ab\x80\xff"[random() % 4]); };
        std::string text(random() % 200, ' ');
        for (char& c : text)
            c = byte();
        std::string needle(1 + random() % 6, ' ');
        for (char& c : needle)
            c = byte();
        const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
        ASSERT_EQ(searchBytes(text, needle, from), std::string_view(text).find(needle, from));
    }
}

// The plain caseless search: an ASCII letter of the text equals the needle's (lower case) letter in either
// case; every other byte only itself.
std::size_t plainCaseless(std::string_view text, std::string_view lower, std::size_t from)
{
    const auto same = [](char n, char t) {
        return t == n || (n >= 'a' && n <= 'z' && t == static_cast<char>(n - 'a' + 'A'));
    };
    for (std::size_t i = from; i + lower.size() <= text.size(); ++i) {
        if (std::equal(lower.begin(), lower.end(), text.begin() + static_cast<std::ptrdiff_t>(i), same))
            return i;
    }
    return npos;
}

TEST(ByteSearch, CaselessSearchTakesLettersInEitherCaseAndNothingElse)
{
    EXPECT_EQ(searchAsciiCaseless("a NeEdLe", "needle"), 2u);
    EXPECT_EQ(searchAsciiCaseless("x@y", "`"), npos) << "@ and ` differ in the bit that makes letters lower";
    EXPECT_EQ(searchAsciiCaseless("[{", "{"), 1u);
    EXPECT_EQ(searchAsciiCaseless("\xc1\xe1"
                                  "a",
                                  "a"),
              2u)
        << "bytes beyond ASCII are no letters";
    EXPECT_EQ(searchAsciiCaseless("AbAb", "ab", 1), 2u);
}

// Both searches, plain and prepared (ByteNeedle), against the plain loop on random texts of few distinct
// bytes: letters of both cases, the non-letters next to them in the table and bytes beyond ASCII that look
// like letters with the case bit set, so that the first test passes often and the full comparison decides.
TEST(ByteSearch, PreparedAndCaselessSearchesAgreeWithThePlainOnesOnRandomBytes)
{
    std::mt19937 random(7);
    const std::string alphabet = "aAbB@`[{\xc1\xe1 \n";
    const auto byte = [&] { return alphabet[random() % alphabet.size()]; };
    for (int round = 0; round < 30000; ++round) {
        std::string text(random() % 120, ' ');
        for (char& c : text)
            c = byte();
        std::string needle(1 + random() % 7, ' ');
        for (char& c : needle)
            c = byte();
        const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
        const std::size_t exact = std::string_view(text).find(needle, from);
        ASSERT_EQ(ByteNeedle(needle).find(text, from), exact) << text << " / " << needle;
        std::string lower = needle;
        for (char& c : lower)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        ASSERT_EQ(searchAsciiCaseless(text, lower, from), plainCaseless(text, lower, from))
            << text << " / " << lower;
        ASSERT_EQ(ByteNeedle(lower, true).find(text, from), plainCaseless(text, lower, from));
    }
}

// Every length of text from 0 to 200 and every place of the byte, for the blocks of 16 and 32 and the rest.
TEST(ByteSearch, CountAndLastPlaceAgreeWithThePlainLoopsAtEveryLength)
{
    for (std::size_t n = 0; n <= 200; ++n) {
        for (std::size_t step = 1; step <= 9; step += 4) {
            std::string text(n, 'x');
            for (std::size_t i = step / 2; i < n; i += step)
                text[i] = '\n';
            ASSERT_EQ(countByte(text, '\n'),
                      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')))
                << "n=" << n << " step=" << step;
            ASSERT_EQ(findLastByte(text, '\n'), text.rfind('\n')) << "n=" << n << " step=" << step;
        }
        const std::string none(n, 'x');
        ASSERT_EQ(countByte(none, '\n'), 0u);
        ASSERT_EQ(findLastByte(none, '\n'), npos);
    }
    // More than 255 blocks: the byte counters are summed before they overflow.
    const std::string lines(100'000, '\n');
    EXPECT_EQ(countByte(lines, '\n'), lines.size());
    EXPECT_EQ(countByte(lines + "x", 'x'), 1u);
}

// The run of whole lines as a line reader sees them, one line at a time: an LF ends a line, with the CR
// before it when the line holds one.
LineRun plainRun(std::string_view text, bool crlf, std::size_t maxLines, std::size_t maxBytes)
{
    LineRun run;
    while (run.lines < maxLines) {
        const std::size_t lf = text.find('\n', run.bytes);
        if (lf == npos || lf + 1 > maxBytes)
            break;
        if ((lf > run.bytes && text[lf - 1] == '\r') != crlf)
            break;
        ++run.lines;
        run.bytes = lf + 1;
    }
    return run;
}

struct RunCase
{
    const char* name;
    std::string text;
    bool crlf;
    std::size_t maxLines, maxBytes;
    std::size_t lines, bytes;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholeLines : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(WholeLines, EndWhereTheLimitOrALineEndedOtherwiseSays)
{
    const RunCase& c = GetParam();
    const LineRun run = wholeLines(c.text, c.crlf, c.maxLines, c.maxBytes);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.bytes, c.bytes);
}

const std::string kLong(100, 'x'); // a line across the 64-byte blocks

INSTANTIATE_TEST_SUITE_P(
    ByteSearch, WholeLines,
    ::testing::Values(RunCase{"all_lines", "a\nb\nc\n", false, SIZE_MAX, SIZE_MAX, 3, 6},
                      RunCase{"last_line_without_end_is_left", "a\nb\ncd", false, SIZE_MAX, SIZE_MAX, 2, 4},
                      RunCase{"line_limit", "a\nb\nc\n", false, 2, SIZE_MAX, 2, 4},
                      RunCase{"byte_limit_at_a_line_end", "ab\ncd\n", false, SIZE_MAX, 6, 2, 6},
                      RunCase{"byte_limit_inside_a_line", "ab\ncd\n", false, SIZE_MAX, 5, 1, 3},
                      RunCase{"first_line_longer_than_the_bytes", "abcd\ne\n", false, SIZE_MAX, 3, 0, 0},
                      RunCase{"crlf_line_in_an_lf_run", "a\nb\r\nc\n", false, SIZE_MAX, SIZE_MAX, 1, 2},
                      RunCase{"lf_line_in_a_crlf_run", "a\r\nb\nc\r\n", true, SIZE_MAX, SIZE_MAX, 1, 3},
                      RunCase{"crlf_run", "a\r\n\r\nb\r\n", true, SIZE_MAX, SIZE_MAX, 3, 8},
                      RunCase{"lone_cr_is_part_of_a_line", "a\rb\n\rc\n", false, SIZE_MAX, SIZE_MAX, 2, 7},
                      RunCase{"empty_lines", "\n\n\n", false, SIZE_MAX, SIZE_MAX, 3, 3},
                      RunCase{"an_lf_at_the_start_never_ends_a_crlf_line", "\na\r\n", true, SIZE_MAX,
                              SIZE_MAX, 0, 0},
                      RunCase{"cr_lf_split_over_two_blocks", std::string(63, 'x') + "\r\ny\r\n", true,
                              SIZE_MAX, SIZE_MAX, 2, 68},
                      RunCase{"cr_lf_over_two_blocks_in_an_lf_run", "a\n" + std::string(60, 'x') + "\r\ny\n",
                              false, SIZE_MAX, SIZE_MAX, 1, 2},
                      RunCase{"long_lines_to_the_limit", kLong + "\n" + kLong + "\n" + kLong + "\n", false, 2,
                              SIZE_MAX, 2, 202},
                      RunCase{"no_lines_asked", "a\n", false, 0, SIZE_MAX, 0, 0},
                      RunCase{"empty_text", "", false, SIZE_MAX, SIZE_MAX, 0, 0}),
    [](const auto& info) { return info.param.name; });

// Texts of LF, CR and one other byte, so that every shape of line end meets every place in the blocks, with
// limits anywhere: the run is the one a line-by-line reading finds.
TEST(ByteSearch, WholeLinesAgreeWithALineByLineReadingOnRandomTexts)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 300, ' ');
        for (char& c : text)
            c = "\n\r\na"[random() % 4];
        const bool crlf = random() % 2 == 0;
        const std::size_t maxLines = random() % 3 == 0 ? SIZE_MAX : random() % 40;
        const std::size_t maxBytes = random() % 3 == 0 ? SIZE_MAX : random() % 320;
        const LineRun want = plainRun(text, crlf, maxLines, maxBytes);
        const LineRun got = wholeLines(text, crlf, maxLines, maxBytes);
        ASSERT_EQ(got.lines, want.lines) << "round " << round;
        ASSERT_EQ(got.bytes, want.bytes) << "round " << round;
    }
}

} // namespace
