// The orders and the dedupe options through the database, each against a plain comparison written here
// without sort keys: characters decoded one by one, compared as the order says.
#include "LineSamples.h"
#include "TestSupport.h"
#include "linedb/LineDatabase.h"
#include "textio/TextCodec.h"

#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_set>

#include <gtest/gtest.h>

using namespace lindquay;
using namespace lindquay::linedb;
using lindquay::test::prefixOf;
using lindquay::test::TempDir;

namespace {

// Pieces that make the orders disagree with each other and with byte order: letters in both cases (K, k
// and the Kelvin sign; sigma in three forms), digits with leading zeros, full-width digits, Chinese, spaces,
// punctuation, and bytes that are no UTF-8.
const std::vector<std::string> kPieces = {"a",
                                          "B",
                                          "c",
                                          "Z",
                                          "k",
                                          "K",
                                          "\xe2\x84\xaa",
                                          "\xcf\x83",
                                          "\xce\xa3",
                                          "\xcf\x82",
                                          "0",
                                          "00",
                                          "1",
                                          "7",
                                          "09",
                                          "10",
                                          "\xef\xbc\x91",
                                          "\xef\xbc\x90",
                                          "\xe4\xb8\xad",
                                          "\xe6\x96\x87",
                                          "\xe6\x9d\x8e",
                                          "\xe5\xbc\xa0",
                                          "\xe9\x98\xbf",
                                          "\xff",
                                          "\xe4\xb8",
                                          " ",
                                          "-",
                                          ".",
                                          ":",
                                          "\t",
                                          "_"};

// Gives count lines, or one more when the last round also adds a copy in the other case. About a
// quarter of the rounds repeat an earlier line, and a new line starts from 0 to 8 pieces, so empty
// lines come up too. The same seed gives the same file, so a failure can be repeated.
std::vector<std::string> generatedLines(unsigned seed, std::size_t count)
{
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    while (lines.size() < count) {
        if (!lines.empty() && rng() % 4 == 0) {
            lines.push_back(lines[rng() % lines.size()]);
            continue;
        }
        std::string line;
        for (std::size_t n = rng() % 9; n > 0; --n)
            line += kPieces[rng() % kPieces.size()];
        // Now and then a line long enough to fill several chunks, or all of them.
        if (rng() % 50 == 0)
            line = std::string(rng() % 2 ? 130 : 2700, 'x') + line;
        // Copies that differ only in letter case.
        if (rng() % 6 == 0) {
            // Goes in ahead of line itself, so a dedupe that ignores case and keeps the first copy
            // has to keep this one, unless an equal line came earlier.
            std::string other = line;
            for (char& ch : other) {
                if (ch >= 'a' && ch <= 'z')
                    ch = static_cast<char>(ch - 32);
                else if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch + 32);
            }
            lines.push_back(other);
        }
        lines.push_back(line);
    }
    return lines;
}

// The plain comparisons. Each returns <0, 0 or >0 and counts only what its order counts; the callers break
// ties by bytes.
class Reference
{
public:
    explicit Reference(const char* encoding) : codec_(encoding) {}

    // Compares folded text by code point, which for valid text is also the order of its UTF-8
    // bytes. That does not hold for GB18030, so the tests build Reference for UTF-8 and spell out
    // the GB18030 results by hand.
    int noCase(const std::string& a, const std::string& b) const
    {
        const std::u32string fa = codec_.foldCase(a), fb = codec_.foldCase(b);
        return fa < fb ? -1 : fa > fb ? 1 : 0;
    }

    // One step of a natural comparison: a folded character, or a whole run of digits split into
    // its leading zeros and the rest. "a007" becomes the character a and a number with digits "7"
    // and zeros 2.
    struct Element
    {
        bool number = false;
        char32_t c = 0;     // folded character, or the undecodable byte as TextCodec gives it
        std::string digits; // significant digits
        std::size_t zeros = 0;
    };

    std::vector<Element> elements(const std::string& s) const
    {
        std::vector<Element> out;
        const std::u32string folded = codec_.foldCase(s);
        for (const char32_t c : folded) {
            int d = -1;
            if (c >= U'0' && c <= U'9')
                d = static_cast<int>(c - U'0');
            else if (c >= 0xFF10 && c <= 0xFF19)
                d = static_cast<int>(c - 0xFF10);
            if (d < 0) {
                out.push_back({false, c, {}, 0});
                continue;
            }
            // Digits that touch join one number in either form, so an ASCII 1 followed by a
            // full-width 0 is ten.
            if (out.empty() || !out.back().number)
                out.push_back({true, 0, {}, 0});
            Element& e = out.back();
            // A zero is a leading one until a significant digit has come: "010" has zeros 1 and
            // digits "10". The value zero leaves digits empty, so "00" is just zeros 2.
            if (d == 0 && e.digits.empty())
                ++e.zeros;
            else
                e.digits += static_cast<char>('0' + d);
        }
        return out;
    }

    // Characters and number values decide first, and leading zeros count once all of those agree.
    // Thus a1b < a01b < a1c: in the last pair b against c settles it before the zeros are looked
    // at. A result of 0, as for "a1" and "A1", leaves the tie to compare().
    int natural(const std::string& a, const std::string& b) const
    {
        const auto ea = elements(a), eb = elements(b);
        for (std::size_t i = 0; i < ea.size() && i < eb.size(); ++i) {
            const Element &x = ea[i], &y = eb[i];
            if (x.number && y.number) {
                // Without leading zeros the longer number is the greater: 9 < 10, as one digit
                // stands against two. Equal lengths compare digit by digit as text. No integer is
                // built, so a number of any length fits without overflow.
                if (x.digits.size() != y.digits.size())
                    return x.digits.size() < y.digits.size() ? -1 : 1;
                if (const int r = x.digits.compare(y.digits))
                    return r;
            } else if (x.number || y.number) {
                // A number stands where its first digit would.
                const char32_t cx = x.number ? U'0' : x.c, cy = y.number ? U'0' : y.c;
                // cx and cy cannot be equal here, since a character 0 would have become a number.
                // A space, "-" and "." come before a number, ":" after it.
                return cx < cy ? -1 : 1;
            } else if (x.c != y.c) {
                return x.c < y.c ? -1 : 1;
            }
        }
        // One line's elements begin the other's, and the shorter goes first before leading zeros
        // get a say: "a01" < "a1b".
        if (ea.size() != eb.size())
            return ea.size() < eb.size() ? -1 : 1;
        // Both lines now have numbers in the same places, so asking ea[i] alone is enough. The
        // first number whose zeros differ decides.
        for (std::size_t i = 0; i < ea.size(); ++i) {
            if (ea[i].number && ea[i].zeros != eb[i].zeros)
                return ea[i].zeros < eb[i].zeros ? -1 : 1;
        }
        return 0;
    }

    // Turns a line into UTF-16 for ICU. An undecodable byte becomes U+FFFF, which ICU's collation
    // puts after other characters. Which byte it was is lost, so "a\xfe" and "a\xff" collate alike
    // and compare() parts them by their bytes.
    std::u16string utf16(const std::string& s) const
    {
        std::u16string out;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t length = 1;
            char32_t c = codec_.decodeChar(std::string_view(s).substr(i), length);
            i += length;
            if (c >= TextCodec::kUndecodable)
                c = 0xFFFF;
            if (c > 0xFFFF) {
                out += static_cast<char16_t>(U16_LEAD(c));
                out += static_cast<char16_t>(U16_TRAIL(c));
            } else {
                out += static_cast<char16_t>(c);
            }
        }
        return out;
    }

    int collated(const char* locale, const std::string& a, const std::string& b)
    {
        // A new map slot starts out null, so a collator is opened at the first use of its locale
        // and then shared by the thousands of comparisons in a sort.
        UCollator*& coll = collators_[locale];
        if (!coll) {
            UErrorCode err = U_ZERO_ERROR;
            coll = ucol_open(locale, &err);
            EXPECT_TRUE(U_SUCCESS(err)) << locale;
        }
        const std::u16string ua = utf16(a), ub = utf16(b);
        return ucol_strcoll(coll, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
                            reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
    }

    // Whatever the order leaves equal is parted by bytes, so the result is 0 only for identical
    // lines. The sorted sequence is therefore unique: std::sort need not be stable, and reversing
    // its result gives the exact descending order. Bytes leaves r at 0 and goes straight to that
    // last step.
    int compare(SortOrder order, const std::string& a, const std::string& b)
    {
        int r = 0;
        switch (order) {
        case SortOrder::Bytes:
            break;
        case SortOrder::NoCase:
            r = noCase(a, b);
            break;
        case SortOrder::Natural:
            r = natural(a, b);
            break;
        case SortOrder::Pinyin:
            r = collated("zh@collation=pinyin", a, b);
            break;
        case SortOrder::Stroke:
            r = collated("zh@collation=stroke", a, b);
            break;
        // Counts characters, not bytes: 中 is one character and comes before "ab", though it takes
        // three bytes in UTF-8.
        case SortOrder::Length: {
            const std::size_t ca = codec_.countChars(a), cb = codec_.countChars(b);
            r = ca == cb ? 0 : ca < cb ? -1 : 1;
            break;
        }
        }
        return r != 0 ? r : a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    }

    // Reference owns the collators it opened, and ICU needs them closed. The tests keep it as a
    // local and capture it by reference, so they are closed when the test ends.
    ~Reference()
    {
        for (auto& [name, coll] : collators_)
            ucol_close(coll);
    }

    const TextCodec& codec() const { return codec_; }

private:
    TextCodec codec_;
    std::map<std::string, UCollator*> collators_;
};

class SortOrders : public ::testing::Test
{
protected:
    // Small ranges: every read of a few thousand lines is sorted in several ranges at once and merged.
    void SetUp() override
    {
        LineDatabase::Options options;
        options.rowsPerRange = 700;
        db.open(dir.path() / "data", options);
    }

    // Empties the table first, so a test may load more than once. Chunks are cut with the UTF-8
    // codec whatever the lines hold; a sort in another encoding is told so by its TableRead.
    void load(const std::vector<std::string>& lines)
    {
        db.clearTable();
        test::loadIntoTable(db, lines, prefixOf(codec));
    }

    std::vector<std::string> read(const TableRead& how)
    {
        std::vector<std::string> out;
        db.writeLines(how, [&](std::string_view line) { out.emplace_back(line); });
        return out;
    }

    // Members are destroyed in reverse order, so db goes before dir, in which its data lies.
    TempDir dir;
    TextCodec codec{"utf-8"};
    LineDatabase db;
};

struct OrderRun
{
    const char* name;
    SortOrder order;
    bool descending;
};

// SortOrders already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class EveryOrder : public SortOrders, public ::testing::WithParamInterface<OrderRun>
{
};

TEST_P(EveryOrder, AgreesWithThePlainComparisonOverAGeneratedFile)
{
    const OrderRun& run = GetParam();
    // Doubling the order leaves room for the direction, so no two runs share a seed. 4000 lines at
    // 700 rows per range need at least six ranges, so the merge is put to the test too.
    const auto lines = generatedLines(static_cast<unsigned>(run.order) * 2 + run.descending, 4000);
    load(lines);
    Reference reference("utf-8");
    std::vector<std::string> expected = lines;
    std::sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return reference.compare(run.order, a, b) < 0;
    });
    if (run.descending)
        std::reverse(expected.begin(), expected.end());
    const auto got = read(TableRead::sorted(run.order, run.descending));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(Orders, EveryOrder,
                         ::testing::Values(OrderRun{"Bytes", SortOrder::Bytes, false},
                                           OrderRun{"NoCase", SortOrder::NoCase, false},
                                           OrderRun{"NoCaseDescending", SortOrder::NoCase, true},
                                           OrderRun{"Natural", SortOrder::Natural, false},
                                           OrderRun{"NaturalDescending", SortOrder::Natural, true},
                                           OrderRun{"Pinyin", SortOrder::Pinyin, false},
                                           OrderRun{"PinyinDescending", SortOrder::Pinyin, true},
                                           OrderRun{"Stroke", SortOrder::Stroke, false},
                                           OrderRun{"StrokeDescending", SortOrder::Stroke, true},
                                           OrderRun{"Length", SortOrder::Length, false},
                                           OrderRun{"LengthDescending", SortOrder::Length, true}),
                         [](const ::testing::TestParamInfo<OrderRun>& info) { return info.param.name; });

TEST_F(SortOrders, GbLinesSortByPinyinOrByTheirBytesApartFromCase)
{
    const TextCodec gb("gb18030");
    // 中 (zhong, D6 D0) after 阿 (a, B0 A2) in GB18030 bytes, before it in code points (U+4E2D, U+963F);
    // 阿 first in pinyin. Ignoring case keeps the bytes' order for what has no case.
    const std::vector<std::string> lines = {gb.fromUtf8("\xe4\xb8\xad"), gb.fromUtf8("\xe9\x98\xbf"), "B",
                                            "a"};
    load(lines);
    // Pinyin puts a before zhong, and Han characters ahead of Latin letters.
    EXPECT_EQ(read(TableRead::sorted(SortOrder::Pinyin, false, "gb18030")),
              (std::vector<std::string>{lines[1], lines[0], "a", "B"}));
    // Folding puts a before B, although B (42) is the lower byte and a is 61. The Han characters
    // follow by their bytes, B0 A2 before D6 D0.
    EXPECT_EQ(read(TableRead::sorted(SortOrder::NoCase, false, "gb18030")),
              (std::vector<std::string>{"a", "B", lines[1], lines[0]}));
    EXPECT_EQ(read(TableRead::sorted(SortOrder::Natural, false, "gb18030")),
              (std::vector<std::string>{"a", "B", lines[1], lines[0]}));
}

TEST_F(SortOrders, KeepOrderDedupeMatchesAHashSet)
{
    const auto lines = generatedLines(11, 6000);
    load(lines);
    std::unordered_set<std::string> seen;
    std::vector<std::string> expected;
    for (const auto& line : lines) {
        // insert().second is true for the first copy alone, so expected holds the first copies in
        // file order.
        if (seen.insert(line).second)
            expected.push_back(line);
    }
    EXPECT_EQ(read(TableRead::distinct(true, false)), expected);
}

TEST_F(SortOrders, KeepOrderIgnoringCaseMatchesAHashSetOfFoldedLines)
{
    const auto lines = generatedLines(12, 6000);
    load(lines);
    std::set<std::u32string> seen;
    std::vector<std::string> expected;
    for (const auto& line : lines) {
        if (seen.insert(codec.foldCase(line)).second)
            expected.push_back(line);
    }
    const auto got = read(TableRead::distinct(true, true));
    // Guards the data: if no lines differed in case alone, a dedupe that overlooked the option
    // would still pass the comparison below.
    EXPECT_LT(got.size(), std::unordered_set<std::string>(lines.begin(), lines.end()).size())
        << "the file should hold lines that differ only in case";
    EXPECT_EQ(got, expected);
}

TEST_F(SortOrders, IgnoringCaseWithoutKeepingTheOrderGivesTheFirstCopiesInFoldedOrder)
{
    const auto lines = generatedLines(13, 6000);
    load(lines);
    // emplace leaves an existing entry alone, so the value stays the first line of the file with
    // that folded text. Since the folded texts all differ, the sort below has no ties to break by
    // bytes.
    std::map<std::u32string, std::string> first;
    for (const auto& line : lines)
        first.emplace(codec.foldCase(line), line);
    std::vector<std::string> expected;
    for (const auto& [folded, line] : first)
        expected.push_back(line);
    Reference reference("utf-8");
    std::sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return reference.compare(SortOrder::NoCase, a, b) < 0;
    });
    EXPECT_EQ(read(TableRead::distinct(false, true)), expected);
}

TEST_F(SortOrders, IgnoringCaseKeepsTheFirstCopyAsItIs)
{
    load({"Apple", "banana", "APPLE", "apple", "Banana", "", "cherry", "", "Apple"});
    EXPECT_EQ(read(TableRead::distinct(true, true)),
              (std::vector<std::string>{"Apple", "banana", "", "cherry"}));
    EXPECT_EQ(read(TableRead::distinct(false, true)),
              (std::vector<std::string>{"", "Apple", "banana", "cherry"}));
    EXPECT_EQ(read(TableRead::distinct(true, false)),
              (std::vector<std::string>{"Apple", "banana", "APPLE", "apple", "Banana", "", "cherry"}));
    // Apple is the smaller by bytes (A is 41, a is 61 in hex), but apple stands first in the file:
    // the survivor is picked by its place, not by its bytes.
    load({"apple", "Apple"});
    EXPECT_EQ(read(TableRead::distinct(false, true)), std::vector<std::string>{"apple"});
}

TEST_F(SortOrders, AnEmptyTableReadsNothingInEveryWay)
{
    // No lines must give no output at all, not a single empty line.
    load({});
    for (const auto order : {SortOrder::NoCase, SortOrder::Natural, SortOrder::Pinyin, SortOrder::Stroke})
        EXPECT_TRUE(read(TableRead::sorted(order, true)).empty());
    EXPECT_TRUE(read(TableRead::distinct(true, false)).empty());
    EXPECT_TRUE(read(TableRead::distinct(true, true)).empty());
    EXPECT_TRUE(read(TableRead::distinct(false, true)).empty());
}

TEST_F(SortOrders, InterruptStopsAKeyedRead)
{
    load(generatedLines(14, 50000));
    db.setInterrupt([] { return true; });
    EXPECT_THROW(read(TableRead::sorted(SortOrder::Natural, false)), Interrupted);
    EXPECT_THROW(read(TableRead::distinct(true, true)), Interrupted);
    // Clearing the callback shows that the same database still reads in full after two broken-off
    // reads. Exact dedupe must leave as many lines with the file's order kept as without it, so
    // the two counts check each other.
    db.setInterrupt({});
    EXPECT_EQ(read(TableRead::distinct(true, false)).size(), read(TableRead::distinct(false, false)).size());
}

} // namespace
