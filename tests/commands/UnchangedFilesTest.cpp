// A job that would write back what a file holds leaves it alone (same inode, same time, nothing kept for
// undo), and files that look binary are left alone by every rewriting command unless binary files are
// included; Find only says whether they match.
#include "TestSupport.h"
#include "commands/JobRunner.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// The start of an executable: NUL bytes among text and high bytes, and no line end at the end.
std::string elfLike()
{
    std::string bytes("\x7F"
                      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0\x01\0\0\0",
                      24);
    for (int i = 0; i < 3000; ++i)
        bytes += std::string("\x48\x89\xE5\0\n\xC3\xFF\0\x90", 9);
    return bytes + "\x01\x02";
}

std::string randomBytes()
{
    std::mt19937 random(21);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string nulHeavy()
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += std::string(10, '\0') + "line b " + std::to_string(i % 7) + "\n";
    return bytes;
}

DeletePanel deletingAbsentKey()
{
    DeletePanel panel;
    panel.mode = DeletePanel::Mode::Key;
    panel.key = "NOT-PRESENT";
    return panel;
}

HeadTailPanel tail(const std::string& text)
{
    HeadTailPanel panel;
    panel.lineNumbers = false;
    panel.tailText = text;
    return panel;
}

struct UnchangedCase
{
    const char* name;
    std::string bytes;
    Panel panel;
    bool binary; // include binary files
    std::optional<LineEnding> lineEnding;
};

void PrintTo(const UnchangedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnchangedFiles : public ::testing::TestWithParam<UnchangedCase>
{
};

TEST_P(UnchangedFiles, KeepTheirInodeTimeAndBytesAndNothingIsKeptForUndo)
{
    const UnchangedCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("f.txt", c.bytes);
    // A time in the past, so that a rewrite within the same tick would still show.
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::error_code ec;
    const platform::FileId before = platform::status(path, ec).id;
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "auto";
    context.lineEnding = c.lineEnding;
    context.binary = c.binary;
    RecordingUi ui;
    const JobResult result = runJob(c.panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(path), c.bytes);
    const platform::FileId after = platform::status(path, ec).id;
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_TRUE(after == before) << "size or time changed";
    ASSERT_TRUE(result.report);
    EXPECT_EQ(result.report->keptLinks + result.report->keptCopies, 0u);
    ASSERT_EQ(result.report->files.size(), 1u);
    const auto& notes = result.report->files[0].notes;
    EXPECT_NE(std::find(notes.begin(), notes.end(), std::string(kUnchangedNote)), notes.end())
        << testing::PrintToString(notes);
    EXPECT_NE(result.report->summary().find("1 个文件无变化"), std::string::npos) << result.report->summary();
}

INSTANTIATE_TEST_SUITE_P(
    NoOpJobs, UnchangedFiles,
    ::testing::Values(
        UnchangedCase{"elf_included_as_binary", elfLike(), deletingAbsentKey(), true, std::nullopt},
        UnchangedCase{"random_bytes_included_as_binary", randomBytes(), deletingAbsentKey(), true,
                      std::nullopt},
        UnchangedCase{"nul_heavy_included_as_binary", nulHeavy(), deletingAbsentKey(), true, std::nullopt},
        UnchangedCase{"mixed_line_ends", "a\r\nb\nc\n", deletingAbsentKey(), false, std::nullopt},
        UnchangedCase{"mixed_line_ends_range_past_the_end", "a\r\nb\nc",
                      [] {
                          DeletePanel p;
                          p.firstLine = "10";
                          p.lastLine = "20";
                          return Panel(p);
                      }(),
                      false, std::nullopt},
        UnchangedCase{"chosen_line_end_already_every_lines", "a\r\nb\r\n", deletingAbsentKey(), false,
                      LineEnding::CrLf},
        UnchangedCase{"sorted_already", "a\r\nb\r\nc", SortPanel{}, false, std::nullopt},
        UnchangedCase{"no_repeats_in_order", "a\nb\nc\n", DistinctPanel{}, false, std::nullopt},
        UnchangedCase{"tail_there_already", "ab\r\ncb\nb", tail("b"), false, std::nullopt},
        UnchangedCase{"utf16_tail_there_already",
                      std::string("\xFF\xFE"
                                  "a\0b\0\n\0b\0",
                                  10),
                      tail("b"), false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// What the file holds when it is not left alone: the chosen line end converts every line.
TEST(UnchangedFiles, AChosenLineEndStillConvertsEveryLine)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a\r\nb\nc");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "auto";
    context.lineEnding = LineEnding::Lf;
    RecordingUi ui;
    ASSERT_EQ(runJob(deletingAbsentKey(), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "a\nb\nc\n");
}

TEST(UnchangedFiles, SortKeepsALastLineWithoutALineEndSo)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "c\r\nb\r\na");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "auto";
    context.lineEnding.reset();
    RecordingUi ui;
    ASSERT_EQ(runJob(SortPanel{}, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "a\r\nb\r\nc");
}

struct BinaryCase
{
    const char* name;
    Panel panel;
};

void PrintTo(const BinaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class BinaryFiles : public ::testing::TestWithParam<BinaryCase>
{
};

// The file's identity (device, inode, size, modification time) after its time was put an hour back, so that a
// rewrite within the same tick would still show.
platform::FileId agedIdentity(const std::string& path)
{
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::error_code ec;
    return platform::status(path, ec).id;
}

platform::FileId identityOf(const std::string& path)
{
    std::error_code ec;
    return platform::status(path, ec).id;
}

TEST_P(BinaryFiles, AreLeftAloneWithANoteUnlessIncluded)
{
    TempDir dir;
    const std::string elf = dir.write("prog", elfLike());
    const std::string nul = dir.write("nul.dat", nulHeavy());
    const std::string text = dir.write("t.txt", "b\nNOT-PRESENT 中\nb\n");
    const platform::FileId elfBefore = agedIdentity(elf);
    const platform::FileId nulBefore = agedIdentity(nul);
    {
        JobContext context = test::makeContext(dir, {elf, text, nul});
        context.encoding = "auto";
        context.lineEnding.reset();
        RecordingUi ui;
        const JobResult result = runJob(GetParam().panel, context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(elf), elfLike());
        EXPECT_EQ(readFile(nul), nulHeavy());
        EXPECT_EQ(identityOf(elf).inode, elfBefore.inode);
        EXPECT_TRUE(identityOf(elf) == elfBefore) << "size or time changed";
        EXPECT_EQ(identityOf(nul).inode, nulBefore.inode);
        EXPECT_TRUE(identityOf(nul) == nulBefore) << "size or time changed";
        EXPECT_NE(readFile(text), "b\nNOT-PRESENT 中\nb\n") << "the text file is worked on";
        ASSERT_EQ(result.notText.size(), 2u);
        EXPECT_EQ(result.notText[0].path, elf);
        EXPECT_EQ(result.notText[1].path, nul);
        EXPECT_EQ(notTextNotice(result.notText),
                  "“" + elf + "”看起来不是文本文件，未作改动\n“" + nul + "”看起来不是文本文件，未作改动");
        ASSERT_TRUE(result.report);
        EXPECT_EQ(result.report->filesDone(), 3u);
        EXPECT_EQ(result.report->keptLinks + result.report->keptCopies, 1u) << "only the text file is kept";
    }
    // Included, they are worked on as text.
    JobContext context = test::makeContext(dir, {nul});
    context.encoding = "auto";
    context.lineEnding.reset();
    context.binary = true;
    RecordingUi ui;
    const JobResult result = runJob(GetParam().panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_TRUE(result.notText.empty());
    EXPECT_NE(readFile(nul), nulHeavy());
    EXPECT_NE(identityOf(nul).inode, nulBefore.inode) << "replaced by a new file";
}

INSTANTIATE_TEST_SUITE_P(RewritingCommands, BinaryFiles,
                         ::testing::Values(BinaryCase{"delete",
                                                      [] {
                                                          DeletePanel p = deletingAbsentKey();
                                                          p.key = "b";
                                                          return Panel(p);
                                                      }()},
                                           BinaryCase{"dedup", DistinctPanel{}},
                                           BinaryCase{"sort",
                                                      [] {
                                                          SortPanel p;
                                                          p.descending = true;
                                                          return Panel(p);
                                                      }()},
                                           BinaryCase{"headtail", tail("x")},
                                           BinaryCase{"replace",
                                                      [] {
                                                          ReplacePanel p;
                                                          p.key = "b";
                                                          p.replacement = "x";
                                                          return Panel(p);
                                                      }()},
                                           BinaryCase{"convert",
                                                      [] {
                                                          ConvertPanel p;
                                                          p.target = ConvertPanel::Target::Utf16Le;
                                                          return Panel(p);
                                                      }()}),
                         [](const auto& info) { return info.param.name; });

TEST(BinaryFiles, FindSaysThatTheyMatchAsGrepDoes)
{
    TempDir dir;
    const std::string elf = dir.write("prog", elfLike());
    const std::string text = dir.write("t.txt", "ELF here\n");
    for (const bool included : {false, true}) {
        SCOPED_TRACE(included);
        JobContext context = test::makeContext(dir, {elf, text});
        context.encoding = "auto";
        context.binary = included;
        FindPanel panel;
        panel.key = "ELF";
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        std::string shown;
        for (const auto& call : ui.calls) {
            if (call.rfind("append:SearchResult=", 0) == 0)
                shown += call.substr(std::string("append:SearchResult=").size());
        }
        const std::string binaryLine = "二进制文件 " + elf + " 匹配\r\n";
        EXPECT_EQ(shown.find(binaryLine) != std::string::npos, !included) << shown;
        EXPECT_EQ(shown.find("文件：" + elf + " 第1行找到：") != std::string::npos, included) << shown;
        EXPECT_NE(shown.find("文件：" + text + " 第1行找到：ELF here"), std::string::npos) << shown;
        EXPECT_TRUE(result.notText.empty()) << "Find changes nothing, so it leaves nothing alone";
    }
}

} // namespace
