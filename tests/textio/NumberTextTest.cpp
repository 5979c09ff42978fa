/*
 * Checks that groupedNumber puts a comma between groups of three digits, counted from the right.
 */
#include "textio/NumberText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using namespace lindquay;

TEST(NumberText, CountsAreGroupedInThreesAsPeopleReadThem)
{
    // 999 and 1000 stand on either side of the first comma; UINT64_MAX has 20 digits and so six
    // commas.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {100000000, "100,000,000"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(groupedNumber(n), text) << n;
}
