/*
 * Decides whether the text typed into a panel's entry can be used, and shows the refusal when it
 * can't. Number and keyword checks look the entry up in one of two constant tables, which supply
 * the label, range or message, so a new box needs a row there before it can be checked. The checks
 * return a refusal as a value without showing it; passing it to refuse is the caller's step.
 * Nothing here keeps state between calls.
 */
#include "commands/Checks.h"

#include "textio/NumberText.h"

#include <array>
#include <climits>
#include <stdexcept>

namespace lindquay {

namespace {

// The lines Find keeps in memory for the lines before a line found; the pieces one file may be cut into at
// most (each one a file of its own).
constexpr std::int32_t kMaxContextLines = 9999;
constexpr std::int32_t kMaxPieceCount = 99999;

// Line numbers and counts start at 1; a count of title lines or blank lines may be 0. Split's name length
// and Merge's blank lines are 16-bit numbers.
constexpr std::array<NumberEntry, 15> kNumberEntries = {{
    {Entry::LinesPerPiece, "每…行拆分为一个文件", 1, INT32_MAX},
    {Entry::TitleLines, "前…行作为标题行", 0, INT32_MAX},
    {Entry::NameLength, "提取新文件首行前…字符作为文件名", 0, INT16_MAX},
    {Entry::BlankLines, "文件之间插入…条空行", 0, INT16_MAX},
    {Entry::FirstLine, "删除第…行", 1, INT32_MAX},
    {Entry::LastLine, "行至第…行", 1, INT32_MAX},
    {Entry::DeleteKeyCount, "出现…次的行", 1, INT32_MAX},
    {Entry::SearchCount, "出现…次的行", 1, INT32_MAX},
    {Entry::ReplaceMaxPerLine, "每行最多替换…处", 1, INT32_MAX},
    {Entry::ContextLines, "显示上下文…行", 0, kMaxContextLines},
    {Entry::PieceSize, "每个文件最大…", 1, INT32_MAX},
    {Entry::PieceCount, "平均拆分为…个文件", 1, kMaxPieceCount},
    {Entry::SortField, "按第…列", 1, INT16_MAX},
    {Entry::SortSeed, "随机种子", 0, INT32_MAX},
    {Entry::DistinctField, "按第…列", 1, INT16_MAX},
}};

constexpr std::array<KeyEntry, 4> kKeyEntries = {{
    {Entry::DeleteKey, "删除含关键字", "请输入要删除行的匹配字！"},
    {Entry::SearchKey, "查找关键字", "请输入要查询的内容！"},
    {Entry::ReplaceKey, "查找内容", "请输入要查找并替换的内容！"},
    {Entry::SplitKey, "按匹配行拆分", "请输入拆分处的行所含的关键字！"},
}};

} // namespace

bool isMissing(std::string_view text, TextUse use)
{
    // Two spaces are a usable keyword under AsTyped but a blank box under Trimmed.
    return use == TextUse::AsTyped ? text.empty() : trimSpaces(text).empty();
}

BranchEnd refuse(BranchUi& ui, const Refusal& refusal)
{
    // The message comes first because it is modal: the caret moves or the picker opens only once
    // the user has closed it.
    ui.showMessage(refusal.message, refusal.icon);
    if (refusal.focus)
        ui.setFocus(*refusal.focus);
    if (refusal.picker)
        ui.openPicker(*refusal.picker);
    return BranchEnd::Refused;
}

std::optional<Refusal> requireText(std::string_view text, TextUse use, const Refusal& whenMissing)
{
    if (isMissing(text, use))
        return whenMissing;
    return std::nullopt;
}

// The reference points into the constant table, so it stays valid for the whole run. Ask
// takesNumber first when the entry may be of another kind.
const NumberEntry& numberEntry(Entry entry)
{
    for (const auto& numberBox : kNumberEntries) {
        if (numberBox.entry == entry)
            return numberBox;
    }
    throw std::logic_error("this entry takes no number");
}

bool takesNumber(Entry entry)
{
    for (const auto& numberBox : kNumberEntries) {
        if (numberBox.entry == entry)
            return true;
    }
    return false;
}

Checked<std::int32_t> checkNumber(std::string_view text, Entry entry)
{
    const NumberEntry& box = numberEntry(entry);
    // The bounds are 32-bit themselves, so a value accepted within them survives the cast.
    if (const auto value = parseWholeNumber(text, box.min, box.max))
        return static_cast<std::int32_t>(*value);
    return Refusal::inform(invalidNumberMessage(box.label, box.min, box.max), entry);
}

Checked<std::int32_t> checkKeyCount(std::string& count, Entry entry, BranchUi& ui)
{
    if (isMissing(count, TextUse::Trimmed)) {
        // count is the caller's own string, so the job and the box both end up with "1", which the
        // table's minimum of 1 lets through.
        count = "1";
        ui.setText(entry, count);
    }
    return checkNumber(count, entry);
}

const KeyEntry& keyEntry(Entry entry)
{
    for (const auto& keyBox : kKeyEntries) {
        if (keyBox.entry == entry)
            return keyBox;
    }
    throw std::logic_error("this entry is no key");
}

std::optional<Refusal> checkKey(std::string_view key, bool regex, Entry entry)
{
    const KeyEntry& box = keyEntry(entry);
    if (isMissing(key, TextUse::AsTyped))
        return Refusal::inform(box.missing, entry);
    // A plain "a\nb" is refused here, while the same text as a pattern passes. The pattern's
    // syntax isn't examined at this point.
    if (!regex && key.find('\n') != std::string_view::npos)
        return Refusal::inform(lineBreakInKeyMessage(box.label), entry);
    return std::nullopt;
}

} // namespace lindquay
