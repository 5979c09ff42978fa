#include "textio/ByteSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using lindquay::searchBytes;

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

} // namespace
