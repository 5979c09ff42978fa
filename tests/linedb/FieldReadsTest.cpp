// Sorting by a field, reversing, shuffling and the further ways of telling copies apart, through the database
// (several ranges at once), each against a plain computation written here.
#include "LineSamples.h"
#include "TestSupport.h"
#include "linedb/FieldKeys.h"
#include "linedb/LineDatabase.h"
#include "textio/LineField.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include <gtest/gtest.h>

using namespace lindquay;
using namespace lindquay::linedb;
using lindquay::test::prefixOf;
using lindquay::test::TempDir;

namespace {

// Fields that tie, are empty or missing, hold NUL, quoted commas, blanks around them and Chinese.
std::vector<std::string> fieldLines(unsigned seed, std::size_t count, char separator)
{
    // Strings holding NUL need an explicit length, since a literal would otherwise end there. The
    // ideographic space and the "a" after it are separate literals because \x80a would be read as
    // one longer hex escape.
    const std::vector<std::string> values = {"b",
                                             "a",
                                             "",
                                             "中文",
                                             "A",
                                             "10",
                                             "9",
                                             std::string("x\0y", 3),
                                             " a",
                                             "a ",
                                             "\xe3\x80\x80"
                                             "a",
                                             "\"q,r\"",
                                             "Zz",
                                             "\xff"};
    // The standard fixes the output of mt19937, so a seed gives the same lines in every run and a
    // failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    while (lines.size() < count) {
        // About a third of the lines repeat an earlier one whole, which gives the grouping tests
        // real copies. The check for an empty list comes first because the modulo below would
        // divide by zero.
        if (!lines.empty() && rng() % 3 == 0) {
            lines.push_back(lines[rng() % lines.size()]);
            continue;
        }
        std::string line;
        // Draws zero to four values; zero makes an empty line, in which later fields are missing.
        for (std::size_t n = rng() % 5; n > 0; --n) {
            // While the line is still empty, a separator is added only half the time, so some
            // lines begin with an empty field. An empty first value can also leave the next one
            // without a separator, so a line may have fewer fields than values drawn.
            if (!line.empty() || rng() % 2)
                line += separator;
            line += values[rng() % values.size()];
        }
        lines.push_back(line);
    }
    return lines;
}

// The reference for ignoreSpace: strips spaces, tabs and the three-byte ideographic space E3 80 80
// from both ends and leaves blanks inside alone.
std::string trimmed(std::string s)
{
    // Gives the byte length of the blank at the start, 1 or 3; 0 ends the loop below.
    const auto blankAtStart = [&s] {
        if (!s.empty() && (s[0] == ' ' || s[0] == '\t'))
            return std::size_t{1};
        return s.rfind("\xe3\x80\x80", 0) == 0 ? std::size_t{3} : std::size_t{0};
    };
    while (const std::size_t n = blankAtStart())
        s.erase(0, n);
    for (;;) {
        if (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.pop_back();
        else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xe3\x80\x80") == 0)
            s.resize(s.size() - 3);
        else
            return s;
    }
}

// Changes ASCII letters only. Bytes of Chinese characters are outside A to Z and pass through
// untouched.
std::string lowered(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

class FieldReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LineDatabase::Options options;
        // Far fewer than the 3000 lines the larger tests load, so those tables do not fit in one
        // range.
        options.rowsPerRange = 700;
        db.open(dir.path() / "data", options);
    }

    // Clears first, so one test can load several tables in turn.
    void load(const std::vector<std::string>& lines)
    {
        db.clearTable();
        test::loadIntoTable(db, lines, prefixOf(TextCodec("utf-8")));
    }

    std::vector<std::string> read(const TableRead& how)
    {
        std::vector<std::string> out;
        db.writeLines(how, [&](std::string_view line) { out.emplace_back(line); });
        return out;
    }

    // Declared before db, so the folder outlives the database that has files open in it.
    TempDir dir;
    LineDatabase db;
};

struct FieldSortCase
{
    const char* name;
    FieldChoice::Separator separator;
    // Must agree with separator: it is what the generated lines are joined with, and for Text it
    // is also the separator text given to the read.
    char separatorByte;
    // Counted from 1.
    std::size_t index;
    bool descending;
};

class SortByField : public FieldReads, public ::testing::WithParamInterface<FieldSortCase>
{
};

TEST_P(SortByField, OrdersByTheFieldThenTheWholeLine)
{
    const FieldSortCase& c = GetParam();
    // The flag adds 0 or 1 to the seed: Tab1Descending uses 1 * 7 + 1 = 8. Tab2 and Space2 both
    // get 14 but differ in their separator.
    const auto lines = fieldLines(static_cast<unsigned>(c.index) * 7 + c.descending, 3000, c.separatorByte);
    load(lines);
    TableRead how = TableRead::sorted(SortOrder::Bytes, c.descending);
    how.field.index = c.index;
    how.field.separator = c.separator;
    if (c.separator == FieldChoice::Separator::Text)
        how.field.text = std::string(1, c.separatorByte);
    // Comparing pairs gives the rule under test: the field decides, then the whole line.
    // std::string compares bytes as unsigned, so \xff sorts after every ASCII character.
    std::vector<std::pair<std::string, std::string>> keyed;
    std::string scratch;
    // The field is cut by the program's own cutField, so this test checks the ordering and not the
    // cutting. The result is copied before scratch is passed in again.
    for (const std::string& line : lines)
        keyed.emplace_back(std::string(cutField(line, how.field, scratch)), line);
    std::sort(keyed.begin(), keyed.end());
    // Reversing the whole list turns the ties round too: lines with equal fields are expected in
    // descending order of the whole line.
    if (c.descending)
        std::reverse(keyed.begin(), keyed.end());
    const auto got = read(how);
    // The sizes must match before the loop uses positions in got to index keyed.
    ASSERT_EQ(got.size(), keyed.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], keyed[i].second) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SortByField,
    ::testing::Values(FieldSortCase{"Tab2", FieldChoice::Separator::Tab, '\t', 2, false},
                      FieldSortCase{"Tab1Descending", FieldChoice::Separator::Tab, '\t', 1, true},
                      FieldSortCase{"Comma3", FieldChoice::Separator::Comma, ',', 3, false},
                      FieldSortCase{"Space2", FieldChoice::Separator::Space, ' ', 2, false},
                      FieldSortCase{"Text2Descending", FieldChoice::Separator::Text, ';', 2, true}),
    [](const ::testing::TestParamInfo<FieldSortCase>& info) { return info.param.name; });

TEST_F(FieldReads, AFieldSortsInTheChosenOrderAndTiesFollowIt)
{
    // Natural order of the field; ties by the whole line in natural order too (x9 before x10).
    load({"10\tx10", "9\tb", "10\tx9", "9\ta", "\tz"});
    TableRead how = TableRead::sorted(SortOrder::Natural, false);
    how.field.index = 1;
    // The empty field comes first, then 9 before 10 by value, where byte order would put 10 before
    // 9.
    EXPECT_EQ(read(how), (std::vector<std::string>{"\tz", "9\ta", "9\tb", "10\tx9", "10\tx10"}));
    // By length of the second field, in characters: 中文 (2) before abc (3); ties by bytes.
    load({"1\tabc", "2\t中文", "3\tab", "0\tabc", "4"});
    how = TableRead::sorted(SortOrder::Length, false);
    // The separator is left at its default, and the expected order holds only if that is the tab.
    how.field.index = 2;
    // The line "4" has no second field and counts as length 0. At length 2 the tie goes to the
    // field's bytes before the line's: ab precedes 中文 although its line starts with 3 and the
    // other with 2. The two abc fields are equal, so there the whole line decides.
    EXPECT_EQ(read(how), (std::vector<std::string>{"4", "3\tab", "2\t中文", "0\tabc", "1\tabc"}));
}

TEST_F(FieldReads, ReversedIsTheFileOrderBackwards)
{
    const auto lines = test::mixedLines(5, 3000, false);
    load(lines);
    EXPECT_EQ(read(TableRead::reversed()), std::vector<std::string>(lines.rbegin(), lines.rend()));
}

TEST_F(FieldReads, AShuffleIsAPermutationThatTheSeedDecides)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i)
        lines.push_back(std::to_string(i % 1000)); // copies too: each copy is placed on its own
    load(lines);
    const auto first = read(TableRead::shuffled(42));
    EXPECT_EQ(read(TableRead::shuffled(42)), first);
    const auto other = read(TableRead::shuffled(43));
    EXPECT_NE(other, first);
    // A shuffle could in theory return the file order, but with 3000 lines the chance is
    // negligible, and the fixed seed makes the result the same each run.
    EXPECT_NE(first, lines);
    // Sorted copies are compared, so a line lost or given once too often shows up whatever the
    // shuffled order.
    auto a = first, b = other, c = lines;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::sort(c.begin(), c.end());
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, c);
}

// Ranks rows 1 to 3 under each seed, sorts them by rank and tallies the orders that result. The
// rank has to depend on the seed and the row alone, or the comparison given to std::sort would be
// inconsistent.
TEST(ShuffleRank, EveryOrderOfThreeRowsIsAboutAsLikely)
{
    std::map<std::array<int, 3>, int> seen;
    constexpr int kSeeds = 60000;
    for (int seed = 0; seed < kSeeds; ++seed) {
        std::array<int, 3> order = {1, 2, 3};
        std::sort(order.begin(), order.end(), [seed](int x, int y) {
            return shuffleRank(static_cast<std::uint64_t>(seed), x) <
                   shuffleRank(static_cast<std::uint64_t>(seed), y);
        });
        ++seen[order];
    }
    // Checked first because an order that never came up would have no entry for the loop below to
    // test. The tolerance there is 500 either way, over five standard deviations (about 91) of a
    // fair count.
    ASSERT_EQ(seen.size(), 6u);
    // 10000 expected each; a fair shuffle stays well within 5 percent.
    for (const auto& [order, n] : seen)
        EXPECT_NEAR(n, kSeeds / 6, kSeeds / 6 / 20) << order[0] << order[1] << order[2];
}

struct GroupCase
{
    const char* name;
    bool keepOrder;
    bool ignoreCase;
    bool ignoreSpace;
    bool uniqueOnly;
    // Puts the number of copies and a tab before the line.
    bool count;
    std::size_t field; // TAB-separated; 0 for the whole line
};

class Groups : public FieldReads, public ::testing::WithParamInterface<GroupCase>
{
};

// Groups by what tells lines apart; each written as its first copy, in file order or in the order of that
// part, with its count or only when it has no copy.
TEST_P(Groups, KeepWhatThePlainGroupingKeeps)
{
    const GroupCase& c = GetParam();
    const auto lines =
        fieldLines(static_cast<unsigned>(c.field) + c.count * 2 + c.uniqueOnly * 4, 3000, '\t');
    load(lines);
    TableRead how = TableRead::distinct(c.keepOrder, c.ignoreCase);
    how.ignoreSpace = c.ignoreSpace;
    how.uniqueOnly = c.uniqueOnly;
    how.count = c.count;
    how.field.index = c.field;
    // A group is kept as the index of its first line and its number of copies; the text is fetched
    // from lines only at the end.
    struct Group
    {
        std::size_t first;
        std::size_t copies;
    };
    // The map's order is the byte order of the compared part, which is also the order expected
    // when keepOrder is off. Parts are unique here, so there are no ties to settle.
    std::map<std::string, Group> groups;
    std::string scratch;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string part(cutField(lines[i], how.field, scratch));
        // Trimming comes after the cut, so it looks past blanks around the field and not just
        // around the line.
        if (c.ignoreSpace)
            part = trimmed(part);
        if (c.ignoreCase)
            part = lowered(part);
        auto [at, added] = groups.try_emplace(part, Group{i, 0});
        ++at->second.copies;
    }
    std::vector<Group> kept;
    for (const auto& [part, group] : groups) {
        if (!c.uniqueOnly || group.copies == 1)
            kept.push_back(group);
    }
    if (c.keepOrder)
        std::sort(kept.begin(), kept.end(), [](const Group& x, const Group& y) { return x.first < y.first; });
    std::vector<std::string> expected;
    // Writes the line as it was loaded, not its trimmed or lowered part. With uniqueOnly and count
    // together, each line starts with 1 and a tab.
    for (const Group& g : kept)
        expected.push_back((c.count ? std::to_string(g.copies) + "\t" : std::string()) + lines[g.first]);
    const auto got = read(how);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Distinct, Groups,
    ::testing::Values(GroupCase{"UniqueOnlySorted", false, false, false, true, false, 0},
                      GroupCase{"UniqueOnlyInFileOrder", true, false, false, true, false, 0},
                      GroupCase{"CountSorted", false, false, false, false, true, 0},
                      GroupCase{"CountInFileOrder", true, false, false, false, true, 0},
                      GroupCase{"IgnoreSpaceSorted", false, false, true, false, false, 0},
                      GroupCase{"IgnoreSpaceInFileOrder", true, false, true, false, false, 0},
                      GroupCase{"FieldSorted", false, false, false, false, false, 2},
                      GroupCase{"FieldInFileOrderCounted", true, false, false, false, true, 2},
                      GroupCase{"FieldIgnoringSpaceAndCaseInFileOrder", true, true, true, false, false, 3},
                      GroupCase{"CaseAndUniqueOnlyInFileOrder", true, true, false, true, false, 0},
                      GroupCase{"FieldUniqueOnlyCounted", false, false, false, true, true, 1}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

TEST_F(FieldReads, UniqueOnlyWithEveryLineCopiedLeavesNothing)
{
    // The two empty lines are copies of each other as well, so no group of one is left.
    load({"a", "b", "a", "b", "", ""});
    for (const bool keepOrder : {false, true}) {
        TableRead how = TableRead::distinct(keepOrder, false);
        how.uniqueOnly = true;
        EXPECT_TRUE(read(how).empty()) << keepOrder;
    }
}

TEST(FramedKeys, SplitBackIntoThePartAndTheRestWhateverBytesThePartHolds)
{
    for (const std::string& part :
         {std::string(), std::string("\0", 1), std::string("a\0\0b", 4), std::string("\xff\0", 2)}) {
        std::string key;
        // Builds the key by hand: a NUL in the part becomes 00 FF, and 00 00 ends the part. A NUL
        // inside the part is therefore never followed by another, and the first 00 00 is the end:
        // a\0\0b becomes 61 00 FF 00 FF 62 00 00.
        for (const char ch : part) {
            key += ch;
            if (ch == '\0')
                key += '\xff';
        }
        key.append(2, '\0');
        // The rest follows unescaped, with its NUL as it is, because nothing after the end mark
        // has to be searched.
        key += std::string("line\0end", 8);
        const auto [escaped, rest] = splitFramedKey(key);
        EXPECT_EQ(rest, std::string("line\0end", 8));
        // The part comes back still escaped, so its size, the two end bytes and the rest add up to
        // the whole key.
        EXPECT_EQ(escaped.size() + 2 + rest.size(), key.size());
    }
    KeyRule rule;
    rule.use = KeyRule::Use::Group;
    rule.ignoreSpace = true;
    // More than 16 bits can hold, so an index cut short in the encoding would not come back equal.
    rule.field.index = 70000;
    rule.field.separator = FieldChoice::Separator::Text;
    // Starts with a NUL, so an encoding that treated the text as a C string would lose all of it.
    rule.field.text = std::string("\0;", 2);
    KeyRule back;
    ASSERT_TRUE(decodeKeyRule(encodeKeyRule(rule), back));
    EXPECT_EQ(back.use, rule.use);
    EXPECT_TRUE(back.ignoreSpace);
    // Left unset above while ignoreSpace is set, so mixing up the two flags would show here.
    EXPECT_FALSE(back.ignoreCase);
    EXPECT_EQ(back.field.index, rule.field.index);
    EXPECT_EQ(back.field.separator, rule.field.separator);
    EXPECT_EQ(back.field.text, rule.field.text);
    // Input too short to be a rule is refused through the return value, not by an exception.
    EXPECT_FALSE(decodeKeyRule("short", back));
}

} // namespace
