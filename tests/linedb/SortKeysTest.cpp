#include "linedb/SortKeys.h"
#include "textio/TextCodec.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace lindquay;
using namespace lindquay::linedb;

namespace {

struct OrderCase
{
    const char* name;
    SortOrder order;
    const char* encoding;
    // Every line comes strictly before the next one in the order (UTF-8 here; converted for other encodings).
    std::vector<std::string> ascending;
};

std::string show(const std::string& s)
{
    std::string out;
    for (const unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Bytes that are no character in UTF-8 nor in GB18030.
const std::string kStray = "\xff";

const std::vector<OrderCase> kOrderCases = {
    {"NoCaseFoldsLettersAndBreaksTiesByBytes",
     SortOrder::NoCase,
     "utf-8",
     {"", "APPLE", "Apple", "apple", "apples", "Banana", "Zebra", "zebra", "zebra\xe4\xb8\xad"}},
    {"NoCaseFoldsBeyondAscii",
     SortOrder::NoCase,
     "utf-8",
     // K, k and the Kelvin sign fold together; so do capital sigma, final sigma and sigma; full-width letters
     // fold among themselves.
     {"K", "k", "\xe2\x84\xaa", "z", "\xce\xa3", "\xcf\x82", "\xcf\x83", "\xef\xbc\xa1", "\xef\xbd\x81"}},
    {"NoCaseDigitsAndPunctuationKeepCodePointOrder",
     SortOrder::NoCase,
     "utf-8",
     {"!", "0", "10", "2", "[", "_", "a", "a\tb", "a b", "ab"}},
    {"NoCaseEmptyNulAndUndecodableBytes",
     SortOrder::NoCase,
     "utf-8",
     {"", std::string("\0", 1), "a", std::string("a\0", 2), "a\xe4\xb8\xad", "a" + kStray, "\xe4\xb8\xad",
      "\xe4\xb8", kStray, kStray + "a"}},
    // Outside ASCII in the file's own bytes: full-width Ａ (A3 C1) and ａ (A3 E1) before 中 (D6 D0), as
    // 按字节 has them, Ａ and ａ apart only by case.
    {"NoCaseInGb18030",
     SortOrder::NoCase,
     "gb18030",
     {"", "ABC", "abc", "abd", "\xef\xbc\xa1", "\xef\xbd\x81",
      "\xef\xbc\xa1"
      "b",
      "\xe4\xb8\xad"}},
    {"NaturalComparesNumbersByValue",
     SortOrder::Natural,
     "utf-8",
     {"", "file", "file1", "file2", "file10", "file10a", "file11", "file100", "v1.9", "v1.10", "v2"}},
    {"NaturalLeadingZerosComeAfterTheValueThenBytes",
     SortOrder::Natural,
     "utf-8",
     {"0", "00", "1", "01", "001", "2", "a1b", "a01b", "a1c", "x7", "x07", "x007",
      "x" + std::string(40, '0') + "7", "x" + std::string(41, '0') + "7"}},
    {"NaturalTiesFollowTheBytesOfDigitFormsAndCase",
     SortOrder::Natural,
     "utf-8",
     // The same value and zeros: A < a, an ASCII digit before its full-width form, the first difference
     // first.
     {"A01", "A0\xef\xbc\x91",
      "A\xef\xbc\x90"
      "1",
      "a01", "a01b",
      "a\xef\xbc\x90"
      "1b",
      "a01B"
      "\xef\xbc\x91"}},
    {"NaturalInGb18030",
     SortOrder::Natural,
     "gb18030",
     {"a2", "a10", "a010",
      "\xe6\x96\x87\xe4\xbb\xb6"
      "9",
      "\xe6\x96\x87\xe4\xbb\xb6"
      "10"}},
    {"NaturalFullWidthDigitsAreDigits",
     SortOrder::Natural,
     "utf-8",
     // 第9章 < 第10章 < 第１０章 (same value, ASCII bytes first) < 第１１章.
     {"\xe7\xac\xac"
      "9\xe7\xab\xa0",
      "\xe7\xac\xac"
      "10\xe7\xab\xa0",
      "\xe7\xac\xac\xef\xbc\x91\xef\xbc\x90\xe7\xab\xa0",
      "\xe7\xac\xac\xef\xbc\x91\xef\xbc\x91\xe7\xab\xa0"}},
    {"NaturalHugeNumbersAndCase",
     SortOrder::Natural,
     "utf-8",
     {"a-1", "A2", "a10", "a99999999999999999999", "a100000000000000000000", "a:1", "B1", "b1",
      "b" + kStray}},
    {"NaturalNumberedNames",
     SortOrder::Natural,
     "utf-8",
     // 文件2.txt < 文件12.txt < 文件100.txt
     {"\xe6\x96\x87\xe4\xbb\xb6"
      "2.txt",
      "\xe6\x96\x87\xe4\xbb\xb6"
      "12.txt",
      "\xe6\x96\x87\xe4\xbb\xb6"
      "100.txt"}},
    {"PinyinOrdersChineseBySound",
     SortOrder::Pinyin,
     "utf-8",
     // 阿 a, 爸 ba, 李 li, 李四, 王 wang, 张三 zhang, 中 zhong, then Latin after Han, undecodable last.
     {"", "1", "\xe9\x98\xbf", "\xe7\x88\xb8", "\xe6\x9d\x8e", "\xe6\x9d\x8e\xe5\x9b\x9b", "\xe7\x8e\x8b",
      "\xe5\xbc\xa0\xe4\xb8\x89", "\xe4\xb8\xad", "\xe4\xb8\xad" + kStray, "apple", "Apple", kStray}},
    {"PinyinInGb18030",
     SortOrder::Pinyin,
     "gb18030",
     {"\xe9\x98\xbf", "\xe6\x9d\x8e", "\xe5\xbc\xa0\xe4\xb8\x89", "\xe4\xb8\xad", "apple"}},
    {"StrokeOrdersChineseByStrokes",
     SortOrder::Stroke,
     "utf-8",
     // 一 1, 二 2, 三 3, 王 4, 田 5, 张 7, 理 11, 龍 16.
     {"", "\xe4\xb8\x80", "\xe4\xba\x8c", "\xe4\xb8\x89", "\xe7\x8e\x8b", "\xe7\x94\xb0", "\xe5\xbc\xa0",
      "\xe7\x90\x86", "\xe9\xbe\x8d", "apple", kStray}},
    {"CollationTiesAreBrokenByBytes",
     SortOrder::Pinyin,
     "utf-8",
     // A line with an undecodable byte sorts after text; two lines that differ only in it, by the byte.
     {"a", "a\xfe", "a\xff"}},
};

class SortKeyOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(SortKeyOrder, KeysFollowTheOrderAndGiveTheLineBack)
{
    const OrderCase& c = GetParam();
    const TextCodec codec(c.encoding);
    SortKeys keys(c.encoding);
    std::vector<std::string> lines;
    for (const std::string& utf8 : c.ascending) {
        // Undecodable bytes pass into the encoding as they are; text is converted.
        bool valid = true;
        for (std::size_t i = 0; i < utf8.size() && valid; ++i)
            valid = static_cast<unsigned char>(utf8[i]) < 0xF8;
        lines.push_back(codec.isUtf8() || !valid ? utf8 : codec.fromUtf8(utf8));
    }
    std::string previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string key = keys.key(c.order, lines[i]);
        std::string scratch;
        EXPECT_EQ(SortKeys::lineOfKey(c.order, key, scratch), lines[i]) << show(lines[i]);
        if (i > 0) {
            EXPECT_LT(previous, key) << "\"" << show(lines[i - 1]) << "\" should come before \""
                                     << show(lines[i]) << "\"";
        }
        previous = key;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, SortKeyOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(SortKeys, BytesKeyIsTheLine)
{
    SortKeys keys("utf-8");
    const std::string line("a\0\xff", 3);
    EXPECT_EQ(keys.key(SortOrder::Bytes, line), line);
    std::string scratch;
    EXPECT_EQ(SortKeys::lineOfKey(SortOrder::Bytes, line, scratch), line);
}

TEST(SortKeys, LinesDifferingOnlyInCaseShareTheFoldedPart)
{
    SortKeys keys("utf-8");
    const auto folded = [&](const std::string& line) {
        return std::string(SortKeys::foldedPart(keys.key(SortOrder::NoCase, line)));
    };
    EXPECT_EQ(folded("Hello World"), folded("hELLO wORLD"));
    EXPECT_EQ(folded("\xce\xa3"), folded("\xcf\x82"));
    EXPECT_NE(folded("Hello"), folded("Hello "));
    EXPECT_NE(folded("a\xff"), folded("a\xfe"));
    EXPECT_EQ(folded("").size(), 0u);
    EXPECT_EQ(std::string(SortKeys::foldedPart(keys.key(SortOrder::NoCase, "ab"))).find('\0'),
              std::string::npos);
}

TEST(SortKeys, KeysOfUtf8LinesAreBarelyLongerThanTheLine)
{
    SortKeys keys("utf-8");
    struct Case
    {
        SortOrder order;
        std::string line;
        std::size_t extra;
    };
    const Case cases[] = {
        // The folded text, two bytes, and a few bits per letter.
        {SortOrder::NoCase, "Hello World, \xe4\xb8\xad\xe6\x96\x87 and KELVIN \xe2\x84\xaa", 2 + 4},
        // Besides: a length byte per number, less its digits' half.
        {SortOrder::Natural,
         "\xe7\x89\x88\xe6\x9c\xac"
         "v91-v15.csv",
         2 + 2},
        {SortOrder::Natural, "IMG_20240101_123456.jpg", 2 + 2},
    };
    for (const Case& c : cases) {
        const std::string key = keys.key(c.order, c.line);
        EXPECT_LE(key.size(), c.line.size() + c.extra) << show(c.line);
        std::string scratch;
        EXPECT_EQ(SortKeys::lineOfKey(c.order, key, scratch), c.line) << show(c.line);
    }
}

TEST(SortKeys, EveryCharacterComesBackOutOfItsKey)
{
    SortKeys keys("utf-8");
    std::string scratch;
    for (const SortOrder order : {SortOrder::NoCase, SortOrder::Natural}) {
        for (char32_t c = 0; c < 0x30000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            std::string line = "kS";
            char buf[4];
            int32_t n = 0;
            UBool error = false;
            U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, static_cast<UChar32>(c), error);
            ASSERT_FALSE(error);
            line.append(buf, static_cast<std::size_t>(n));
            // Besides a letter of three cases and an undecodable byte, numbers of every kind: with leading
            // zeros in both forms, of odd and even length, longer than a length byte holds.
            line += "\xff\xce\xa3"
                    "0\xef\xbc\x90"
                    "7x123456789012"
                    "0\xef\xbc\x99"
                    "9";
            ASSERT_EQ(SortKeys::lineOfKey(order, keys.key(order, line), scratch), line)
                << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

// Ignoring case changes only how letters compare: in GBK, lines without letters keep the order their bytes
// give them (which is not that of their code points), and a letter's case still does not count.
TEST(SortKeys, LinesWithoutLettersKeepTheByteOrderOfTheirEncoding)
{
    const TextCodec gbk("gb18030");
    std::vector<std::string> lines;
    for (const char* utf8 : {"中文", "汉字", "阿里", "一二三", "龙", "（注）", "。", "啊", "文件", "李四",
                             "张三", "王五", "□", "中文 行"})
        lines.push_back(gbk.fromUtf8(utf8));
    std::vector<std::string> byBytes = lines;
    std::sort(byBytes.begin(), byBytes.end());
    for (const SortOrder order : {SortOrder::NoCase, SortOrder::Natural}) {
        SortKeys keys("gb18030");
        std::vector<std::pair<std::string, std::string>> keyed;
        for (const std::string& line : lines)
            keyed.emplace_back(keys.key(order, line), line);
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> sorted;
        for (const auto& k : keyed)
            sorted.push_back(k.second);
        EXPECT_EQ(sorted, byBytes) << (order == SortOrder::NoCase ? "ignore case" : "natural");
    }
    SortKeys keys("gb18030");
    const auto folded = [&](const std::string& utf8) {
        return std::string(SortKeys::foldedPart(keys.key(SortOrder::NoCase, gbk.fromUtf8(utf8))));
    };
    EXPECT_EQ(folded("中文ABC"), folded("中文abc"));
    EXPECT_EQ(folded("Ｘ中"), folded("ｘ中"));
    EXPECT_NE(folded("中文a"), folded("中文b"));
}

TEST(SortKeys, AnUnknownEncodingIsRefused)
{
    EXPECT_THROW(SortKeys("no-such-encoding"), std::invalid_argument);
}

} // namespace
