/*
 * Checks how entries typed by the user are accepted or refused, first by calling the check
 * functions directly, then by running whole jobs. The direct tests compare the parts of a refusal:
 * message, icon, and the focus or picker that follows. The job tests take each shared CheckCase,
 * let panelFor build a panel with one entry changed, and read from a RecordingUi what the user
 * would have seen. A refused job must also leave the input file and its folder as they were.
 */
#include "commands/Checks.h"
#include "CheckCases.h"
#include "TestSupport.h"
#include "commands/Panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

using namespace lindquay;

namespace {

TEST(Checks, SpacesFillInOnlyATextUsedAsTyped)
{
    struct Case
    {
        const char* text;
        bool missingAsTyped;
        bool missingTrimmed;
    };
    // A single space is a value when used as typed but missing when trimmed. The tab is missing in
    // neither use, so trimming here takes off spaces and not every kind of white space.
    for (const Case& c : {Case{"", true, true}, Case{" ", false, true}, Case{"   ", false, true},
                          Case{" 1 ", false, false}, Case{"a", false, false}, Case{"\t", false, false}}) {
        EXPECT_EQ(isMissing(c.text, TextUse::AsTyped), c.missingAsTyped) << '"' << c.text << '"';
        EXPECT_EQ(isMissing(c.text, TextUse::Trimmed), c.missingTrimmed) << '"' << c.text << '"';
    }
}

TEST(Checks, RequiredTextGivesItsRefusalOnlyWhenMissing)
{
    const Refusal ask = Refusal::ask("where?", BranchUi::Picker::SplitOutDir);
    EXPECT_FALSE(requireText("/out", TextUse::Trimmed, ask));
    const auto missing = requireText("  ", TextUse::Trimmed, ask);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, "where?");
    EXPECT_EQ(missing->icon, BranchUi::Icon::Question);
    EXPECT_EQ(missing->picker, BranchUi::Picker::SplitOutDir);
    // A refusal made by ask leads on to a picker and names no entry to focus.
    EXPECT_FALSE(missing->focus);
}

TEST(Checks, RefuseShowsTheMessageThenTheFocusOrThePicker)
{
    test::RecordingUi ui;
    EXPECT_EQ(refuse(ui, Refusal::inform("no", Entry::SearchCount)), BranchEnd::Refused);
    EXPECT_EQ(refuse(ui, Refusal::ask("which?", BranchUi::Picker::MergeOutFile)), BranchEnd::Refused);
    // With neither focus nor picker the message stands alone, so three refusals give five calls
    // and not six.
    EXPECT_EQ(refuse(ui, Refusal::inform("just this")), BranchEnd::Refused);
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"message:no", "focus:SearchCount", "question:which?",
                                                  "picker:merge", "message:just this"}));
}

// Every number box with the label and range its message names.
struct NumberBox
{
    Entry entry;
    // Stands between “ and ” in the message. Two boxes may share a label, as the delete and search
    // counts do, so the entry is what tells them apart.
    const char* label;
    // 64 bits wide, so that the test can form max + 1, such as 2147483648, without overflow.
    std::int64_t min;
    std::int64_t max;
};

const NumberBox kBoxes[] = {
    {Entry::LinesPerPiece, "每…行拆分为一个文件", 1, 2147483647},
    {Entry::TitleLines, "前…行作为标题行", 0, 2147483647},
    {Entry::NameLength, "提取新文件首行前…字符作为文件名", 0, 32767},
    {Entry::BlankLines, "文件之间插入…条空行", 0, 32767},
    {Entry::FirstLine, "删除第…行", 1, 2147483647},
    {Entry::LastLine, "行至第…行", 1, 2147483647},
    {Entry::DeleteKeyCount, "出现…次的行", 1, 2147483647},
    {Entry::SearchCount, "出现…次的行", 1, 2147483647},
};

TEST(Checks, NumberBoxesTakeTheirRangeAndNameItWhenRefusing)
{
    for (const NumberBox& box : kBoxes) {
        ASSERT_TRUE(takesNumber(box.entry));
        // Builds the whole sentence from the table, so a box whose range changes must change its
        // message too; for BlankLines it names 0 and 32767.
        const std::string message = std::string("“") + box.label + "”中应填写 " + std::to_string(box.min) +
                                    " 至 " + std::to_string(box.max) + " 之间的整数，请重新输入！";
        // Both ends belong to the range, and spaces around the number are accepted.
        for (const std::int64_t good : {box.min, box.max}) {
            const auto n = checkNumber(" " + std::to_string(good) + " ", box.entry);
            ASSERT_TRUE(n) << box.label << ' ' << good;
            EXPECT_EQ(*n, good);
        }
        // One below and one above the range, then text that is not a whole number. For
        // LinesPerPiece the first two are 0 and 2147483648, for TitleLines -1 and 2147483648. An
        // empty box gets the same message as a wrong one.
        for (const std::string& bad : {std::to_string(box.min - 1), std::to_string(box.max + 1),
                                       std::string("1x"), std::string("1.5"), std::string("")}) {
            const auto n = checkNumber(bad, box.entry);
            ASSERT_FALSE(n) << box.label << " \"" << bad << '"';
            EXPECT_EQ(n.refusal().message, message);
            EXPECT_EQ(n.refusal().icon, BranchUi::Icon::Warning);
            EXPECT_EQ(n.refusal().focus, box.entry);
            EXPECT_FALSE(n.refusal().picker);
        }
    }
}

TEST(Checks, EntriesThatTakeNoNumberHaveNoRange)
{
    for (const Entry entry : {Entry::OutputDir, Entry::DeleteKey, Entry::SearchKey, Entry::SearchResult,
                              Entry::HeadText, Entry::TitleRow, Entry::TailText}) {
        EXPECT_FALSE(takesNumber(entry));
        // Asking for the range of such an entry is a mistake in the calling code and not in the
        // user's input, hence an exception and no refusal. takesNumber is the question to ask
        // first.
        EXPECT_THROW(numberEntry(entry), std::logic_error);
    }
}

TEST(Checks, KeysAreMissingOnlyWhenEmptyAndHoldNoLineBreak)
{
    struct Case
    {
        Entry entry;
        std::string key;
        bool regex;
        std::string message; // "" when the key passes
    };
    const std::string deleteBreak = "“删除含关键字”中含有换行符，而一行之中不会有换行符，请重新输入！";
    const std::string findBreak = "“查找关键字”中含有换行符，而一行之中不会有换行符，请重新输入！";
    // Spaces alone are a valid key. A real line break is refused in a plain key but passes in a
    // regular expression; "x\\n" is a backslash and an n, not a line break.
    for (const Case& c : {
             Case{Entry::DeleteKey, "", false, "请输入要删除行的匹配字！"},
             Case{Entry::DeleteKey, "", true, "请输入要删除行的匹配字！"},
             Case{Entry::DeleteKey, "   ", false, ""},
             Case{Entry::DeleteKey, "a\nb", false, deleteBreak},
             Case{Entry::DeleteKey, "a\nb", true, ""},
             Case{Entry::SearchKey, "", false, "请输入要查询的内容！"},
             Case{Entry::SearchKey, " ", false, ""},
             Case{Entry::SearchKey, "\n", false, findBreak},
             Case{Entry::SearchKey, "x\\n", true, ""},
         }) {
        const auto refusal = checkKey(c.key, c.regex, c.entry);
        if (c.message.empty()) {
            EXPECT_FALSE(refusal) << '"' << c.key << '"';
            // A passing key has no refusal to look into, so the checks below would have nothing to
            // read.
            continue;
        }
        ASSERT_TRUE(refusal) << '"' << c.key << '"';
        EXPECT_EQ(refusal->message, c.message);
        EXPECT_EQ(refusal->focus, c.entry);
    }
    EXPECT_THROW(keyEntry(Entry::HeadText), std::logic_error);
}

using test::CheckCase;
using test::CheckForm;

// Builds the panel that belongs to the entry under test. All its other texts come from baseTexts,
// so a refusal can be put down to the one text that was changed.
Panel panelFor(const CheckCase& c, const test::TempDir& dir)
{
    std::map<Entry, std::string> texts;
    for (auto& [entry, text] : test::baseTexts(test::formOf(c.entry)))
        texts[entry] = text;
    // Has to follow the loop, which would otherwise put the base text back over the one under
    // test.
    texts[c.entry] = c.text;
    switch (test::formOf(c.entry)) {
    case CheckForm::Split:
    case CheckForm::SplitSize:
    case CheckForm::SplitParts:
    case CheckForm::SplitKey: {
        SplitPanel p;
        const CheckForm form = test::formOf(c.entry);
        // Four forms share the split panel and differ in what the file is split by; the plain
        // Split form falls through to Lines.
        p.by = form == CheckForm::SplitSize    ? SplitBy::Size
               : form == CheckForm::SplitParts ? SplitBy::Parts
               : form == CheckForm::SplitKey   ? SplitBy::Key
                                               : SplitBy::Lines;
        // An entry that baseTexts did not supply reads as an empty string here, because operator[]
        // of the map creates it.
        p.pieceSize = texts[Entry::PieceSize];
        p.pieceCount = texts[Entry::PieceCount];
        p.key = texts[Entry::SplitKey];
        p.linesPerPiece = texts[Entry::LinesPerPiece];
        p.titleLines = texts[Entry::TitleLines];
        p.outputDir = dir.file("out");
        p.firstLineNaming = true;
        p.nameLength = texts[Entry::NameLength];
        return p;
    }
    case CheckForm::Merge: {
        MergePanel p;
        p.outputFile = dir.file("all.txt");
        p.blankLines = texts[Entry::BlankLines];
        return p;
    }
    case CheckForm::DeleteRange:
    case CheckForm::DeleteKey: {
        DeletePanel p;
        p.mode = test::formOf(c.entry) == CheckForm::DeleteRange ? DeletePanel::Mode::Range
                                                                 : DeletePanel::Mode::Key;
        p.firstLine = texts[Entry::FirstLine];
        p.lastLine = texts[Entry::LastLine];
        p.key = texts[Entry::DeleteKey];
        p.minCount = texts[Entry::DeleteKeyCount];
        return p;
    }
    case CheckForm::Find:
        return FindPanel{texts[Entry::SearchKey], texts[Entry::SearchCount], false, false, FindEntryForm{}};
    case CheckForm::FindContext: {
        // The same panel as for Find, with the context switched on and its line count filled in.
        FindPanel p{texts[Entry::SearchKey], texts[Entry::SearchCount], false, false, FindEntryForm{}};
        p.showContext = true;
        p.contextLines = texts[Entry::ContextLines];
        return p;
    }
    case CheckForm::HeadTail: {
        HeadTailPanel p;
        p.lineNumbers = false;
        p.headText = texts[Entry::HeadText];
        p.tailText = texts[Entry::TailText];
        return p;
    }
    case CheckForm::Replace: {
        ReplacePanel p;
        p.key = texts[Entry::ReplaceKey];
        p.replacement = texts[Entry::ReplaceWith];
        p.maxPerLine = texts[Entry::ReplaceMaxPerLine];
        return p;
    }
    case CheckForm::SortField:
    case CheckForm::Shuffle: {
        // Serves both forms: the column and seed are filled in either way, and only Shuffle turns
        // shuffling on.
        SortPanel p;
        p.field.column = texts[Entry::SortField];
        p.shuffle = test::formOf(c.entry) == CheckForm::Shuffle;
        p.seed = texts[Entry::SortSeed];
        return p;
    }
    case CheckForm::Distinct: {
        DistinctPanel p;
        p.field.column = texts[Entry::DistinctField];
        return p;
    }
    }
    // The switch has no default, so a compiler can warn about a form without a case; one that gets
    // here at run time ends the test with this exception.
    throw std::logic_error("no panel for this entry");
}

class EntryChecks : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(EntryChecks, GiveTheirMessageAndFocusInTheCore)
{
    const CheckCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.write("in.txt", test::kCheckFile);
    JobContext context = test::makeContext(dir, {path});
    test::RecordingUi ui;
    const JobResult result = runJob(panelFor(c, dir), context, ui);

    // Other calls, such as set: and picker:, are left out, so the comparison covers just the
    // messages and focus but still checks their order.
    std::vector<std::string> shown; // the messages and the focus, in order
    for (const auto& call : ui.calls) {
        if (call.starts_with("message:") || call.starts_with("question:") || call.starts_with("focus:"))
            shown.push_back(call);
    }
    std::vector<std::string> expected;
    if (!c.message.empty())
        expected.push_back("message:" + c.message);
    // Tested apart from the message, so a case may expect either one without the other.
    if (c.focus)
        expected.push_back(std::string("focus:") + test::entryName(*c.focus));
    EXPECT_EQ(shown, expected);
    if (c.shownAfter) {
        // Looked up in the unfiltered calls, since shown holds no set: entries. The position does
        // not matter, only that the entry was given this text at some point.
        const std::string set = std::string("set:") + test::entryName(c.entry) + "=" + *c.shownAfter;
        EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), set), ui.calls.end()) << set;
    }
    // An empty message means that the text is acceptable and the job has to run through to its
    // end.
    if (c.message.empty()) {
        EXPECT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    } else {
        EXPECT_EQ(result.outcome, JobOutcome::Refused);
        EXPECT_EQ(test::readFile(path), test::kCheckFile);
        // The output folder or merged file named in the panel must not have appeared, so the input
        // is the one file left.
        EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"in.txt"})) << "nothing written";
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, EntryChecks, ::testing::ValuesIn(test::checkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
