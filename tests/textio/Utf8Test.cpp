/*
 * Checks the UTF-8 helpers: decode reads one character from the front of a byte string, append
 * writes one to the end, and isValid judges a whole string. All three must agree on what counts as
 * a character, so surrogates and values above U+10FFFF are refused when read as well as when
 * written.
 */
#include "textio/Utf8.h"

#include <gtest/gtest.h>

namespace utf8 = lindquay::utf8;

namespace {

struct DecodeCase
{
    const char* name;
    std::string bytes;
    char32_t expected;
    std::size_t length;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Utf8Decode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(Utf8Decode, GivesTheCharacterAndItsLengthOrMarksTheByte)
{
    const DecodeCase& c = GetParam();
    std::size_t length = 0;
    EXPECT_EQ(utf8::decode(c.bytes, length), c.expected);
    EXPECT_EQ(length, c.length);
}

// A bad sequence has length 1 whatever its lead byte announces, so a caller can go on at the next
// byte. C0 AF would spell a slash in two bytes instead of one, ED A0 80 would be the surrogate
// D800, and F4 90 80 80 would be 0x110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8Decode,
    ::testing::Values(DecodeCase{"ascii", "a", U'a', 1}, DecodeCase{"two_bytes", "\xC3\xA9x", U'\u00E9', 2},
                      DecodeCase{"three_bytes", "\xE4\xB8\xAD", U'\u4E2D', 3},
                      DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
                      DecodeCase{"lone_continuation", "\x80", utf8::kInvalid, 1},
                      DecodeCase{"cut_short", "\xE4\xB8", utf8::kInvalid, 1},
                      DecodeCase{"overlong", "\xC0\xAF", utf8::kInvalid, 1},
                      DecodeCase{"surrogate", "\xED\xA0\x80", utf8::kInvalid, 1},
                      DecodeCase{"gbk_bytes", "\xD6\xD0", utf8::kInvalid, 1},
                      DecodeCase{"beyond_unicode", "\xF4\x90\x80\x80", utf8::kInvalid, 1}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8, AppendsScalarValuesAndRefusesTheRest)
{
    std::string out;
    EXPECT_TRUE(utf8::append(out, U'a'));
    EXPECT_TRUE(utf8::append(out, U'\u4E2D'));
    EXPECT_TRUE(utf8::append(out, U'\U0001F600'));
    EXPECT_EQ(out, "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_FALSE(utf8::append(out, 0xD800));
    EXPECT_FALSE(utf8::append(out, 0x110000));
    EXPECT_FALSE(utf8::append(out, utf8::kInvalid));
    EXPECT_EQ(out, "a\xE4\xB8\xAD\xF0\x9F\x98\x80") << "nothing is appended for a refused value";
}

TEST(Utf8, ValidityLooksAtEveryByte)
{
    EXPECT_TRUE(utf8::isValid(""));
    EXPECT_TRUE(utf8::isValid("plain ascii"));
    EXPECT_TRUE(utf8::isValid("中文 and \xF0\x9F\x98\x80"));
    EXPECT_FALSE(utf8::isValid("中文\xD6\xD0"));
    // E4 announces three bytes but only one follows, so the check must not read past the end.
    EXPECT_FALSE(utf8::isValid("ends cut \xE4\xB8"));
    EXPECT_FALSE(utf8::isValid("\x80 at the start"));
}

} // namespace
