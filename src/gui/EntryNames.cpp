/*
 * Maps a panel entry of the core to the object name of its control through one constant table. The
 * array's size is written out, so a new row needs a higher count: too small a count does not
 * compile, and too large a one leaves rows without a name at the end.
 */
#include "gui/EntryNames.h"

#include <array>
#include <utility>

namespace lindquay {

namespace {

// The one place where the core's entries meet the window's controls. The names are those the tests and the
// stored settings know.
constexpr std::array<std::pair<Entry, const char*>, 29> kEntryNames = {{
    {Entry::LinesPerPiece, "txtLines"},
    {Entry::TitleLines, "txtHeadLines"},
    {Entry::OutputDir, "txtSplitOutDir"},
    {Entry::NameLength, "txtNewName"},
    {Entry::BlankLines, "TxtUniteBlankLines"},
    {Entry::FirstLine, "txtDelLinesStart"},
    {Entry::LastLine, "txtDelLinesEnd"},
    {Entry::DeleteKey, "txtDelKey"},
    {Entry::DeleteKeyCount, "TxtDelLineKeyCount"},
    {Entry::SearchKey, "txtSearchKey"},
    {Entry::SearchCount, "txtSearchCount"},
    {Entry::SearchResult, "txtSearchResult"},
    {Entry::HeadText, "txtLineHead"},
    {Entry::TitleRow, "ChkHeaderName"},
    {Entry::TailText, "txtLineTail"},
    {Entry::CharSetTab, "ChkSpecialChar0"},
    {Entry::ReplaceKey, "txtReplaceKey"},
    {Entry::ReplaceWith, "txtReplaceWith"},
    {Entry::ReplaceMaxPerLine, "txtReplaceMax"},
    {Entry::ConvertResult, "txtConvertResult"},
    {Entry::ContextLines, "txtSearchContext"},
    {Entry::PieceSize, "txtSplitSize"},
    {Entry::PieceCount, "txtSplitParts"},
    {Entry::SplitKey, "txtSplitKey"},
    {Entry::SortField, "txtSortField"},
    {Entry::SortSeparator, "txtSortSeparator"},
    {Entry::SortSeed, "txtSortSeed"},
    {Entry::DistinctField, "txtDistinctField"},
    {Entry::DistinctSeparator, "txtDistinctSeparator"},
}};

} // namespace

// Entry::OutputDir, for example, gives "txtSplitOutDir". The spelling is returned exactly as
// listed, and case matters to a lookup by object name: some rows begin with "txt", others with
// "Txt".
QString objectNameOf(Entry entry)
{
    for (const auto& [e, name] : kEntryNames) {
        if (e == entry)
            return QString::fromLatin1(name);
    }
    // An entry without a row gives a null string, not an error.
    return {};
}

} // namespace lindquay
