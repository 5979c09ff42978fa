/*
 * Checks how cutField picks one field out of a line for tab, comma, space and free-text
 * separators. Each table row becomes one test: the row fills a FieldChoice, cutField runs on the
 * row's line, and the result must equal the expected text. Under each separator, asking for a
 * field past the end gives an empty text rather than an error.
 */
#include "textio/LineField.h"

#include <gtest/gtest.h>

#include <string>

using namespace lindquay;

namespace {

using Sep = FieldChoice::Separator;

struct FieldCase
{
    const char* name;
    std::string line;
    // Counted from 1; 0 asks for the whole line, separators included.
    std::size_t index;
    Sep separator;
    std::string text; // Sep::Text
    std::string expected;
};

class Fields : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(Fields, CutTheChosenField)
{
    const FieldCase& c = GetParam();
    FieldChoice choice;
    choice.index = c.index;
    choice.separator = c.separator;
    choice.text = c.text;
    // Filled beforehand so that a cutField that appends to scratch, or returns it without
    // resetting it, fails the comparison.
    std::string scratch = "left over from another line";
    EXPECT_EQ(cutField(c.line, choice, scratch), c.expected);
}

// With commas, a quote is special only at the start of a field: a"b,c keeps its quote, while in
// "say ""hi"", then",x the doubled quotes become single ones and the inner comma does not cut. A
// run of spaces is one separator and a leading run opens no empty field, but each tab cuts: a,
// tab, tab, c has an empty second field.
INSTANTIATE_TEST_SUITE_P(
    LineField, Fields,
    ::testing::Values(FieldCase{"WholeLine", "a\tb", 0, Sep::Tab, "", "a\tb"},
                      FieldCase{"TabFirst", "a\tb\tc", 1, Sep::Tab, "", "a"},
                      FieldCase{"TabLast", "a\tb\tc", 3, Sep::Tab, "", "c"},
                      FieldCase{"TabEmptyBetween", "a\t\tc", 2, Sep::Tab, "", ""},
                      FieldCase{"TabMissing", "a\tb", 3, Sep::Tab, "", ""},
                      FieldCase{"TabEmptyLine", "", 1, Sep::Tab, "", ""},
                      FieldCase{"TabTrailingEmpty", "a\t", 2, Sep::Tab, "", ""},
                      FieldCase{"TabKeepsSpaces", " a \t b ", 2, Sep::Tab, "", " b "},
                      FieldCase{"CommaPlain", "x,y,z", 2, Sep::Comma, "", "y"},
                      FieldCase{"CommaInsideQuotes", "1,\"Smith, John\",3", 2, Sep::Comma, "", "Smith, John"},
                      FieldCase{"CommaAfterQuotedField", "\"a,b\",c", 2, Sep::Comma, "", "c"},
                      FieldCase{"CommaDoubledQuote", "\"say \"\"hi\"\", then\",x", 1, Sep::Comma, "",
                                "say \"hi\", then"},
                      FieldCase{"CommaUnclosedQuote", "a,\"b,c", 2, Sep::Comma, "", "b,c"},
                      FieldCase{"CommaQuoteInsideUnquoted", "a\"b,c", 1, Sep::Comma, "", "a\"b"},
                      FieldCase{"CommaEmptyQuoted", "\"\",x", 1, Sep::Comma, "", ""},
                      FieldCase{"CommaMissing", "a,\"b,c\"", 3, Sep::Comma, "", ""},
                      FieldCase{"CommaTrailingEmpty", "a,", 2, Sep::Comma, "", ""},
                      FieldCase{"CommaChinese", "中文,\"排,序\",行", 2, Sep::Comma, "", "排,序"},
                      FieldCase{"SpaceRuns", "a   b  c", 2, Sep::Space, "", "b"},
                      FieldCase{"SpaceLeadingRun", "   a b", 1, Sep::Space, "", "a"},
                      FieldCase{"SpaceTrailingRun", "a b   ", 3, Sep::Space, "", ""},
                      FieldCase{"SpaceOnly", "    ", 1, Sep::Space, "", ""},
                      FieldCase{"SpaceTabIsNoSeparator", "a\tb c", 1, Sep::Space, "", "a\tb"},
                      FieldCase{"TextSeparator", "k::v::w", 2, Sep::Text, "::", "v"},
                      FieldCase{"TextSeparatorChinese", "甲、乙、丙", 3, Sep::Text, "、", "丙"},
                      FieldCase{"TextSeparatorMissing", "k::v", 3, Sep::Text, "::", ""},
                      FieldCase{"TextSeparatorAbsentWholeFirst", "kv", 1, Sep::Text, "::", "kv"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

} // namespace
