/*
 * Counts how often a key occurs in a line, by whole characters of the line's encoding rather than
 * by bytes, and checks the answers. A table of small cases goes through both forms of
 * CountKeyMatch, the one taking a raw key and the one taking a prepared KeyMatcher. Random text is
 * then compared with a slow count that decodes every character. Last, a file of several MiB is
 * read through LineReader, and ReaderKeyMatch must agree with matching each line by itself.
 */
#include "commands/KeyMatch.h"
#include "TestSupport.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"

#include <gtest/gtest.h>

#include <random>

#include <unicode/uchar.h>

using namespace lindquay;

namespace {

// Text and key are raw bytes in the named encoding and are not converted, which is why the GB18030
// rows are spelled with hex escapes.
struct MatchCase
{
    const char* name;
    const char* encoding;
    std::string text;
    std::string key;
    // The fewest occurrences that make a match. The rows expect 0 and -7 to be met without a
    // single occurrence.
    std::int32_t minCount;
    bool ignoreCase;
    bool expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failed case,
// instead of the bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class CountKeyMatchCases : public ::testing::TestWithParam<MatchCase>
{
};

// Occurrences may overlap: "aa" is found in "aaaa" at positions 0, 1 and 2, so a minimum of 3 is
// met and a minimum of 4 is not.
TEST_P(CountKeyMatchCases, DecidesAsTheRulesSay)
{
    const auto& c = GetParam();
    const TextCodec codec(c.encoding);
    EXPECT_EQ(CountKeyMatch(c.text, c.key, c.minCount, c.ignoreCase, codec), c.expected);
    // The prepared form, as the commands use it, gives the same answer.
    const KeyMatcher key(c.key, c.ignoreCase, codec);
    EXPECT_EQ(CountKeyMatch(c.text, key, c.minCount), c.expected);
}

// GB18030 bytes: 丂 is 81 40 (its second byte is "@"), 乁 is 81 41 (second byte "A"), 中 is D6 D0, 爸 is B0
// D6, 小 is D0 A1.
INSTANTIATE_TEST_SUITE_P(
    KeyMatch, CountKeyMatchCases,
    ::testing::Values(
        MatchCase{"overlapping_aa_three_times", "UTF-8", "aaaa", "aa", 3, false, true},
        MatchCase{"overlapping_aa_not_four_times", "UTF-8", "aaaa", "aa", 4, false, false},
        MatchCase{"aba_twice_in_ababa", "UTF-8", "ababa", "aba", 2, false, true},
        MatchCase{"aba_not_three_times", "UTF-8", "ababa", "aba", 3, false, false},
        MatchCase{"ignore_case_counts_both", "UTF-8", "xabAB", "Ab", 2, true, true},
        MatchCase{"exact_finds_no_Ab", "UTF-8", "xabAB", "Ab", 1, false, false},
        MatchCase{"leading_space_is_part_of_key", "UTF-8", "a b", " b", 1, false, true},
        MatchCase{"leading_space_needs_the_space", "UTF-8", "ab", " b", 1, false, false},
        MatchCase{"literal_wildcards", "UTF-8", "a*b?c", "*b?", 1, false, true},
        MatchCase{"star_matches_only_itself", "UTF-8", "axbyc", "*b?", 1, false, false},
        MatchCase{"count_zero_met_by_empty_text", "UTF-8", "", "x", 0, false, true},
        MatchCase{"negative_count_met", "UTF-8", "abc", "zz", -7, true, true},
        MatchCase{"key_longer_than_text", "UTF-8", "ab", "abc", 1, false, false},
        MatchCase{"chinese_counts_characters", "UTF-8", "中中中", "中中", 2, false, true},
        MatchCase{"latin_beyond_ascii_folds", "UTF-8", "STRAẞE ÄÖÜ", "äöü", 1, true, true},
        MatchCase{"greek_final_sigma_folds", "UTF-8", "ΟΔΟΣ", "οδος", 1, true, true},
        MatchCase{"greek_exact_differs", "UTF-8", "ΟΔΟΣ", "οδος", 1, false, false},
        MatchCase{"cyrillic_folds", "UTF-8", "Привет МИР", "мир", 1, true, true},
        MatchCase{"full_width_letters_fold", "UTF-8", "ＡＢＣ", "ａｂｃ", 1, true, true},
        MatchCase{"full_width_is_not_half_width", "UTF-8", "ＡＢＣ", "abc", 1, true, false},
        MatchCase{"kelvin_sign_folds_to_k", "UTF-8", "5 \u212A", "k", 1, true, true},
        MatchCase{"long_s_folds_to_s", "UTF-8", "\u017Fun", "SUN", 1, true, true},
        MatchCase{"mixed_line_ascii_key", "UTF-8", "中文 Apple 苹果 APPLE", "apple", 2, true, true},
        MatchCase{"undecodable_byte_equals_itself", "UTF-8", "a\xff\xff", "\xff", 2, false, true},
        MatchCase{"undecodable_byte_under_ignore_case", "UTF-8",
                  "A\xff"
                  "B",
                  "a\xff"
                  "b",
                  1, true, true},
        MatchCase{"lone_lead_byte_is_not_part_of_a_character", "UTF-8", "中", "\xe4", 1, false, false},
        MatchCase{"gb18030_trail_byte_is_no_letter", "gb18030", "\x81\x41", "A", 1, false, false},
        MatchCase{"gb18030_real_letter_after_trail", "gb18030",
                  "\x81\x41"
                  "A",
                  "A", 2, false, false},
        MatchCase{"gb18030_real_letter_counts_once", "gb18030",
                  "\x81\x41"
                  "A",
                  "A", 1, false, true},
        MatchCase{"gb18030_trail_byte_ignoring_case", "gb18030", "\x81\x41\x81\x41", "a", 1, true, false},
        MatchCase{"gb18030_bytes_across_characters", "gb18030", "\xb0\xd6\xd0\xa1", "\xd6\xd0", 1, false,
                  false},
        MatchCase{"gb18030_chinese_key", "gb18030", "\xd6\xd0x\xd6\xd0", "\xd6\xd0", 2, true, true},
        MatchCase{"gb18030_greek_folds", "gb18030", "\xa6\xb2", "\xa6\xd2", 1, true, true}),
    [](const auto& info) { return info.param.name; });

// The key is given to fromPanel as UTF-8 and becomes D6 D0, which occurs twice in the four bytes.
// The KeyMatcher constructor, by contrast, is given bytes already in the codec's encoding.
TEST(KeyMatch, PanelKeyIsConvertedToTheFilesEncoding)
{
    const TextCodec gb("gb18030");
    const KeyMatcher key = KeyMatcher::fromPanel("中", false, gb);
    EXPECT_EQ(key.count("\xd6\xd0\xd6\xd0", 5), 2);
    EXPECT_EQ(key.count("中", 5), 0); // the UTF-8 bytes are other characters in GB18030
}

TEST(KeyMatch, KeyTheEncodingCannotExpressMatchesNothing)
{
    // ISO-8859-1 has no 中; the converter's substitute must not be searched for instead.
    const TextCodec latin("ISO-8859-1");
    for (const bool ignoreCase : {false, true}) {
        const KeyMatcher key = KeyMatcher::fromPanel("a中", ignoreCase, latin);
        EXPECT_EQ(key.count("a?", 5), 0);
        EXPECT_EQ(key.count("a\x1a", 5), 0);
        // A key that can never occur still meets a minimum of zero.
        EXPECT_TRUE(CountKeyMatch("a?", key, 0));
    }
    // Bytes that are no UTF-8 at all stand for no character either.
    EXPECT_EQ(KeyMatcher::fromPanel("\xff", false, latin).count("\xff", 5), 0);
}

// The second argument of count is a cap, so a result equal to it means "at least that many": 3 for
// a thousand letters with a cap of 3, but the full 1000 with a cap of 5000.
TEST(KeyMatch, CountingStopsAtTheLimit)
{
    const TextCodec codec("UTF-8");
    const KeyMatcher key("a", false, codec);
    EXPECT_EQ(key.count(std::string(1000, 'a'), 3), 3);
    EXPECT_EQ(key.count(std::string(1000, 'a'), 5000), 1000);
}

// Counts by decoding every character, with no byte shortcut, to check the matcher's fast paths against.
std::int64_t referenceCount(std::string_view text, std::string_view key, bool ignoreCase,
                            const TextCodec& codec)
{
    // Splits a string into pairs of code point and own bytes. The views point into s, so the
    // string passed in must outlive the result.
    auto chars = [&](std::string_view s) {
        std::vector<std::pair<char32_t, std::string_view>> out;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t length = 1;
            char32_t c = codec.decodeChar(s.substr(i), length);
            // Values from kUndecodable up are left as they come, so folding cannot turn a stray
            // byte into something a letter would equal.
            if (ignoreCase && c < TextCodec::kUndecodable)
                c = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
            out.emplace_back(c, s.substr(i, length));
            i += length;
        }
        return out;
    };
    const auto t = chars(text);
    const auto k = chars(key);
    std::int64_t n = 0;
    // Moves on by one character even after a match, so "aba" is found twice in "ababa". The sum on
    // the left avoids t.size() - k.size(), which would wrap round for a key longer than the text.
    for (std::size_t i = 0; i + k.size() <= t.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < k.size() && same; ++j)
            same = ignoreCase ? t[i + j].first == k[j].first : t[i + j].second == k[j].second;
        n += same;
    }
    return n;
}

TEST(KeyMatch, AgreesWithCharacterByCharacterCountingOnRandomText)
{
    // Pieces chosen to trip byte shortcuts: letters of both cases, characters whose trailing byte is an ASCII
    // letter in GB18030, letters that fold onto ASCII, stray bytes.
    struct Alphabet
    {
        const char* encoding;
        // Pieces are joined without regard to character borders: a stray 81 followed by "A"
        // becomes the one character 81 41, and E4 B8 is a character cut short.
        std::vector<std::string> pieces;
    };
    const std::vector<Alphabet> alphabets = {
        {"UTF-8", {"a", "A", "b", "k", "K", "\u212A", "中", "\xe4", "\xb8", "\xff", "ä", "Ä", " "}},
        {"gb18030",
         {"a", "A", "@", "\x81\x40", "\x81\x41", "\x81", "\xd6\xd0", "\xb0\xd6", "\xd0\xa1", "\xa6\xb2",
          "\xa6\xd2", "\x81\x30\x81\x30", " "}},
    };
    // The standard fixes this generator's output for a given seed, so a failing round recurs with
    // the same key and text.
    std::mt19937 random(12345);
    for (const auto& alphabet : alphabets) {
        const TextCodec codec(alphabet.encoding);
        auto make = [&](std::size_t maxPieces) {
            std::string s;
            // At least one piece is drawn, so neither key nor text is empty.
            const std::size_t n = 1 + random() % maxPieces;
            for (std::size_t i = 0; i < n; ++i)
                s += alphabet.pieces[random() % alphabet.pieces.size()];
            return s;
        };
        for (int round = 0; round < 3000; ++round) {
            const std::string key = make(3);
            const std::string text = make(40);
            for (const bool ignoreCase : {false, true}) {
                const KeyMatcher matcher(key, ignoreCase, codec);
                // The cap of 1000 is out of reach: 40 pieces of at most 4 bytes make 160 bytes, so
                // the matcher's count is never cut off and can be compared directly.
                ASSERT_EQ(matcher.count(text, 1000), referenceCount(text, key, ignoreCase, codec))
                    << alphabet.encoding << " ignoreCase=" << ignoreCase
                    << " key=" << ::testing::PrintToString(key) << " text=" << ::testing::PrintToString(text);
            }
        }
    }
}

TEST(KeyMatch, ReaderMatchAgreesWithLineByLineAcrossBufferRefills)
{
    // Several MiB of lines, some longer than the reader's buffer, with keys near line ends and a key holding
    // a CR that occurs as content and in front of the CR LF terminators.
    lindquay::test::TempDir dir;
    std::mt19937 random(99);
    std::string content;
    const std::vector<std::string> words = {"ab", "b", "needle", "nee", "dle", "中文", " ", "x"};
    while (content.size() < 5'000'000) {
        std::string line;
        // About one line in 300 gets 400,000 pieces; the others get 0 to 39, so short and empty
        // lines lie between the huge ones.
        const std::size_t pieces = random() % 300 == 0 ? 400'000 : random() % 40;
        for (std::size_t i = 0; i < pieces; ++i)
            line += words[random() % words.size()];
        if (random() % 7 == 0)
            line += "b\r" + words[random() % words.size()];
        content += line + (random() % 2 ? "\r\n" : "\n");
    }
    const std::string path = dir.write("f.txt", content);
    const TextCodec codec("UTF-8");
    // The bytes of "b\r" also arise where a line ending in "b" meets its CR LF. The expected
    // answer is taken from the line as the reader hands it out, not from the bytes around it.
    for (const char* key : {"needle", "b\r", "ab", "b", "文 "}) {
        for (const std::int32_t minCount : {1, 2}) {
            const KeyMatcher matcher(key, false, codec);
            LineReader reader(path);
            // Tied to this reader before the first line is read, then asked about each line after
            // next delivers it and before the following next. Every key and minimum starts over
            // with a fresh reader.
            ReaderKeyMatch match(matcher, reader);
            std::string_view line;
            std::size_t number = 0;
            std::size_t matched = 0;
            while (reader.next(line)) {
                ++number;
                const bool expected = CountKeyMatch(line, matcher, minCount);
                ASSERT_EQ(match.matches(line, minCount), expected) << "key " << key << " line " << number;
                matched += expected;
            }
            // Without this, the test would also pass if both sides said "no match" for every line.
            if (minCount == 1) {
                EXPECT_GT(matched, 0u) << key;
            }
        }
    }
}

} // namespace
