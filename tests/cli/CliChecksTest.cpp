/*
 * Runs every shared check case through runCli and compares the result with the message the case
 * expects. argsFor turns a case into a command line: valid base texts for the whole form, with the
 * one text under test put in its place. An accepted case must finish with status 0; a refused one
 * must give status 2, the exact message, and leave the files as they were.
 */
#include "CheckCases.h"
#include "TestSupport.h"
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

using lindquay::Entry;
using lindquay::test::CheckCase;
using lindquay::test::CheckForm;
using lindquay::test::TempDir;

namespace {

// The option that fills each entry, as lindquay-cli's help names it.
const std::map<Entry, std::string> kOptionOf = {
    {Entry::LinesPerPiece, "--lines"},
    {Entry::PieceSize, "--size"},
    {Entry::PieceCount, "--parts"},
    {Entry::SplitKey, "--at-key"},
    {Entry::ContextLines, "--context"},
    {Entry::TitleLines, "--title-lines"},
    {Entry::NameLength, "--name-chars"},
    {Entry::BlankLines, "--blank-lines"},
    {Entry::FirstLine, "--from"},
    {Entry::LastLine, "--to"},
    {Entry::DeleteKey, "--key"},
    {Entry::DeleteKeyCount, "--count"},
    {Entry::SearchKey, "--key"},
    {Entry::SearchCount, "--count"},
    {Entry::HeadText, "--head"},
    {Entry::TailText, "--tail"},
    {Entry::ReplaceKey, "--key"},
    {Entry::ReplaceWith, "--with"},
    {Entry::ReplaceMaxPerLine, "--max-per-line"},
    {Entry::SortField, "--field"},
    {Entry::SortSeparator, "--separator"},
    {Entry::SortSeed, "--seed"},
    {Entry::DistinctField, "--field"},
    {Entry::DistinctSeparator, "--separator"},
};

// The order is the data folder, the command, its options and last the input file. Forms that share
// a command, such as the four for split, differ only in the options that their base texts add.
std::vector<std::string> argsFor(const CheckCase& c, const TempDir& dir, const std::string& file)
{
    const CheckForm form = lindquay::test::formOf(c.entry);
    std::vector<std::string> args = {"--data-dir", dir.file("data")};
    switch (form) {
    case CheckForm::Split:
    case CheckForm::SplitSize:
    case CheckForm::SplitParts:
    case CheckForm::SplitKey:
        args.insert(args.end(), {"split", "--out", dir.file("out")});
        break;
    case CheckForm::Merge:
        args.insert(args.end(), {"merge", "--out", dir.file("all.txt")});
        break;
    case CheckForm::DeleteRange:
    case CheckForm::DeleteKey:
        args.push_back("delete");
        break;
    case CheckForm::Find:
    case CheckForm::FindContext:
        args.push_back("find");
        break;
    case CheckForm::HeadTail:
        args.push_back("headtail");
        break;
    case CheckForm::Replace:
        args.push_back("replace");
        break;
    case CheckForm::SortField:
        args.push_back("sort");
        break;
    case CheckForm::Shuffle:
        args.insert(args.end(), {"sort", "--shuffle"});
        break;
    case CheckForm::Distinct:
        args.push_back("dedup");
        break;
    }
    // c.text reaches the command only if c.entry is among the base texts of its form. at() throws
    // for an entry without an option, so a new entry needs a line in kOptionOf as well.
    for (const auto& [entry, text] : lindquay::test::baseTexts(form)) {
        args.push_back(kOptionOf.at(entry));
        args.push_back(entry == c.entry ? c.text : text);
    }
    args.push_back(file);
    return args;
}

class CliEntryChecks : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(CliEntryChecks, GiveTheWindowsMessageAndNameTheOption)
{
    const CheckCase& c = GetParam();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    TempDir dir;
    const std::string file = dir.write("in.txt", lindquay::test::kCheckFile);
    std::ostringstream out, err;
    const int status = lindquay::cli::runCli(argsFor(c, dir, file), out, err);
    // An empty message marks a case whose text is valid. The closing line is looked for in err,
    // not in out.
    if (c.message.empty()) {
        EXPECT_EQ(status, 0) << err.str();
        EXPECT_NE(err.str().find("处理完成！\n"), std::string::npos) << err.str();
        return;
    }
    EXPECT_EQ(status, 2);
    // When the case names an entry to focus, its option is added to the message: Entry::SplitKey
    // gives "（对应选项 --at-key）". Without one the message stands alone.
    const std::string note = c.focus ? "（对应选项 " + kOptionOf.at(*c.focus) + "）" : "";
    EXPECT_EQ(err.str(), c.message + note + "\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(lindquay::test::readFile(file), lindquay::test::kCheckFile);
    // The input is still the only user file, so a refused split or merge has not created its
    // output either.
    EXPECT_EQ(lindquay::test::userFiles(dir), (std::vector<std::string>{"in.txt"})) << "nothing written";
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Checks, CliEntryChecks, ::testing::ValuesIn(lindquay::test::checkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
