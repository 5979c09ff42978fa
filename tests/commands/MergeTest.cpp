/*
 * Runs the merge command through runJob on real files in a temporary folder and compares the
 * output byte for byte. A test writes its inputs, builds a JobContext over their paths, fills a
 * MergePanel through mergeInto, then looks at the JobResult, the files on disk and, for refusals,
 * the calls RecordingUi logged. Fields of the panel or context are changed before runJob. Two
 * JobRunner tests cover what surrounds the command: an empty list and cancelling.
 */
#include "commands/Merge.h"
#include "TestSupport.h"
#include "job/Preview.h"

#include <gtest/gtest.h>

#include <random>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

MergePanel mergeInto(const std::string& out, const std::string& blank = "0")
{
    MergePanel panel;
    panel.outputFile = out;
    panel.blankLines = blank;
    return panel;
}

// A blank line follows the last file too: a2 gets the line end it lacked, then comes an empty
// line, then b1, then a final empty line.
TEST(Merge, WorkedExampleWithOneBlankLine)
{
    TempDir dir;
    auto context = test::makeContext(dir, {dir.write("one.txt", "a1\r\na2"), dir.write("two.txt", "b1\r\n")});
    RecordingUi ui;
    ASSERT_EQ(runJob(mergeInto(dir.file("out.txt"), "1"), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(dir.file("out.txt")), "a1\r\na2\r\n\r\nb1\r\n\r\n");
}

TEST(Merge, FollowsTheListOrderAndReplacesAnExistingOutput)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "a\n");
    const std::string empty = dir.write("e.txt", "");
    const std::string out = dir.write("out.txt", "old content that must go\n");
    // The empty file adds nothing, not even a line end, and a path listed twice is merged twice.
    // The empty blank-lines entry passed below counts as 0.
    auto context = test::makeContext(dir, {empty, a, a});
    context.lineEnding = LineEnding::Lf;
    RecordingUi ui;
    ASSERT_EQ(runJob(mergeInto(out, ""), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(out), "a\na\n");
}

TEST(Merge, IntoOneOfItsOwnListedFilesGivesTheListedContent)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "a1\r\na2\r\n");
    const std::string b = dir.write("b.txt", "b1\r\n");
    auto context = test::makeContext(dir, {a, b});
    RecordingUi ui;
    // The output is also the first input, so its old text has to be read before the new content
    // replaces it.
    ASSERT_EQ(runJob(mergeInto(a), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(a), "a1\r\na2\r\nb1\r\n");
}

TEST(Merge, MissingListedFileFailsAndLeavesAnEarlierOutputAlone)
{
    TempDir dir;
    const std::string out = dir.write("out.txt", "earlier result\n");
    // dir.file gives a path without creating anything, so gone.txt is listed but absent. The
    // readable a.txt comes first, yet no partly merged output may remain.
    auto context = test::makeContext(dir, {dir.write("a.txt", "a\n"), dir.file("gone.txt")});
    RecordingUi ui;
    const JobResult result = runJob(mergeInto(out), context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_NE(result.error.find("gone.txt"), std::string::npos) << result.error;
    EXPECT_EQ(readFile(out), "earlier result\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt", "out.txt"}));
}

TEST(Merge, ChecksComeBeforeAnyFileIsTouched)
{
    TempDir dir;
    auto context = test::makeContext(dir, {dir.write("a.txt", "a\n")});
    {
        // A name of spaces counts as no name: the question is asked, the picker opened, and the
        // job still ends refused, with busy:0 as its last call.
        RecordingUi ui;
        EXPECT_EQ(runJob(mergeInto("  "), context, ui).outcome, JobOutcome::Refused);
        EXPECT_EQ(ui.calls, (std::vector<std::string>{"question:请输入合并后的新文件名称？", "picker:merge",
                                                      "busy:0"}));
    }
    for (const char* bad : {"-1", "40000", "x"}) {
        RecordingUi ui;
        EXPECT_EQ(runJob(mergeInto(dir.file("out.txt"), bad), context, ui).outcome, JobOutcome::Refused)
            << bad;
        EXPECT_EQ(ui.calls, (std::vector<std::string>{
                                "message:“文件之间插入…条空行”中应填写 0 至 32767 之间的整数，请重新输入！",
                                "focus:BlankLines", "busy:0"}));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
    }
}

TEST(JobRunner, EmptyListIsRefusedWithoutRunningTheBranch)
{
    TempDir dir;
    auto context = test::makeContext(dir, {});
    RecordingUi ui;
    // The output name is empty too, yet the log holds just the list message, without question,
    // picker or busy:0. The list is therefore checked before the panel.
    EXPECT_EQ(runJob(mergeInto(""), context, ui).outcome, JobOutcome::Refused);
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"message:没有需要处理的文件！"}));
}

TEST(JobRunner, CancelStopsTheJobAndTheOutputKeepsItsOldContent)
{
    TempDir dir;
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += "line\n";
    const std::string out = dir.write("out.txt", "old\n");
    auto context = test::makeContext(dir, {dir.write("a.txt", big)});
    // Set before the job starts, so the result does not depend on timing. The context keeps a
    // pointer to it, so the flag must outlive runJob.
    std::atomic<bool> cancel{true};
    context.cancel = &cancel;
    RecordingUi ui;
    EXPECT_EQ(runJob(mergeInto(out), context, ui).outcome, JobOutcome::Cancelled);
    EXPECT_EQ(readFile(out), "old\n");
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt", "out.txt"}));
}

} // namespace

namespace {

TEST(Merge, BinaryAndUndecodableBytesPassThroughUnchanged)
{
    TempDir dir;
    // The explicit length keeps what follows the embedded NUL, so it must change along with the
    // bytes. The lone \r is content, not a line end; the last line has none, which is why the
    // expected output gains one \r\n.
    const std::string bytes("\xff\xfe\x00zh\xe4\xb8\r\x81\x30\r\n\xd6\xd0\xce\xc4\x80", 17);
    auto context = test::makeContext(dir, {dir.write("bin.dat", bytes)});
    for (const char* encoding : {"utf-8", "gb18030"}) {
        context.encoding = encoding;
        RecordingUi ui;
        ASSERT_EQ(runJob(mergeInto(dir.file("out.txt")), context, ui).outcome, JobOutcome::Completed);
        EXPECT_EQ(readFile(dir.file("out.txt")), bytes + "\r\n") << encoding;
    }
}

} // namespace

namespace {

TEST(Merge, OntoADanglingSymlinkWritesItsTarget)
{
#ifdef _WIN32
    GTEST_SKIP() << "symlinks need a privilege on Windows, and MinGW's std::filesystem makes none";
#endif
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string link = dir.file("out.txt");
    // The relative target is resolved from the link's own folder. That sub folder exists but
    // merged.txt does not, which leaves the link dangling.
    std::filesystem::create_symlink("sub/merged.txt", link);
    auto context = test::makeContext(dir, {dir.write("a.txt", "a\n")});
    RecordingUi ui;
    ASSERT_EQ(runJob(mergeInto(link), context, ui).outcome, JobOutcome::Completed);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(readFile(dir.file("sub/merged.txt")), "a\r\n");
}

TEST(Merge, NameLinesHeadEachFileAsHeadDoes)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "a1\r\na2");
    const std::string empty = dir.write("空.txt", "");
    const std::string b = dir.write("b.txt", "b1\r\n");
    // The empty file still gets its heading and its blank line. Headings show the path as listed,
    // folder included.
    auto context = test::makeContext(dir, {a, empty, b});
    MergePanel panel = mergeInto(dir.file("out.txt"), "1");
    panel.nameLines = true;
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(dir.file("out.txt")), "==> " + a + " <==\r\na1\r\na2\r\n\r\n==> " + empty +
                                                 " <==\r\n\r\n==> " + b + " <==\r\nb1\r\n\r\n");
    EXPECT_EQ(mergeHeading("x.txt"), "==> x.txt <==");
}

TEST(Merge, NameLinesTakeTheOutputsEncoding)
{
    TempDir dir;
    // The first file makes the output GB18030 (中 is D6 D0); the name's Chinese goes in in that encoding, and
    // in UTF-16 in a UTF-16 output.
    const std::string gb = dir.write("中.txt", "\xd6\xd0\r\n");
    auto context = test::makeContext(dir, {gb});
    context.encoding = "gb18030";
    MergePanel panel = mergeInto(dir.file("out.txt"));
    panel.nameLines = true;
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    // The name as listed, with its 中 in GB18030.
    const std::string name = gb.substr(0, gb.size() - std::string("中.txt").size()) + "\xd6\xd0.txt";
    EXPECT_EQ(readFile(dir.file("out.txt")), "==> " + name + " <==\r\n\xd6\xd0\r\n");

    // The literal is split after fe because a hex escape takes in the hex digits that follow, here
    // the a. Length 8 is the byte order mark plus two bytes for each of a, \r and \n.
    const std::string w = dir.write("w.txt", std::string("\xff\xfe"
                                                         "a\0\r\0\n\0",
                                                         8));
    auto wide = test::makeContext(dir, {w});
    wide.encoding = "auto";
    MergePanel intoWide = mergeInto(dir.file("w-out.txt"));
    intoWide.nameLines = true;
    ASSERT_EQ(runJob(intoWide, wide, ui).outcome, JobOutcome::Completed);
    std::string heading;
    // A zero byte after each byte gives UTF-16LE for ASCII text, so the temporary folder's path
    // must be ASCII.
    for (char c : "==> " + w + " <==\r\n") {
        heading += c;
        heading += '\0';
    }
    EXPECT_EQ(readFile(dir.file("w-out.txt")), "\xff\xfe" + heading + std::string("a\0\r\0\n\0", 6));
}

// Files larger than the reader's buffer: the first one's lines go out as they stand, another's lines ended
// otherwise take the output's line end, and a file in another encoding is converted line for line, though
// its lines end as the output's do.
TEST(Merge, LargeFilesKeepEveryLineAndEachLineTakesTheOutputsLineEnd)
{
    std::mt19937 random(5);
    // About a quarter of the lines are empty. Others may overshoot the chosen length by up to five
    // bytes, since 汉字 adds six at once: a line at 10 with length 11 ends at 16.
    const auto someLine = [&](bool chinese) {
        std::string line;
        const std::size_t length = random() % 4 == 0 ? 0 : random() % 200;
        while (line.size() < length)
            line += chinese && random() % 7 == 0 ? "汉字"
                                                 : std::string(1, static_cast<char>('a' + random() % 26));
        return line;
    };
    // Holds the output line by line, in UTF-8 and without line ends, whatever the input used;
    // merged adds the \n of the first file.
    std::vector<std::string> expected;
    std::string first, second, third;
    for (std::size_t i = 0; first.size() < 1'500'000; ++i) {
        expected.push_back(someLine(true));
        first += expected.back() + "\n";
    }
    expected.push_back(""); // the blank line after each file
    for (std::size_t i = 0; second.size() < 1'500'000; ++i) {
        expected.push_back(someLine(true));
        second += expected.back() + (i % 37 == 5 ? "\n" : "\r\n");
    }
    // The two bytes cut must be a \r\n, so the loop must not end on an i that leaves 5 modulo 37.
    second.resize(second.size() - 2); // the last line without its line end
    expected.push_back("");
    for (std::size_t i = 0; third.size() < 1'500'000; ++i) {
        std::string line = someLine(i % 10 == 0);
        // Stored before the loop below swaps the six UTF-8 bytes of 汉字 for four GBK bytes, because
        // the output is expected in the first file's UTF-8.
        expected.push_back(line);
        for (std::size_t at; (at = line.find("汉字")) != std::string::npos;)
            line.replace(at, 6, "\xBA\xBA\xD7\xD6"); // in GBK
        third += line + "\n";
    }
    expected.push_back("");
    std::string merged;
    for (const auto& line : expected)
        merged += line + "\n";

    TempDir dir;
    const std::vector<std::string> files = {dir.write("a.txt", first), dir.write("b.txt", second),
                                            dir.write("c.txt", third)};
    // Gives the preview run and the real run a fresh context each. With auto and no line end set,
    // the output follows a.txt: UTF-8 and \n.
    const auto contextFor = [&] {
        JobContext context = test::makeContext(dir, files);
        context.encoding = "auto";
        context.lineEnding.reset();
        return context;
    };
    JobContext previewing = contextFor();
    PreviewCollector collector;
    previewing.preview = &collector;
    RecordingUi ui;
    ASSERT_EQ(runJob(mergeInto(dir.file("out.txt"), "1"), previewing, ui).outcome, JobOutcome::Completed);
    JobContext context = contextFor();
    const JobResult result = runJob(mergeInto(dir.file("out.txt"), "1"), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;

    const std::string got = readFile(dir.file("out.txt"));
    ASSERT_EQ(got.size(), merged.size());
    // Compared as a bool so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(got == merged);
    const std::vector<FilePreview> previews = collector.take();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].creates.at(0).bytes, merged.size());
    EXPECT_EQ(previews[0].creates.at(0).lines, expected.size());
    ASSERT_TRUE(result.report);
    ASSERT_EQ(result.report->files.size(), 4u);
    EXPECT_EQ(result.report->files[2].encoding, "GB18030");
    // The 3 stands for the blank lines, one after each file, which are written but not read.
    EXPECT_EQ(result.report->files[0].linesRead + result.report->files[1].linesRead +
                  result.report->files[2].linesRead + 3,
              expected.size());
    EXPECT_EQ(result.report->files[3].linesWritten, expected.size());
}

} // namespace
