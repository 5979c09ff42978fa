/*
 * Checks that LineToRow cuts a line into chunk columns of 127 characters with the rest in a Text
 * column, and that RowToLine joins the same bytes again. One parameterised suite walks lengths
 * around the chunk limits and counts the characters in the columns; another feeds in NULs, stray
 * bytes and GB18030 text. Single tests pin the edges where null and empty differ.
 */
#include "LineSamples.h"
#include "linedb/LineRow.h"
#include "textio/TextCodec.h"

#include <gtest/gtest.h>

#include <set>

using namespace lindquay;
using namespace lindquay::linedb;
using lindquay::test::prefixOf;
using lindquay::test::utf8Line;

namespace {

struct LengthCase
{
    std::size_t chars;
    int width; // bytes per character in UTF-8
};

std::string caseName(const ::testing::TestParamInfo<LengthCase>& info)
{
    return std::to_string(info.param.chars) + "_chars_of_" + std::to_string(info.param.width) + "_bytes";
}

class RowMappingLengths : public ::testing::TestWithParam<LengthCase>
{
protected:
    TextCodec codec{"utf-8"};
};

TEST_P(RowMappingLengths, ChunksHold127CharactersAndTheLineComesBack)
{
    const auto [n, width] = GetParam();
    const std::string line = utf8Line(n, width);
    ASSERT_EQ(codec.countChars(line), n);
    const Row row = LineToRow(line, prefixOf(codec));

    // Rounds up: 128 characters give (128 + 126) / 127 = 2 chunks. Zero is set apart because an
    // empty line still fills A0, and 2800 characters would need 23 chunks but stop at the last
    // chunk column.
    const std::size_t chunks =
        n == 0 ? 1 : std::min<std::size_t>(kChunkColumns, (n + kChunkChars - 1) / kChunkChars);
    for (std::size_t k = 0; k < kChunkColumns; ++k) {
        SCOPED_TRACE("A" + std::to_string(k));
        if (k >= chunks) {
            EXPECT_FALSE(row[k].has_value());
            continue;
        }
        ASSERT_TRUE(row[k].has_value());
        // k is below chunks here, so the subtraction cannot wrap around; for 128 characters, A1 is
        // left with 1.
        const std::size_t expected = std::min(kChunkChars, n - k * kChunkChars);
        EXPECT_EQ(codec.countChars(*row[k]), expected);
    }
    // A line of 2800 characters leaves 2800 - 2667 = 133 for Text. Shorter lines must have null
    // there, not an empty string.
    if (n > kLongLineChars) {
        ASSERT_TRUE(row[kTextColumn].has_value());
        EXPECT_EQ(codec.countChars(*row[kTextColumn]), n - 2667);
    } else {
        EXPECT_FALSE(row[kTextColumn].has_value());
    }
    EXPECT_EQ(RowToLine(row), line);
}

std::vector<LengthCase> lengthCases()
{
    // The 21 multiples of 127 added below end at 2667, the most the chunk columns hold. The set
    // drops the repeated 127 and 2667, which would otherwise give two cases the same name, and
    // GoogleTest rejects that.
    std::set<std::size_t> lengths = {0, 1, 126, 127, 128, 2666, 2667, 2668, 2800};
    for (std::size_t k = 1; k <= 21; ++k)
        lengths.insert(127 * k);
    std::vector<LengthCase> cases;
    for (int width : {1, 3, 4})
        for (std::size_t n : lengths)
            cases.push_back({n, width});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RowMapping, RowMappingLengths, ::testing::ValuesIn(lengthCases()), caseName);

TEST(RowMapping, EmptyLineStoresEmptyA0NotNull)
{
    TextCodec codec("utf-8");
    const Row row = LineToRow("", prefixOf(codec));
    ASSERT_TRUE(row[0].has_value());
    EXPECT_TRUE(row[0]->empty());
    // Runs to kColumns, past the chunk columns, so that Text must be null as well.
    for (std::size_t k = 1; k < kColumns; ++k)
        EXPECT_FALSE(row[k].has_value()) << k;
    EXPECT_EQ(RowToLine(row), "");
}

TEST(RowMapping, LineOf2667CharactersHasEmptyTextAndEndsAfterA20)
{
    TextCodec codec("utf-8");
    const std::string line = utf8Line(2667, 3);
    const Row row = LineToRow(line, prefixOf(codec));
    ASSERT_TRUE(row[kTextColumn].has_value());
    EXPECT_EQ(*row[kTextColumn], "");
    EXPECT_EQ(RowToLine(row), line);
}

TEST(RowMapping, LongLinesDifferingOnlyAfter2667DifferOnlyInText)
{
    TextCodec codec("utf-8");
    const std::string stem = utf8Line(2667, 3);
    // The 2668th character is the first difference, so the chunks all match and a comparison of
    // rows has to reach Text.
    const std::string a = stem + "x", b = stem + "y";
    const Row ra = LineToRow(a, prefixOf(codec)), rb = LineToRow(b, prefixOf(codec));
    for (std::size_t k = 0; k < kChunkColumns; ++k)
        EXPECT_EQ(ra[k], rb[k]) << k;
    EXPECT_NE(ra[kTextColumn], rb[kTextColumn]);
}

struct BytesCase
{
    const char* name;
    const char* encoding;
    std::string line;
};

class RowMappingBytes : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P(RowMappingBytes, BytesComeBackExactly)
{
    const auto& c = GetParam();
    TextCodec codec(c.encoding);
    const Row row = LineToRow(c.line, prefixOf(codec));
    EXPECT_EQ(RowToLine(row), c.line);
    for (std::size_t k = 0; k + 1 < kChunkColumns; ++k) {
        if (row[k + 1]) {
            EXPECT_EQ(codec.countChars(*row[k]), kChunkChars) << "a chunk before the last is full: A" << k;
        }
    }
}

std::string repeat(const std::string& s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// The NUL case passes its length, since a plain literal would end at the NUL. In the first GB18030
// case the letter a has a literal of its own, or the escape before it would take it as a hex
// digit; 900 repeats of three characters make 2700, enough to reach into Text.
INSTANTIATE_TEST_SUITE_P(
    RowMapping, RowMappingBytes,
    ::testing::Values(BytesCase{"nul_bytes", "utf-8", repeat(std::string("a\0", 2), 300)},
                      BytesCase{"stray_high_bytes", "utf-8", repeat("\xff\xfe\x80", 1000)},
                      BytesCase{"truncated_sequence_at_chunk_end", "utf-8",
                                std::string(126, 'a') + "\xe4\xb8" + "\xad" + "tail"},
                      BytesCase{"four_byte_across_chunk_end", "utf-8",
                                std::string(126, 'a') + "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
                      BytesCase{"gb18030_two_and_four_bytes", "gb18030",
                                repeat("\xd6\xd0\x81\x30\x81\x30"
                                       "a",
                                       900)},
                      BytesCase{"gb18030_stray_lead_bytes", "gb18030", repeat("\x81\x7f\xd6", 1000)},
                      BytesCase{"cr_inside_line", "utf-8", repeat("a\r", 2000)}),
    [](const auto& info) { return info.param.name; });

} // namespace
