/*
 * Checks TextCodec on UTF-8, GB18030 and a few other encodings: counting characters, cutting at
 * character boundaries, decoding, case folding and converting to and from UTF-8. The counting
 * tests run from a table, the rest are single cases on short byte strings. Broken input is part of
 * the contract: it is counted and decoded byte by byte instead of being refused, whereas an
 * unusable encoding name throws from the constructor.
 */
#include "textio/TextCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lindquay;

namespace {

struct CharCase
{
    const char* name;
    const char* encoding;
    std::string bytes;
    std::size_t chars;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// raw bytes of the case.
void PrintTo(const CharCase& c, std::ostream* os)
{
    *os << c.name;
}

class CharCounting : public ::testing::TestWithParam<CharCase>
{
};

TEST_P(CharCounting, CountsCharactersOfTheEncoding)
{
    const auto& c = GetParam();
    const TextCodec codec(c.encoding);
    EXPECT_EQ(codec.countChars(c.bytes), c.chars);
    EXPECT_EQ(codec.prefixBytes(c.bytes, c.chars), c.bytes.size());
    // Asking for more characters than there are gives the whole size, so callers need not count
    // first.
    EXPECT_EQ(codec.prefixBytes(c.bytes, c.chars + 5), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(TextCodec, CharCounting,
                         ::testing::Values(CharCase{"ascii_utf8", "utf-8", "abc", 3},
                                           CharCase{"chinese_utf8", "utf-8", "\xe4\xb8\xad\xe6\x96\x87", 2},
                                           CharCase{"chinese_gb18030", "gb18030", "\xd6\xd0\xce\xc4", 2},
                                           CharCase{"four_byte_gb18030", "gb18030", "\x81\x30\x87\x32x", 2},
                                           // Truncated and stray bytes count one character each.
                                           CharCase{"truncated_utf8", "utf-8", "\xe4\xb8", 2},
                                           CharCase{"stray_continuation_utf8", "utf-8", "a\x80\x80", 3},
                                           CharCase{"lone_lead_gb18030", "gb18030", "\x81", 1},
                                           CharCase{"ff_gb18030", "gb18030", "a\xff", 2}),
                         [](const auto& info) { return info.param.name; });

TEST(TextCodec, PrefixStopsOnCharacterBoundaries)
{
    const TextCodec gbk("gb18030");
    // "乗" is 81 5C in GBK: its trail byte is the ASCII code of "\".
    const std::string text = "\x81\x5c\x81\x7c"
                             "ab";
    // Two double-byte characters, then a and b: the prefixes end at 2, 4 and 5. Trail bytes 5C and
    // 7C must not be taken for ASCII characters of their own.
    EXPECT_EQ(gbk.prefixBytes(text, 1), 2u);
    EXPECT_EQ(gbk.prefixBytes(text, 2), 4u);
    EXPECT_EQ(gbk.prefixBytes(text, 3), 5u);
    std::size_t length = 0;
    EXPECT_EQ(gbk.decodeChar(text, length), U'\u4e57');
    EXPECT_EQ(length, 2u);
}

TEST(TextCodec, UndecodableBytesDecodeToMarkersThatEqualNoCharacter)
{
    const TextCodec utf8("utf-8");
    std::size_t length = 0;
    // The marker carries the byte's value, so different bad bytes stay distinguishable. Converting
    // to UTF-8 loses that: each becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(utf8.decodeChar("\xff", length), TextCodec::kUndecodable + 0xff);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(utf8.toUtf8("a\xff"), "a\xef\xbf\xbd");
}

// The Greek word ends in capital sigma on one side and final sigma on the other, so both sigma
// forms must fold to the same character.
TEST(TextCodec, FoldsCaseBeyondAscii)
{
    const TextCodec utf8("utf-8");
    // Latin with diacritics, Greek, Cyrillic and full-width letters.
    EXPECT_EQ(utf8.foldCase("ÄÖÜ ΣΑΣ ДОМ ＡＢ"), utf8.foldCase("äöü σας дом ａｂ"));
    EXPECT_NE(utf8.foldCase("a"), utf8.foldCase("b"));
    const TextCodec gbk("gb18030");
    EXPECT_EQ(gbk.foldCase("\xa3\xc1"), gbk.foldCase("\xa3\xe1")); // full-width A and a in GBK
}

TEST(TextCodec, ConvertsTypedTextIntoTheFileEncodingAndBack)
{
    const TextCodec gbk("gb18030");
    bool lossless = false;
    EXPECT_EQ(gbk.fromUtf8("中文", &lossless), "\xd6\xd0\xce\xc4");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(gbk.toUtf8("\xd6\xd0\xce\xc4"), "中文");

    const TextCodec latin1("ISO-8859-1");
    // lossless is still true from the GBK call, so a false afterwards shows that fromUtf8 resets
    // it.
    latin1.fromUtf8("中", &lossless);
    EXPECT_FALSE(lossless);
}

TEST(TextCodec, RefusesUnknownAndAsciiIncompatibleEncodings)
{
    EXPECT_THROW(TextCodec("no-such-encoding"), std::invalid_argument);
    // In UTF-16 an ASCII letter takes two bytes, one of them zero, so byte searches for ASCII
    // characters would not work.
    EXPECT_THROW(TextCodec("UTF-16LE"), std::invalid_argument);
    EXPECT_NO_THROW(TextCodec("system"));
    EXPECT_NO_THROW(TextCodec("GBK"));
}

TEST(TextCodec, AsciiCheckSeesEveryHighByte)
{
    EXPECT_TRUE(isAscii("plain text, long enough to use whole words"));
    // The high byte is the 43rd, after five full eight-byte words, so a check that skips the
    // remainder would miss it.
    EXPECT_FALSE(isAscii("plain text, long enough to use whole words\x80"));
    EXPECT_FALSE(isAscii("\xe4"));
    EXPECT_TRUE(isAscii(""));
}

} // namespace
