// A preview's changes of a file: counted, cut into hunks, and kept within a bound for the window.
#include "job/Preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lindquay;

namespace {

using Kind = DiffLine::Kind;

FileForm utf8Form()
{
    FileForm form;
    form.lineEnding = LineEnding::Lf;
    return form;
}

// A line of a collected diff as "-3 text", "+4 text", " 3/4 text".
std::string shown(const DiffLine& line)
{
    switch (line.kind) {
    case Kind::Removed:
        return "-" + std::to_string(line.oldNumber) + " " + line.text;
    case Kind::Added:
        return "+" + std::to_string(line.newNumber) + " " + line.text;
    case Kind::Context:
        break;
    }
    return " " + std::to_string(line.oldNumber) + "/" + std::to_string(line.newNumber) + " " + line.text;
}

std::vector<std::string> shownLines(const FilePreview& file)
{
    std::vector<std::string> lines;
    for (const DiffLine& line : file.lines)
        lines.push_back(shown(line));
    return lines;
}

TEST(PreviewCollector, KeepsAFilesChangeWithThreeLinesOfContextAndTheRemovedLinesOfARunFirst)
{
    PreviewCollector collector;
    FileChanges changes(collector, 0, "a.txt", utf8Form(), utf8Form(), {});
    for (int i = 1; i <= 10; ++i)
        changes.kept("k" + std::to_string(i), Terminator::Lf);
    changes.changed("x", Terminator::Lf, "X", Terminator::Lf);
    changes.removed("y", Terminator::Lf);
    changes.added("z", Terminator::Lf);
    for (int i = 11; i <= 20; ++i)
        changes.kept("k" + std::to_string(i), Terminator::Lf);
    changes.finish();
    const std::vector<FilePreview> files = collector.take();
    ASSERT_EQ(files.size(), 1u);
    const FilePreview& file = files[0];
    EXPECT_EQ(file.outcome, FilePreview::Outcome::Changed);
    EXPECT_EQ(file.removed, 1u);
    EXPECT_EQ(file.added, 1u);
    EXPECT_EQ(file.changed, 1u);
    EXPECT_EQ(file.omitted, 0u);
    EXPECT_EQ(shownLines(file),
              (std::vector<std::string>{" 8/8 k8", " 9/9 k9", " 10/10 k10", "-11 x", "-12 y", "+11 X",
                                        "+12 z", " 13/13 k11", " 14/14 k12", " 15/15 k13"}));
    EXPECT_TRUE(collector.take().empty());
}

TEST(PreviewCollector, NamesAFileWithoutChangesUnchangedAndKeepsListOrder)
{
    PreviewCollector collector;
    for (const std::size_t index : {2u, 0u, 1u}) {
        FileChanges changes(collector, index, "f" + std::to_string(index), utf8Form(), utf8Form(), {});
        changes.kept("same", Terminator::Lf);
        if (index == 1)
            changes.removed("gone", Terminator::Lf);
        changes.finish();
    }
    const std::vector<FilePreview> files = collector.files();
    ASSERT_EQ(files.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].index, i);
        EXPECT_EQ(files[i].path, "f" + std::to_string(i));
    }
    EXPECT_EQ(files[0].outcome, FilePreview::Outcome::Unchanged);
    EXPECT_EQ(files[0].note, "无变化");
    EXPECT_TRUE(files[0].lines.empty());
    EXPECT_EQ(files[1].outcome, FilePreview::Outcome::Changed);
}

// A million changed lines in a row: the collector keeps its bound's worth and counts the rest, and what waits
// to be shown stays as small (the added lines of a run are held only while the receiver takes lines).
TEST(PreviewCollector, KeepsABoundsWorthOfAMillionChangedLinesAndCountsTheRest)
{
    constexpr std::size_t kBound = 3000;
    constexpr std::uint64_t kLines = 1'000'000;
    PreviewCollector collector(kBound, 5);
    FileChanges changes(collector, 0, "big.txt", utf8Form(), utf8Form(), {});
    const std::string line(40, 'a');
    const std::string made(40, 'b');
    for (std::uint64_t i = 0; i < kLines; ++i)
        changes.changed(line, Terminator::Lf, made, Terminator::Lf);
    changes.finish();
    const std::vector<FilePreview> files = collector.take();
    ASSERT_EQ(files.size(), 1u);
    const FilePreview& file = files[0];
    EXPECT_EQ(file.changed, kLines);
    EXPECT_LE(file.lines.size(), kBound);
    EXPECT_GT(file.lines.size(), 0u);
    EXPECT_EQ(file.omitted + file.lines.size(), 2 * kLines);
    EXPECT_EQ(file.firstBefore, std::vector<std::string>(5, line));
    EXPECT_EQ(file.firstAfter, std::vector<std::string>(5, made));
}

TEST(PreviewCollector, ShowsLinesInUtf8WhateverTheFilesEncoding)
{
    FileForm gb = utf8Form();
    gb.encoding = gb.codec = "GB18030";
    PreviewCollector collector;
    FileChanges changes(collector, 0, "gb.txt", gb, utf8Form(), {});
    changes.changed("\xD6\xD0\xCE\xC4", Terminator::Lf, "中文",
                    Terminator::Lf); // 中文 in GB18030, then UTF-8
    changes.finish();
    const FilePreview file = collector.take().at(0);
    EXPECT_EQ(shownLines(file), (std::vector<std::string>{"-1 中文", "+1 中文"}));
    EXPECT_EQ(file.firstBefore, std::vector<std::string>{"中文"});
}

// A line whose own end differs from the one the job writes is a change; its text is the same.
TEST(FileChanges, CountsALineGivenAnotherLineEndAsChanged)
{
    PreviewCollector collector;
    FileForm crlf = utf8Form();
    crlf.lineEnding = LineEnding::CrLf;
    FileChanges changes(collector, 0, "a.txt", crlf, crlf, {});
    changes.rewritten("ends crlf", Terminator::CrLf);
    changes.rewritten("ends lf", Terminator::Lf);
    changes.rewritten("ends nothing", Terminator::None);
    changes.finish();
    const FilePreview file = collector.take().at(0);
    EXPECT_EQ(file.changed, 2u);
    EXPECT_EQ(shownLines(file), (std::vector<std::string>{" 1/1 ends crlf", "-2 ends lf", "-3 ends nothing",
                                                          "+2 ends lf", "+3 ends nothing"}));
}

TEST(FileChanges, CountsTheLineThatTakesTheByteOrderMarkAsChanged)
{
    FileForm bom = utf8Form();
    bom.bom = "\xEF\xBB\xBF";
    PreviewCollector collector;
    FileChanges changes(collector, 0, "a.txt", bom, bom, {});
    changes.removed("first", Terminator::Lf);
    changes.kept("second", Terminator::Lf);
    changes.kept("third", Terminator::Lf);
    changes.finish();
    const FilePreview file = collector.take().at(0);
    EXPECT_EQ(file.removed, 1u);
    EXPECT_EQ(file.changed, 1u);
    EXPECT_EQ(shownLines(file),
              (std::vector<std::string>{"-1 first", "-2 second", "+1 second", " 3/2 third"}));
}

TEST(FileChanges, TellsNothingOfAFileItNeverFinished)
{
    PreviewCollector collector;
    {
        FileChanges changes(collector, 0, "a.txt", utf8Form(), utf8Form(), {});
        changes.removed("gone", Terminator::Lf);
    }
    EXPECT_TRUE(collector.files().empty());
}

TEST(StoredBytes, CountsUtf16UnitsOfTheText)
{
    EXPECT_EQ(storedBytes("a中", Storage::Bytes), 4u);
    EXPECT_EQ(storedBytes("a中", Storage::Utf16Le), 4u);
    EXPECT_EQ(storedBytes("\xF0\x9F\x98\x80", Storage::Utf16Be), 4u); // beyond the BMP: a pair
}

} // namespace
