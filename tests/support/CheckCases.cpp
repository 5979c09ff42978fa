/*
 * Holds a table of texts typed into form entries together with the message each should bring, plus
 * the lookups needed to set such a case up. A row names one entry; formOf() turns that entry into
 * the form it belongs to, and baseTexts() turns the form into starting texts for its entries,
 * while entryName() gives an entry a printable name. The range messages are built once as
 * constants and shared by the rows, so a changed limit has to be changed in its constant and in
 * the rows that probe its edges.
 */
#include "CheckCases.h"

namespace lindquay::test {

namespace {

// Puts the label and the limits into one fixed sentence, so the range messages differ in those two
// parts alone. The limits are plain text here and nothing compares numbers with them: "1 至 99999"
// only appears in the message. The wording has to match to the character, including the full-width
// punctuation and the spaces around the limits.
std::string range(const char* label, const char* range)
{
    return std::string("“") + label + "”中应填写 " + range + " 之间的整数，请重新输入！";
}

// The upper limit is the largest signed 32-bit integer. The rows probe just past it with
// 2147483648 and just below the lower limit with 0.
const std::string kLines = range("每…行拆分为一个文件", "1 至 2147483647");
// Zero is a valid number of title lines, unlike a zero number of lines per piece, so the row that
// must fail uses -1.
const std::string kTitleLines = range("前…行作为标题行", "0 至 2147483647");
// The upper limit is the largest signed 16-bit integer; 32768 is the first value beyond it, and 0
// is accepted.
const std::string kNameChars = range("提取新文件首行前…字符作为文件名", "0 至 32767");
const std::string kBlankLines = range("文件之间插入…条空行", "0 至 32767");
const std::string kFirstLine = range("删除第…行", "1 至 2147483647");
const std::string kLastLine = range("行至第…行", "1 至 2147483647");
// Shared by the delete and the find rows, so both forms are held to the same label and limits. A
// change meant for one of them needs a second constant.
const std::string kCount = range("出现…次的行", "1 至 2147483647");
const std::string kPerLine = range("每行最多替换…处", "1 至 2147483647");
const std::string kSize = range("每个文件最大…", "1 至 2147483647");
// This limit follows no integer width: 99999 is the last value allowed, and the row with 100000 is
// one past it.
const std::string kParts = range("平均拆分为…个文件", "1 至 99999");
// Zero is allowed and 9999 is the last value, so the rows accept 0 and refuse 10000.
const std::string kContext = range("显示上下文…行", "0 至 9999");
// Shared by the sort and the remove-duplicates rows. The top value 32767 is itself accepted in a
// row, however few columns the lines have.
const std::string kColumn = range("按第…列", "1 至 32767");
const std::string kSeed = range("随机种子", "0 至 2147483647");

} // namespace

// The table is built on the first call and the same vector is returned by reference afterwards, so
// references to its rows stay valid until the program's static objects are destroyed. Building it
// reads the message constants above, which are initialised at run time; the first call therefore
// has to come after this file's own static initialisation, not from another file's static
// initialiser.
const std::vector<CheckCase>& checkCases()
{
    using E = Entry;
    // A row reads: its name, the entry typed into, the text, the message ("" when the text is
    // accepted), an entry that goes with the message, and a final text. For example, "2147483648"
    // in LinesPerPiece brings kLines and names LinesPerPiece again, while " 3 " brings no message
    // and no entry. A refused text names its own entry, except the empty NameLength, which has a
    // message but {} for the entry. The final text is "1" in the three rows where an empty box
    // stands for a value, and {} elsewhere.
    static const std::vector<CheckCase> cases = {
        // Split. Number boxes: spaces alone are blank, anything but a whole number in range names the range.
        {"lines_empty", E::LinesPerPiece, "", "请输入以多少行作为一个拆分单元？", E::LinesPerPiece, {}},
        {"lines_of_spaces",
         E::LinesPerPiece,
         "   ",
         "请输入以多少行作为一个拆分单元？",
         E::LinesPerPiece,
         {}},
        {"lines_zero", E::LinesPerPiece, "0", kLines, E::LinesPerPiece, {}},
        {"lines_negative", E::LinesPerPiece, "-3", kLines, E::LinesPerPiece, {}},
        {"lines_text", E::LinesPerPiece, "12x", kLines, E::LinesPerPiece, {}},
        {"lines_beyond_32_bits", E::LinesPerPiece, "2147483648", kLines, E::LinesPerPiece, {}},
        {"lines_with_spaces_around", E::LinesPerPiece, " 3 ", "", {}, {}},
        {"title_lines_blank_are_none", E::TitleLines, "  ", "", {}, {}},
        {"title_lines_negative", E::TitleLines, "-1", kTitleLines, E::TitleLines, {}},
        {"name_chars_empty", E::NameLength, "", "请输入提取新文件首行的前多少个字符作为文件名？", {}, {}},
        {"name_chars_beyond_16_bits", E::NameLength, "32768", kNameChars, E::NameLength, {}},
        {"name_chars_zero_numbers_the_pieces", E::NameLength, "0", "", {}, {}},
        // Split by size, into parts, at a key: each way's own entry.
        {"size_empty", E::PieceSize, "", "请输入每个拆分文件最大多少？", E::PieceSize, {}},
        {"size_of_spaces", E::PieceSize, "  ", "请输入每个拆分文件最大多少？", E::PieceSize, {}},
        {"size_zero", E::PieceSize, "0", kSize, E::PieceSize, {}},
        {"size_not_whole", E::PieceSize, "1.5", kSize, E::PieceSize, {}},
        {"size_beyond_32_bits", E::PieceSize, "2147483648", kSize, E::PieceSize, {}},
        {"size_one_byte", E::PieceSize, "1", "", {}, {}},
        {"parts_empty", E::PieceCount, "", "请输入平均拆分为多少个文件？", E::PieceCount, {}},
        {"parts_zero", E::PieceCount, "0", kParts, E::PieceCount, {}},
        {"parts_beyond_the_most", E::PieceCount, "100000", kParts, E::PieceCount, {}},
        {"parts_more_than_lines", E::PieceCount, "5", "", {}, {}},
        {"split_key_empty", E::SplitKey, "", "请输入拆分处的行所含的关键字！", E::SplitKey, {}},
        {"split_key_of_spaces", E::SplitKey, "  ", "", {}, {}},
        // Merge.
        {"blank_lines_empty_are_none", E::BlankLines, "", "", {}, {}},
        {"blank_lines_negative", E::BlankLines, "-1", kBlankLines, E::BlankLines, {}},
        {"blank_lines_beyond_16_bits", E::BlankLines, "40000", kBlankLines, E::BlankLines, {}},
        // Delete lines, a range: lines are numbered from 1.
        {"first_line_empty", E::FirstLine, "", "请输入要删除的行！", E::FirstLine, {}},
        {"first_line_zero", E::FirstLine, "0", kFirstLine, E::FirstLine, {}},
        {"first_line_text", E::FirstLine, "abc", kFirstLine, E::FirstLine, {}},
        {"last_line_zero", E::LastLine, "0", kLastLine, E::LastLine, {}},
        {"last_line_empty_takes_the_first", E::LastLine, "", "", {}, "1"},
        // Delete lines and Find lines take the key as typed and the count alike.
        {"delete_key_empty", E::DeleteKey, "", "请输入要删除行的匹配字！", E::DeleteKey, {}},
        {"delete_key_of_spaces", E::DeleteKey, "  ", "", {}, {}},
        {"delete_count_zero", E::DeleteKeyCount, "0", kCount, E::DeleteKeyCount, {}},
        {"delete_count_negative", E::DeleteKeyCount, "-2", kCount, E::DeleteKeyCount, {}},
        {"delete_count_empty_is_one", E::DeleteKeyCount, "", "", {}, "1"},
        {"find_key_empty", E::SearchKey, "", "请输入要查询的内容！", E::SearchKey, {}},
        {"find_key_of_spaces", E::SearchKey, "  ", "", {}, {}},
        {"find_count_zero", E::SearchCount, "0", kCount, E::SearchCount, {}},
        {"find_count_negative", E::SearchCount, "-1", kCount, E::SearchCount, {}},
        {"find_count_text", E::SearchCount, "many", kCount, E::SearchCount, {}},
        {"find_count_empty_is_one", E::SearchCount, "", "", {}, "1"},
        // Find's lines around the lines found: 0 shows the groups' separators alone.
        {"context_empty", E::ContextLines, "", "请输入显示上下文的行数！", E::ContextLines, {}},
        {"context_text", E::ContextLines, "two", kContext, E::ContextLines, {}},
        {"context_beyond_the_most", E::ContextLines, "10000", kContext, E::ContextLines, {}},
        {"context_zero", E::ContextLines, "0", "", {}, {}},
        // Line head and tail: a head text is used as typed too.
        {"head_text_of_spaces", E::HeadText, "  ", "", {}, {}},
        // Replace text: the key as typed; a blank count replaces every match.
        {"replace_key_empty", E::ReplaceKey, "", "请输入要查找并替换的内容！", E::ReplaceKey, {}},
        {"replace_key_of_spaces", E::ReplaceKey, "  ", "", {}, {}},
        {"replace_with_empty_deletes", E::ReplaceWith, "", "", {}, {}},
        {"replace_per_line_zero", E::ReplaceMaxPerLine, "0", kPerLine, E::ReplaceMaxPerLine, {}},
        {"replace_per_line_text", E::ReplaceMaxPerLine, "all", kPerLine, E::ReplaceMaxPerLine, {}},
        {"replace_per_line_blank_is_every_match", E::ReplaceMaxPerLine, " ", "", {}, {}},
        // Sort lines and Remove duplicates: a column counts from 1; blank compares the whole line.
        {"sort_field_zero", E::SortField, "0", kColumn, E::SortField, {}},
        {"sort_field_text", E::SortField, "2nd", kColumn, E::SortField, {}},
        {"sort_field_beyond_16_bits", E::SortField, "40000", kColumn, E::SortField, {}},
        {"sort_field_blank_is_the_whole_line", E::SortField, "  ", "", {}, {}},
        {"sort_field_far_beyond_the_lines", E::SortField, "32767", "", {}, {}},
        {"seed_negative", E::SortSeed, "-1", kSeed, E::SortSeed, {}},
        {"seed_text", E::SortSeed, "lucky", kSeed, E::SortSeed, {}},
        {"seed_zero", E::SortSeed, "0", "", {}, {}},
        {"seed_blank_is_a_new_order", E::SortSeed, "", "", {}, {}},
        {"dedup_field_zero", E::DistinctField, "0", kColumn, E::DistinctField, {}},
        {"dedup_field_negative", E::DistinctField, "-2", kColumn, E::DistinctField, {}},
        {"dedup_field_blank_is_the_whole_line", E::DistinctField, "", "", {}, {}},
    };
    return cases;
}

// Returns string literals, so the pointer stays valid for the whole run and the caller frees
// nothing. The names repeat the enumerators by hand: a renamed or added entry has to be changed
// here as well.
const char* entryName(Entry entry)
{
    // There is no default label, which lets a compiler that checks enum switches report an entry
    // left out.
    switch (entry) {
    case Entry::LinesPerPiece:
        return "LinesPerPiece";
    case Entry::TitleLines:
        return "TitleLines";
    case Entry::OutputDir:
        return "OutputDir";
    case Entry::NameLength:
        return "NameLength";
    case Entry::BlankLines:
        return "BlankLines";
    case Entry::FirstLine:
        return "FirstLine";
    case Entry::LastLine:
        return "LastLine";
    case Entry::DeleteKey:
        return "DeleteKey";
    case Entry::DeleteKeyCount:
        return "DeleteKeyCount";
    case Entry::SearchKey:
        return "SearchKey";
    case Entry::SearchCount:
        return "SearchCount";
    case Entry::SearchResult:
        return "SearchResult";
    case Entry::HeadText:
        return "HeadText";
    case Entry::TitleRow:
        return "TitleRow";
    case Entry::TailText:
        return "TailText";
    case Entry::CharSetTab:
        return "CharSetTab";
    case Entry::ReplaceKey:
        return "ReplaceKey";
    case Entry::ReplaceWith:
        return "ReplaceWith";
    case Entry::ReplaceMaxPerLine:
        return "ReplaceMaxPerLine";
    case Entry::ConvertResult:
        return "ConvertResult";
    case Entry::ContextLines:
        return "ContextLines";
    case Entry::PieceSize:
        return "PieceSize";
    case Entry::PieceCount:
        return "PieceCount";
    case Entry::SplitKey:
        return "SplitKey";
    case Entry::SortField:
        return "SortField";
    case Entry::SortSeparator:
        return "SortSeparator";
    case Entry::SortSeed:
        return "SortSeed";
    case Entry::DistinctField:
        return "DistinctField";
    case Entry::DistinctSeparator:
        return "DistinctSeparator";
    }
    // Reached only by a value that matches no label above; the result is still a printable string,
    // never null.
    return "?";
}

// Maps several entries to one form, for example both FirstLine and LastLine to DeleteRange.
// Entries that no row types into, such as OutputDir and SearchResult, have a form too, so the
// lookup does not depend on the table.
CheckForm formOf(Entry entry)
{
    switch (entry) {
    case Entry::LinesPerPiece:
    case Entry::TitleLines:
    case Entry::OutputDir:
    case Entry::NameLength:
        return CheckForm::Split;
    case Entry::PieceSize:
        // Size, parts and key each have a form apart from Split because their starting texts
        // differ: the first entry is PieceSize, PieceCount or SplitKey in place of LinesPerPiece.
        return CheckForm::SplitSize;
    case Entry::PieceCount:
        return CheckForm::SplitParts;
    case Entry::SplitKey:
        return CheckForm::SplitKey;
    case Entry::BlankLines:
        return CheckForm::Merge;
    case Entry::FirstLine:
    case Entry::LastLine:
    case Entry::CharSetTab:
        return CheckForm::DeleteRange;
    case Entry::DeleteKey:
    case Entry::DeleteKeyCount:
        return CheckForm::DeleteKey;
    case Entry::SearchKey:
    case Entry::SearchCount:
    case Entry::SearchResult:
        return CheckForm::Find;
    case Entry::ContextLines:
        // Kept apart from Find so that the starting texts can fill ContextLines as well as the key
        // and the count.
        return CheckForm::FindContext;
    case Entry::HeadText:
    case Entry::TitleRow:
    case Entry::TailText:
        return CheckForm::HeadTail;
    case Entry::ReplaceKey:
    case Entry::ReplaceWith:
    case Entry::ReplaceMaxPerLine:
    case Entry::ConvertResult:
        return CheckForm::Replace;
    case Entry::SortField:
    case Entry::SortSeparator:
        return CheckForm::SortField;
    case Entry::SortSeed:
        return CheckForm::Shuffle;
    case Entry::DistinctField:
    case Entry::DistinctSeparator:
        return CheckForm::Distinct;
    }
    // A value outside the labels falls back to Split, so the caller cannot tell it from a real
    // Split entry.
    return CheckForm::Split;
}

// Gives each form texts that break none of the table's rules, so that one entry can be changed and
// a message traced to it alone. For "0" in LastLine, formOf() gives DeleteRange and the list here
// holds "1" for both FirstLine and LastLine, leaving the 0 as the only bad value. A list may omit
// entries that formOf() assigns to the form, such as SortSeparator, so a search in it can find
// nothing.
std::vector<std::pair<Entry, std::string>> baseTexts(CheckForm form)
{
    switch (form) {
    case CheckForm::Split:
        return {{Entry::LinesPerPiece, "2"}, {Entry::TitleLines, "0"}, {Entry::NameLength, "5"}};
    case CheckForm::SplitSize:
        return {{Entry::PieceSize, "4"}, {Entry::TitleLines, "0"}, {Entry::NameLength, "5"}};
    case CheckForm::SplitParts:
        return {{Entry::PieceCount, "2"}, {Entry::TitleLines, "0"}, {Entry::NameLength, "5"}};
    case CheckForm::SplitKey:
        return {{Entry::SplitKey, "pie"}, {Entry::TitleLines, "0"}, {Entry::NameLength, "5"}};
    case CheckForm::Merge:
        return {{Entry::BlankLines, "0"}};
    case CheckForm::DeleteRange:
        return {{Entry::FirstLine, "1"}, {Entry::LastLine, "1"}};
    case CheckForm::DeleteKey:
        return {{Entry::DeleteKey, "a"}, {Entry::DeleteKeyCount, "1"}};
    case CheckForm::Find:
        return {{Entry::SearchKey, "a"}, {Entry::SearchCount, "1"}};
    case CheckForm::FindContext:
        return {{Entry::SearchKey, "a"}, {Entry::SearchCount, "1"}, {Entry::ContextLines, "1"}};
    case CheckForm::HeadTail:
        return {{Entry::HeadText, "["}, {Entry::TailText, ""}};
    case CheckForm::Replace:
        // The blank count is deliberate: it is a valid text that means every match, where "0"
        // would be refused.
        return {{Entry::ReplaceKey, "pie"}, {Entry::ReplaceWith, "tart"}, {Entry::ReplaceMaxPerLine, ""}};
    case CheckForm::SortField:
        return {{Entry::SortField, "1"}};
    case CheckForm::Shuffle:
        return {{Entry::SortSeed, "7"}};
    case CheckForm::Distinct:
        return {{Entry::DistinctField, "1"}};
    }
    // An unmatched form yields an empty list, with no entry filled in.
    return {};
}

} // namespace lindquay::test
