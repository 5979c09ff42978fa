// Every writing command run as a preview: the same checks and progress, what it would do told to the sink,
// and no file replaced, made or kept for undo.
#include "TestSupport.h"
#include "commands/JobRunner.h"
#include "job/Preview.h"
#include "textio/LineWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// Five lines, 36 bytes, that give each command below something to do: a repeated line for dedup,
// lines out of order for sort, an "a" for delete, "line" for replace and non-ASCII text for
// convert. Dropping one of these can turn an expected Changed into another outcome.
constexpr const char* kContent = "b line\r\na line\r\nb line\r\n\r\nc 中文\r\n";

struct Writing
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A function rather than a ready panel, because split and merge need paths inside the
    // temporary folder, which exists only once the test body runs.
    std::function<Panel(const TempDir&)> panel;
    FilePreview::Outcome outcome; // of the listed file
};

void PrintTo(const Writing& w, std::ostream* os)
{
    *os << w.name;
}

std::vector<Writing> writingCommands()
{
    using Outcome = FilePreview::Outcome;
    // Split and merge write new files beside the listed one, so their previews say Creates; the
    // rest rewrite the listed file itself.
    return {
        {"split",
         [](const TempDir& dir) {
             SplitPanel p;
             p.linesPerPiece = "2";
             p.outputDir = dir.path() / "pieces";
             p.firstLineNaming = false;
             return Panel(p);
         },
         Outcome::Creates},
        {"merge",
         [](const TempDir& dir) {
             MergePanel p;
             p.outputFile = dir.path() / "merged.txt";
             return Panel(p);
         },
         Outcome::Creates},
        {"delete", [](const TempDir&) { return Panel(test::deleteKey("a")); }, Outcome::Changed},
        {"dedup", [](const TempDir&) { return Panel(DistinctPanel{.keepOrder = true}); }, Outcome::Changed},
        {"sort", [](const TempDir&) { return Panel(SortPanel{}); }, Outcome::Changed},
        {"reverse",
         [](const TempDir&) {
             SortPanel p;
             p.reverseFile = true;
             return Panel(p);
         },
         Outcome::Changed},
        {"shuffle",
         [](const TempDir&) {
             SortPanel p;
             p.shuffle = true;
             p.seed = "3";
             return Panel(p);
         },
         Outcome::Changed},
        {"headtail",
         [](const TempDir&) {
             HeadTailPanel p;
             p.lineNumbers = false;
             p.tailText = ";";
             return Panel(p);
         },
         Outcome::Changed},
        {"replace",
         [](const TempDir&) {
             ReplacePanel p;
             p.key = "line";
             p.replacement = "LINE";
             return Panel(p);
         },
         Outcome::Changed},
        {"convert",
         [](const TempDir&) {
             ConvertPanel p;
             // The two Chinese characters take two bytes each in GB18030 instead of three in
             // UTF-8. A plain ASCII file would have the same bytes in both.
             p.target = ConvertPanel::Target::Gb18030;
             return Panel(p);
         },
         Outcome::Changed},
    };
}

class PreviewOf : public ::testing::TestWithParam<Writing>
{
};

TEST_P(PreviewOf, TellsWhatTheJobWouldDoAndChangesNothing)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", kContent);
    const auto before = std::filesystem::last_write_time(file);
    JobContext context = test::makeContext(dir, {file});
    context.encoding = "auto";
    context.lineEnding.reset();
    PreviewCollector collector;
    // This pointer is what turns the job into a preview. The collector is a local of the test and
    // has to outlive the run.
    context.preview = &collector;
    std::uint64_t progressed = 0;
    // Each call overwrites the value, so the last report is what remains after the run; it has to
    // reach the file's full 36 bytes.
    context.onProgress = [&](std::size_t, std::size_t, std::uint64_t done, std::uint64_t) {
        progressed = done;
    };
    RecordingUi ui;
    const JobResult result = runJob(GetParam().panel(dir), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    // The same progress as the job.
    EXPECT_EQ(progressed, std::string(kContent).size());
    EXPECT_EQ(readFile(file), kContent);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    // For split and merge this also shows that neither the pieces nor merged.txt were made.
    EXPECT_EQ(test::userFiles(dir), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
    ASSERT_TRUE(result.report);
    EXPECT_FALSE(result.report->undoable);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "undo" / "record.json"));

    const std::vector<FilePreview> files = collector.take();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].outcome, GetParam().outcome);
    // The outcome decides which members are worth checking: a changed file has its diff lines and
    // first lines, a split or merge the files it would create.
    if (files[0].outcome == FilePreview::Outcome::Changed) {
        EXPECT_EQ(files[0].path, file);
        EXPECT_FALSE(files[0].lines.empty());
        EXPECT_EQ(files[0].firstBefore.at(0), "b line");
        // The size is that of the file as it stands, not of the result: delete would leave 28
        // bytes, yet 36 is expected.
        EXPECT_EQ(files[0].identity.size, std::string(kContent).size());
    } else {
        EXPECT_FALSE(files[0].creates.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, PreviewOf, ::testing::ValuesIn(writingCommands()),
                         [](const ::testing::TestParamInfo<Writing>& info) { return info.param.name; });

TEST(Preview, ShowsSortsFirstLinesBeforeAndAfter)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", kContent);
    JobContext context = test::makeContext(dir, {file});
    // The second argument caps the first lines kept on each side at three, so two of the five
    // lines appear in neither list.
    PreviewCollector collector(PreviewCollector::kLinesPerFile, 3);
    context.preview = &collector;
    RecordingUi ui;
    ASSERT_EQ(runJob(SortPanel{}, context, ui).outcome, JobOutcome::Completed);
    const FilePreview preview = collector.take().at(0);
    EXPECT_EQ(preview.firstBefore, (std::vector<std::string>{"b line", "a line", "b line"}));
    // The empty line sorts first. The whole order would be "", "a line", "b line", "b line", "c
    // 中文", cut here after the third.
    EXPECT_EQ(preview.firstAfter, (std::vector<std::string>{"", "a line", "b line"}));
}

// The new side of each file's diff, as bytes: the context and added lines with the line ends given them.
class NewSideSink : public PreviewSink
{
public:
    class Receiver : public DiffReceiver
    {
    public:
        explicit Receiver(std::string& bytes) : bytes_(bytes) {}
        void line(DiffLine::Kind kind, std::uint64_t, std::uint64_t, std::string_view line, Terminator end,
                  bool) override
        {
            // A removed line belongs to the old side alone. A line that the sort moves comes as
            // removed and as added, and is taken once, at its new place.
            if (kind == DiffLine::Kind::Removed)
                return;
            bytes_ += line;
            // The line comes without its end, so the end is added from the terminator passed with
            // it; a wrong line end in the preview then shows as a difference in bytes.
            bytes_ += LineWriter::terminatorBytes(end);
        }
        void hunkEnd() override {}

    private:
        // Refers to the sink's string, so the bytes stay when the receiver is destroyed, and the
        // sink has to outlive it.
        std::string& bytes_;
    };

    // Every receiver of a sink appends to the same string, so the sink suits a preview of one
    // file; the text of two would run together.
    std::unique_ptr<DiffReceiver> receiverFor(std::size_t, const std::string&, const FileForm&,
                                              const FileForm&) override
    {
        return std::make_unique<Receiver>(bytes);
    }
    void fileDone(FilePreview, std::unique_ptr<DiffReceiver>) override {}

    std::string bytes;
};

// A file of both line ends under "与原文件一致": the preview gives every sorted line the line end the job
// writes after it, its own (the moved last line, which had none, the file's first).
TEST(Preview, OfASortShowsTheBytesTheJobWrites)
{
    TempDir dir;
    // The ends are CR LF, LF, CR LF and none. Sorted, "a" comes first and takes the file's first
    // end, CR LF, while "b" keeps its LF and "c" and "d" their CR LF.
    const std::string content = "c\r\nb\nd\r\na";
    const std::string previewed = dir.write("p.txt", content);
    const std::string done = dir.write("j.txt", content);
    NewSideSink sink;
    for (const bool preview : {true, false}) {
        JobContext context = test::makeContext(dir, {preview ? previewed : done});
        context.encoding = "auto";
        context.lineEnding.reset();
        // A null pointer makes the second run a real job, on its own copy of the bytes, so that
        // its result can be held against the preview.
        context.preview = preview ? &sink : nullptr;
        RecordingUi ui;
        ASSERT_EQ(runJob(SortPanel{}, context, ui).outcome, JobOutcome::Completed);
    }
    EXPECT_EQ(readFile(previewed), content);
    EXPECT_EQ(readFile(done), "a\r\nb\nc\r\nd");
    EXPECT_EQ(sink.bytes, readFile(done));
}

TEST(Preview, NamesConvertsFormsAndSkipsABinaryFile)
{
    TempDir dir;
    const std::string text = dir.write("t.txt", "中文\n");
    // The length is given because the text holds a NUL, at which a plain C string would end after
    // "a".
    const std::string binary = dir.write("b.bin", std::string("a\0b\n", 4));
    JobContext context = test::makeContext(dir, {text, binary});
    context.encoding = "auto";
    context.lineEnding.reset();
    PreviewCollector collector;
    context.preview = &collector;
    RecordingUi ui;
    ConvertPanel convert;
    convert.target = ConvertPanel::Target::Utf8Bom;
    convert.lineEnding = ConvertPanel::Ending::CrLf;
    ASSERT_EQ(runJob(convert, context, ui).outcome, JobOutcome::Completed);
    const std::vector<FilePreview> files = collector.take();
    ASSERT_EQ(files.size(), 2u); // Convert takes every file as text
    EXPECT_EQ(files[0].formBefore, "UTF-8, LF");
    EXPECT_EQ(files[0].formAfter, "UTF-8 BOM, CR LF");
    EXPECT_EQ(files[0].changed, 1u);

    JobContext deleting = test::makeContext(dir, {text, binary});
    // The collector can serve a second job because take() emptied it; otherwise the count below
    // would be 4, not 2.
    deleting.preview = &collector;
    ASSERT_EQ(runJob(test::deleteKey("中"), deleting, ui).outcome, JobOutcome::Completed);
    const std::vector<FilePreview> deleted = collector.take();
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].outcome, FilePreview::Outcome::Changed);
    // Delete, unlike Convert, passes over the file with the NUL, but still gives it an entry with
    // its path.
    EXPECT_EQ(deleted[1].outcome, FilePreview::Outcome::Skipped);
    EXPECT_EQ(deleted[1].path, binary);
    EXPECT_EQ(readFile(binary), std::string("a\0b\n", 4));
}

// Several files at once: the collector hears them as they finish, and gives them in list order.
TEST(Preview, GivesTheFilesOfAWalkOverSeveralAtOnceInListOrder)
{
    TempDir dir;
    std::vector<std::string> files;
    // The first line of file i has i * 1000 + 1 letters, from 1 to 11001, so the files differ in
    // work and four workers need not finish them in list order.
    for (int i = 0; i < 12; ++i)
        files.push_back(
            dir.write("f" + std::to_string(i) + ".txt", std::string(i * 1000 + 1, 'a') + "\nkey\n"));
    JobContext context = test::makeContext(dir, files);
    context.jobs = 4;
    PreviewCollector collector;
    context.preview = &collector;
    RecordingUi ui;
    ASSERT_EQ(runJob(test::deleteKey("key"), context, ui).outcome, JobOutcome::Completed);
    const std::vector<FilePreview> previews = collector.take();
    ASSERT_EQ(previews.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(previews[i].path, files[i]);
        EXPECT_EQ(previews[i].removed, 1u);
        EXPECT_EQ(readFile(files[i]), std::string(i * 1000 + 1, 'a') + "\nkey\n");
    }
}

TEST(Preview, StopsAtACancelAndLeavesEveryFileAsItWas)
{
    TempDir dir;
    std::string big;
    // Enough lines for progress to be reported while work is still left; with a tiny file the
    // cancel could come too late to matter.
    for (int i = 0; i < 200000; ++i)
        big += "line " + std::to_string(i) + "\n";
    const std::string first = dir.write("first.txt", big);
    const std::string second = dir.write("second.txt", big);
    for (const Panel& panel : {Panel(test::deleteKey("line 1")), Panel(SortPanel{})}) {
        SCOPED_TRACE(panel.index());
        JobContext context = test::makeContext(dir, {first, second});
        // Declared inside the loop, so that the second command starts uncancelled.
        std::atomic<bool> cancel{false};
        context.cancel = &cancel;
        context.jobs = 1;
        context.onProgress = [&](std::size_t, std::size_t, std::uint64_t done, std::uint64_t) {
            // A report with nothing done yet is let pass, so the cancel falls within the work and
            // not before it.
            if (done > 0)
                cancel = true;
        };
        PreviewCollector collector;
        context.preview = &collector;
        RecordingUi ui;
        EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Cancelled);
        // Even the file being worked on when the cancel came gets no entry, so a partial preview
        // is not mistaken for a whole one.
        EXPECT_TRUE(collector.files().empty());
        EXPECT_EQ(readFile(first), big);
        EXPECT_EQ(readFile(second), big);
        EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"first.txt", "second.txt"}));
        EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
    }
}

// The checks are the job's: a refused panel previews nothing.
TEST(Preview, RefusesWhatTheJobRefuses)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", kContent);
    JobContext context = test::makeContext(dir, {file});
    PreviewCollector collector;
    context.preview = &collector;
    RecordingUi ui;
    DeletePanel panel;
    // Each number is valid by itself; the range from 5 to 2 runs backwards, and that is what the
    // check refuses.
    panel.firstLine = "5";
    panel.lastLine = "2";
    EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Refused);
    EXPECT_TRUE(collector.files().empty());
    EXPECT_FALSE(ui.calls.empty());
}

} // namespace
