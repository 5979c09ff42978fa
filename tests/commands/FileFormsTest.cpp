// Files in the forms people send, each through every command that writes: the content right, and the form
// (encoding, byte order mark, line end) kept.
#include "FormFixtures.h"
#include "TestSupport.h"
#include "commands/JobRunner.h"
#include "platform/Files.h"
#include "textio/TextCodec.h"
#include "textio/Utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;
using namespace lindquay::test::forms;

namespace {

// Runs panels as jobs on files in a temporary folder and compares the bytes they leave with bytes
// the test builds itself. A parameterized test gets one fixture; run() writes its original bytes
// into dir_, runs the panel and returns the path, and the test reads that path back, comparing
// whole bytes or taking them apart with linesOf(). Since run() writes the original afresh on each
// call, a test that needs a second job on a result, or a look at the file before the job, calls
// runJob() itself. The plain tests further down write their own files into a TempDir of their own.
class Forms : public ::testing::TestWithParam<Fixture>
{
protected:
    // Runs panel over a copy of the fixture with the default choices; returns the path.
    std::string run(const Panel& panel, std::vector<std::string>* forms = nullptr)
    {
        // Writing the original first makes each call independent of the one before, so one test
        // can run several panels in a row and build each expectation from the fixture alone.
        const std::string path = dir_.write(std::string(GetParam().name) + ".txt", originalBytes(GetParam()));
        JobContext context = test::makeContext(dir_, {path});
        context.encoding = "auto";
        // With no line end chosen, the job keeps what the file has; a value here would impose one
        // end on each line and hide whether the form was kept.
        context.lineEnding.reset();
        // The callback appends to the caller's vector for each report, so a form reported twice
        // would show as two entries. The pointer must stay valid until runJob() returns.
        if (forms)
            context.onForm = [forms](std::size_t, const FileForm& form) {
                forms->push_back(form.describe());
            };
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        // These are EXPECT and not ASSERT because an ASSERT macro returns without a value, which
        // does not compile in a function that returns a string. After a failure the path is still
        // returned and the caller's own checks run as well.
        EXPECT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_TRUE(result.invalidText.empty());
        return path;
    }

    // The lines of a rewritten file, checking its form on the way: the byte order mark once at the start
    // and the kept line end after every line. In a file of both line ends, where each line keeps its own,
    // a line is what comes before either, given with its end when withEnds.
    std::vector<std::string> linesOf(const std::string& bytes, bool withEnds = false) const
    {
        const Fixture& f = GetParam();
        // The mark is expected only where the fixture has one. For a fixture without, bom is
        // empty, the comparison below holds trivially and nothing is cut off the text.
        const std::string bom = f.bom ? bomOf(f.encoding) : std::string();
        EXPECT_EQ(bytes.substr(0, bom.size()), bom);
        std::string text = bytes.substr(bom.size());
        if (f.encoding == "UTF-16LE" || f.encoding == "UTF-16BE") {
            Utf16Decoder decoder(f.encoding == "UTF-16BE");
            std::string out(Utf16Decoder::maxOutput(text.size()), '\0');
            // The buffer is sized for the largest possible output. decode() returns how many bytes
            // it wrote, finish() writes from that point on, and only then is the string cut to the
            // sum; cutting earlier would leave finish() no room.
            std::size_t n = decoder.decode(text.data(), text.size(), out.data());
            n += decoder.finish(out.data() + n);
            out.resize(n);
            text = out;
        } else if (f.encoding != "UTF-8") {
            text = TextCodec(f.encoding).toUtf8(text);
        }
        std::vector<std::string> lines;
        // Both line ends occur here, so the text is cut at LF and a CR before it is counted as
        // part of the end. For example "a\r\nb\nc" gives "a", "b" and "c", or "a\r\n", "b\n" and
        // "c" with withEnds.
        if (mixedEnds(f)) {
            for (std::size_t at = 0; at < text.size();) {
                std::size_t next = text.find('\n', at);
                // Only a fixture whose last line has no end may finish without LF. The rest of the
                // text is then the last line, and at becomes size + 1 below, which ends the loop.
                if (next == std::string::npos && f.ends.back().empty())
                    next = text.size();
                EXPECT_NE(next, std::string::npos) << "a line without a line end";
                // The break is needed after the failed expectation: npos + 1 wraps to 0, and the
                // loop would start again at the first line without end.
                if (next == std::string::npos)
                    break;
                std::string line = text.substr(at, next - at);
                std::string end = next < text.size() ? "\n" : "";
                // A CR belongs to the end only when an LF follows it. A last line without LF keeps
                // its CR as text, because end is empty there.
                if (!end.empty() && !line.empty() && line.back() == '\r') {
                    line.pop_back();
                    end = "\r\n";
                }
                lines.push_back(withEnds ? line + end : line);
                at = next + 1;
            }
            return lines;
        }
        // Files of one line end are cut at that exact end, so a line that came back with a
        // different one is not silently accepted as a line of its own.
        const std::string end = keptEnd(f);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t next = text.find(end, at);
            // A file whose last line had no line end keeps it so after its new last line.
            if (next == std::string::npos && f.ends.back().empty())
                next = text.size();
            EXPECT_NE(next, std::string::npos) << "a line without the kept line end";
            if (next == std::string::npos)
                break;
            lines.push_back(text.substr(at, next - at));
            // With CR LF as the end, this finds a lone LF left inside a line. With LF as the end
            // the cut has already been made there, and a stray CR stays in the returned line,
            // where the caller's comparison shows it.
            EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "another line end inside a line";
            at = next + end.size();
        }
        return lines;
    }

    TempDir dir_;
};

TEST_P(Forms, AreReportedOncePerFile)
{
    // The range lies far behind the fixture's last line, so the job reads the whole file and
    // removes nothing. What remains to be checked is the form it reports on the way.
    DeletePanel panel;
    panel.firstLine = "1000000";
    panel.lastLine = "1000001";
    std::vector<std::string> forms;
    run(panel, &forms);
    EXPECT_EQ(forms, std::vector<std::string>{GetParam().described});
}

// The file is written and its id taken before the job, which run() leaves no room for. Equal bytes
// alone would also be found in a new file moved over the old one; the id tells these two apart.
TEST_P(Forms, ARewriteThatRemovesNothingLeavesTheFileAsItIs)
{
    const Fixture& f = GetParam();
    const std::string path = dir_.write(std::string(f.name) + ".txt", originalBytes(f));
    std::error_code ec;
    const platform::FileId before = platform::status(path, ec).id;
    DeletePanel panel;
    panel.firstLine = "1000000";
    panel.lastLine = "1000001";
    JobContext context = test::makeContext(dir_, {path});
    context.encoding = "auto";
    context.lineEnding.reset();
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), originalBytes(f));
    EXPECT_TRUE(platform::status(path, ec).id == before) << "the file was replaced";
}

TEST_P(Forms, KeptLinesKeepTheirOwnLineEndsAndChangedOnesTakeTheFirst)
{
    const Fixture& f = GetParam();
    // Lines that already have the head stay as they are; the others gain it and the file's first line end.
    HeadTailPanel panel;
    // Line numbers are switched off because they would change each line, and then no line would be
    // left to show that an unchanged one keeps its own end.
    panel.lineNumbers = false;
    panel.headText = "中文";
    std::string text;
    for (std::size_t i = 0; i < f.lines.size(); ++i) {
        // rfind with position 0 can match only at the start of the line, so this asks whether the
        // line begins with the head, not whether it holds it somewhere.
        const bool has = f.lines[i].rfind("中文", 0) == 0;
        // The expected end depends on the line: one that has the head keeps f.ends[i], even if
        // that differs from the first, while one that gains the head is written anew with
        // keptEnd(f).
        text += (has ? "" : "中文") + f.lines[i] + (has ? f.ends[i] : keptEnd(f));
    }
    EXPECT_EQ(readFile(run(panel)), (f.bom ? bomOf(f.encoding) : std::string()) + encode(text, f.encoding));
}

TEST_P(Forms, DeleteLinesInEachMode)
{
    const Fixture& f = GetParam();
    {
        DeletePanel panel;
        panel.firstLine = panel.lastLine = std::to_string(f.lines.size() - 5); // "中文 行"
        std::vector<std::string> expected = f.lines;
        const std::size_t removed = f.lines.size() - 6;
        // The expectation joins the remaining lines with their own ends, since a deletion does not
        // change the lines it leaves.
        std::string text;
        for (std::size_t i = 0; i < f.lines.size(); ++i) {
            if (i != removed)
                text += f.lines[i] + f.ends[i];
        }
        EXPECT_EQ(readFile(run(panel)),
                  (f.bom ? bomOf(f.encoding) : std::string()) + encode(text, f.encoding));
    }
    {
        DeletePanel panel;
        panel.mode = DeletePanel::Mode::Key;
        panel.key = "中文";
        // The predicate says which lines go; keptBytes() gives the bytes of the others. The same
        // convention holds for the two modes below.
        EXPECT_EQ(readFile(run(panel)),
                  keptBytes(f, [](const std::string& l) { return l.find("中文") != std::string::npos; }));
    }
    {
        DeletePanel panel;
        panel.mode = DeletePanel::Mode::Empty;
        EXPECT_EQ(readFile(run(panel)), keptBytes(f, [](const std::string& l) { return l.empty(); }));
    }
    {
        DeletePanel panel;
        panel.mode = DeletePanel::Mode::CharSet;
        panel.tabInSet = panel.spaceInSet = true;
        // find_first_not_of() also returns npos for an empty line, so the predicate counts empty
        // lines among those made up only of the set's characters, and they are expected to go too.
        EXPECT_EQ(readFile(run(panel)), keptBytes(f, [](const std::string& l) {
                      return l.find_first_not_of(" \t") == std::string::npos;
                  }));
    }
}

TEST_P(Forms, LineHeadAndTailWriteTheirTextsInTheFilesEncoding)
{
    const Fixture& f = GetParam();
    HeadTailPanel panel;
    panel.titleRow = true;
    panel.tailText = "尾";
    // With a title row the first line gets the column heading in place of a number, and numbering
    // starts at 1 on the line after it. That is why the index i serves as the number without
    // adding one.
    std::vector<std::string> expected = {"行号\t" + f.lines[0] + "尾"};
    for (std::size_t i = 1; i < f.lines.size(); ++i)
        expected.push_back(std::to_string(i) + "\t" + f.lines[i] + "尾");
    // Each line has been changed, so each is expected with the file's first line end, whichever
    // end it had before.
    EXPECT_EQ(readFile(run(panel)), bytesOf(f, expected, keptEnd(f)));

    HeadTailPanel head;
    head.lineNumbers = false;
    head.headText = "《注》";
    expected.clear();
    for (const auto& line : f.lines)
        expected.push_back("《注》" + line);
    EXPECT_EQ(readFile(run(head)), bytesOf(f, expected, keptEnd(f)));
}

TEST_P(Forms, SortAndRemoveDuplicatesKeepTheFormAndTheLines)
{
    const Fixture& f = GetParam();
    std::vector<std::string> sorted = f.lines;
    std::sort(sorted.begin(), sorted.end());
    for (const bool descending : {false, true}) {
        SortPanel panel;
        panel.descending = descending;
        std::vector<std::string> lines = linesOf(readFile(run(panel)));
        // Both sides are sorted by bytes before they are compared, so this checks that no line was
        // lost, added or altered, not the order the panel chose. linesOf() has by then checked the
        // mark and the line ends.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, sorted) << (descending ? "descending" : "ascending");
    }
    const std::vector<std::string> lines = linesOf(readFile(run(DistinctPanel{})));
    // Equal sets show that each distinct line is still there and nothing new came in; the equal
    // count that follows shows that none of them is there twice.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              std::set<std::string>(f.lines.begin(), f.lines.end()));
    EXPECT_EQ(lines.size(), std::set<std::string>(f.lines.begin(), f.lines.end()).size());
    // Lines of both line ends keep their own under "与原文件一致".
    if (mixedEnds(f)) {
        // Here each line is compared together with its end. A sort that moved the texts but left
        // the ends in place would pass the check above and fail this one.
        std::vector<std::string> own;
        for (std::size_t i = 0; i < f.lines.size(); ++i)
            own.push_back(f.lines[i] + f.ends[i]);
        std::sort(own.begin(), own.end());
        std::vector<std::string> lines = linesOf(readFile(run(SortPanel{})), true);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, own);
    }
}

TEST_P(Forms, SplitPiecesTakeTheFormOfTheirSource)
{
    const Fixture& f = GetParam();
    SplitPanel panel;
    panel.linesPerPiece = "3";
    panel.titleLines = "1";
    panel.firstLineNaming = false;
    panel.outputDir = dir_.path() / "pieces/";
    run(panel);
    const std::vector<std::string> pieces = test::listFolder(panel.outputDir);
    // This rounds (lines - 1) / 3 up, the title line not being counted. For 7 lines it is (6 + 2)
    // / 3 = 2 pieces, for 8 lines (7 + 2) / 3 = 3.
    const std::size_t count = (f.lines.size() - 1 + 2) / 3;
    ASSERT_EQ(pieces.size(), count);
    for (std::size_t b = 0; b < count; ++b) {
        // Each piece starts with the title line. Piece b then takes the indexes from 1 + 3b up to,
        // but not including, 4 + 3b: 1 to 3 for the first and 4 to 6 for the second. The minimum
        // stops a short last piece at the end of the file.
        std::vector<std::string> expected = {f.lines[0]};
        for (std::size_t i = 1 + 3 * b; i < std::min(f.lines.size(), 4 + 3 * b); ++i)
            expected.push_back(f.lines[i]);
        EXPECT_EQ(readFile(panel.outputDir / (std::string(f.name) + "-" + std::to_string(b + 1) + ".txt")),
                  bytesOf(f, expected, keptEnd(f)))
            << "piece " << b + 1;
    }
}

TEST_P(Forms, MergeWritesTheFormOfTheFirstFileAndConvertsTheOthers)
{
    const Fixture& f = GetParam();
    const std::string first = dir_.write("first.txt", originalBytes(f));
    // The second and third files differ from each other in encoding, mark and line end, so at
    // least one of them has to be converted whatever the fixture's form is.
    const std::string second = dir_.write("second.txt", "\xEF\xBB\xBF第二个文件\r\nsecond\r\n");
    const std::string third = dir_.write("third.txt", "\xBA\xBA\xD7\xD6 GBK\n"); // 汉字 in GBK
    JobContext context = test::makeContext(dir_, {first, second, third});
    context.encoding = "auto";
    context.lineEnding.reset();
    MergePanel panel;
    panel.outputFile = dir_.file("merged.txt");
    panel.blankLines = "1";
    RecordingUi ui;
    const JobResult result = runJob(panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    std::vector<std::string> expected = f.lines;
    // One blank line follows each file, the last included. The second file's mark must not turn up
    // in front of its first line, and a first file without a final line end gains one, as
    // bytesOf() ends each line alike.
    expected.insert(expected.end(), {"", "第二个文件", "second", "", "汉字 GBK", ""});
    EXPECT_EQ(readFile(panel.outputFile), bytesOf(f, expected, keptEnd(f)));
}

TEST_P(Forms, FindShowsLinesWithoutTheByteOrderMark)
{
    const Fixture& f = GetParam();
    const std::string path = dir_.write("f.txt", originalBytes(f));
    JobContext context = test::makeContext(dir_, {path});
    context.encoding = "auto";
    FindPanel panel;
    panel.key = "标题";
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    const std::size_t number = f.lines.size() - kLines.size() + 1;
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(),
                        "append:SearchResult=文件：" + path + " 第" + std::to_string(number) +
                            "行找到：标题 title\r\n"),
              ui.calls.end())
        << testing::PrintToString(ui.calls);
}

// The bytes of lines in an encoding (as encode() takes it) with a byte order mark or none, each line ended
// by its own end.
std::string formBytes(const std::string& encoding, bool bom, const std::vector<std::string>& lines,
                      const std::vector<std::string>& ends)
{
    // The ends are read by the index of the line, so the two vectors must be of the same length.
    // An empty end is allowed and leaves that line open.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + ends[i];
    return (bom ? bomOf(encoding) : std::string()) + encode(text, encoding);
}

std::string replacedAll(std::string line, const std::string& key, const std::string& with)
{
    // The position moves on by the length of the replacement, so text just put in is not searched
    // again. Replacing "中文" (6 bytes) by "汉文字" (9 bytes) at 0 continues at 9. The key must not be
    // empty: it would match at each position and the loop would not end.
    for (std::size_t at = 0; (at = line.find(key, at)) != std::string::npos; at += with.size())
        line.replace(at, key.size(), with);
    return line;
}

TEST_P(Forms, ReplaceKeepsTheFormAndEveryOtherLineByteForByte)
{
    const Fixture& f = GetParam();
    for (const bool regex : {false, true}) {
        SCOPED_TRACE(regex ? "pattern" : "plain key");
        ReplacePanel panel;
        // The pattern catches "文" as group 1, and "汉$1字" puts it back as "汉文字". Both rounds
        // therefore give the same text, and one expectation serves for the plain key and the
        // pattern.
        panel.key = regex ? "中(文)" : "中文";
        panel.replacement = regex ? "汉$1字" : "汉文字";
        panel.regex = regex;
        std::vector<std::string> lines;
        for (const auto& line : f.lines)
            lines.push_back(replacedAll(line, "中文", "汉文字"));
        EXPECT_EQ(readFile(run(panel)), formBytes(f.encoding, f.bom, lines, f.ends));
    }
    // A key no line holds: the file is not written at all.
    ReplacePanel absent;
    absent.key = "不在任何一行";
    absent.replacement = "x";
    const std::string path = dir_.write(std::string(f.name) + ".txt", originalBytes(f));
    const auto before = std::filesystem::last_write_time(path);
    const auto inode = std::filesystem::hard_link_count(path);
    JobContext context = test::makeContext(dir_, {path});
    context.encoding = "auto";
    context.lineEnding.reset();
    RecordingUi ui;
    ASSERT_EQ(runJob(absent, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), originalBytes(f));
    // Equal content would also result from writing the same bytes again. The write time is
    // compared to show that no write took place.
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_EQ(std::filesystem::hard_link_count(path), inode);
}

struct TargetForm
{
    ConvertPanel::Target target;
    std::string encoding;
    bool bom;
};

// UTF-8 is listed twice, with and without a mark, so an encoding alone does not determine a
// target. Both UTF-16 targets write a mark and GB18030 writes none.
const std::vector<TargetForm> kTargets = {
    {ConvertPanel::Target::Utf8, "UTF-8", false},      {ConvertPanel::Target::Utf8Bom, "UTF-8", true},
    {ConvertPanel::Target::Gb18030, "GB18030", false}, {ConvertPanel::Target::Utf16Le, "UTF-16LE", true},
    {ConvertPanel::Target::Utf16Be, "UTF-16BE", true},
};

// The target that writes a fixture's own form.
ConvertPanel::Target ownTarget(const Fixture& f)
{
    for (const auto& t : kTargets) {
        // Encoding and mark must both match. A fixture in a form that no entry has, such as UTF-16
        // without a mark, ends in the exception below and fails its test instead of being
        // converted into something else.
        if (t.encoding == f.encoding && t.bom == f.bom)
            return t.target;
    }
    throw std::logic_error("no target writes this form");
}

TEST_P(Forms, ConvertIntoEveryFormAndBack)
{
    const Fixture& f = GetParam();
    using Ending = ConvertPanel::Ending;
    for (const auto& t : kTargets) {
        for (const Ending ending : {Ending::Keep, Ending::CrLf, Ending::Lf}) {
            SCOPED_TRACE(t.encoding + (t.bom ? " BOM " : " ") + std::to_string(static_cast<int>(ending)));
            ConvertPanel there;
            there.target = t.target;
            there.lineEnding = ending;
            const std::string path = run(there);
            std::vector<std::string> ends = f.ends;
            // A chosen end applies to each line, so a last line that had none is expected to gain
            // one. With Keep the fixture's ends stay, the empty one included.
            if (ending != Ending::Keep)
                ends.assign(f.lines.size(), ending == Ending::CrLf ? "\r\n" : "\n");
            EXPECT_EQ(readFile(path), formBytes(t.encoding, t.bom, f.lines, ends));
            // And back into the fixture's own form, each line keeping the end it has.
            ConvertPanel back;
            back.target = ownTarget(f);
            // This second job has to work on the converted file. run() cannot be used for it,
            // since it would first put the original back.
            JobContext context = test::makeContext(dir_, {path});
            // The way back relies on detection: the job is not told the target's encoding and must
            // recognise what the first conversion wrote.
            context.encoding = "auto";
            context.lineEnding.reset();
            RecordingUi ui;
            ASSERT_EQ(runJob(back, context, ui).outcome, JobOutcome::Completed);
            EXPECT_EQ(readFile(path), formBytes(f.encoding, f.bom, f.lines, ends));
        }
    }
}

TEST_P(Forms, ConvertLeavesAFileInTheTargetFormAlone)
{
    const Fixture& f = GetParam();
    for (const auto target : {ownTarget(f), ConvertPanel::Target::Keep}) {
        const std::string path = dir_.write(std::string(f.name) + ".txt", originalBytes(f));
        // The write time is set to a moment 350400 hours after the file clock's epoch, far from
        // the present, so a write during the job would show however coarse the file system's times
        // are. It is read back because the file system may round what it stores.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type() +
                                                   std::chrono::hours(24 * 365 * 40));
        const auto before = std::filesystem::last_write_time(path);
        JobContext context = test::makeContext(dir_, {path});
        context.encoding = "auto";
        context.lineEnding.reset();
        ConvertPanel panel;
        panel.target = target;
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(path), originalBytes(f));
        EXPECT_EQ(std::filesystem::last_write_time(path), before);
        // The report must say so as well: a file left alone is marked unchanged, which the bytes
        // and the time alone would not show.
        EXPECT_TRUE(result.report->files.at(0).unchanged);
    }
}

// The fixture's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores, as GoogleTest requires. The same name is used for the files in dir_.
INSTANTIATE_TEST_SUITE_P(FileForms, Forms, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });

} // namespace

namespace {

JobContext defaultContext(const TempDir& dir, std::vector<std::string> files)
{
    JobContext context = test::makeContext(dir, std::move(files));
    context.encoding = "auto";
    context.lineEnding.reset();
    return context;
}

// Gives a job that removes no line of the small and large files used here, so that any difference
// in the output comes from reading and writing, for example from a line end chosen in the context.
DeletePanel removingNothing()
{
    DeletePanel panel;
    panel.firstLine = "1000000";
    panel.lastLine = "1000001";
    return panel;
}

TEST(FileForms, Utf16ChosenExplicitlyWorksWithoutAByteOrderMark)
{
    TempDir dir;
    // The length is given because the text holds NUL bytes, at the first of which a plain literal
    // would end. The 12 bytes are six units, 中 being stored as 2D 4E, low byte first.
    const std::string le = std::string("a\0\r\0\n\0\x2D\x4E\r\0\n\0", 12); // a, 中, CR LF
    const std::string path = dir.write("le.txt", le);
    // The name is accepted in either case, and the reported form uses capitals for both.
    for (const char* encoding : {"UTF-16LE", "utf-16le"}) {
        JobContext context = defaultContext(dir, {path});
        context.encoding = encoding;
        std::vector<std::string> forms;
        context.onForm = [&forms](std::size_t, const FileForm& form) { forms.push_back(form.describe()); };
        RecordingUi ui;
        ASSERT_EQ(runJob(removingNothing(), context, ui).outcome, JobOutcome::Completed);
        EXPECT_EQ(readFile(path), le);
        EXPECT_EQ(forms, std::vector<std::string>{"UTF-16LE, CR LF"});
    }
    // Without a mark "auto" finds the same: every other byte of its ASCII text is NUL.
    JobContext context = defaultContext(dir, {path});
    std::vector<std::string> forms;
    context.onForm = [&forms](std::size_t, const FileForm& form) { forms.push_back(form.describe()); };
    RecordingUi ui;
    const JobResult result = runJob(removingNothing(), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), le);
    EXPECT_EQ(forms, std::vector<std::string>{"UTF-16LE, CR LF"});
    // A file in which nearly half the bytes are NUL must still count as text once it is recognised
    // as UTF-16.
    EXPECT_TRUE(result.notText.empty());
}

TEST(FileForms, UnpairedSurrogatesAndAnOddLastByteAreKeptAndReported)
{
    TempDir dir;
    // BOM, "b", a lone high surrogate, CR LF, "a", a lone low surrogate, CR LF, then one byte too many.
    const std::string bytes = std::string("\xFF\xFE"
                                          "b\0\x00\xD8\r\0\n\0"
                                          "a\0\x01\xDC\r\0\n\0",
                                          18) +
                              "\x7F";
    const std::string path = dir.write("u.txt", bytes);
    {
        JobContext context = defaultContext(dir, {path});
        RecordingUi ui;
        const JobResult result = runJob(removingNothing(), context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(path), bytes);
        ASSERT_EQ(result.invalidText.size(), 1u);
        EXPECT_EQ(result.invalidText[0].path, path);
        EXPECT_EQ(result.invalidText[0].encoding, "UTF-16LE");
        // The notice names the path with the encoding it was read in, so the encoding reported
        // above must be the detected one and not "auto".
        EXPECT_EQ(invalidTextNotice(result.invalidText),
                  "注意：以下文件中有不属于所用编码的字节，查找和匹配可能因此不全：" + path + "（UTF-16LE）");
    }
    {
        // Sorted, the lines change places; the byte order mark stays first and the odd byte last.
        JobContext context = defaultContext(dir, {path});
        RecordingUi ui;
        ASSERT_EQ(runJob(SortPanel{}, context, ui).outcome, JobOutcome::Completed);
        // The first job left the file as it was, so this one starts from the same bytes. The "a"
        // line moves in front of the "b" line, each taking its lone surrogate and its CR LF along.
        EXPECT_EQ(readFile(path), std::string("\xFF\xFE"
                                              "a\0\x01\xDC\r\0\n\0"
                                              "b\0\x00\xD8\r\0\n\0",
                                              18) +
                                      "\x7F");
    }
}

TEST(FileForms, BytesForeignToTheEncodingAreNamedOnceAfterTheJob)
{
    TempDir dir;
    const std::string gbk = dir.write("gbk.txt", "\xD6\xD0\xFF\r\n"); // a byte no GB18030 character has
    const std::string utf8 = dir.write("utf8.txt", "\xE4\xB8\xAD\n"); // fine
    const std::string told = dir.write("told.txt", "\xD6\xD0\n");     // GBK read as UTF-8 below
    {
        // The same path is given twice on purpose: the notice must name it once, and must not name
        // the valid UTF-8 file between the two.
        JobContext context = defaultContext(dir, {gbk, utf8, gbk});
        FindPanel panel;
        panel.key = "x";
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed);
        EXPECT_EQ(invalidTextNotice(result.invalidText),
                  "注意：以下文件中有不属于所用编码的字节，查找和匹配可能因此不全：" + gbk + "（GB18030）");
    }
    {
        JobContext context = defaultContext(dir, {told, utf8});
        // Read as UTF-8, D6 opens a character of two bytes, but D0 is not a continuation byte, so
        // the file is reported. The same bytes are a valid character when read as GBK.
        context.encoding = "UTF-8";
        FindPanel panel;
        panel.key = "中";
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed);
        ASSERT_EQ(result.invalidText.size(), 1u);
        EXPECT_EQ(result.invalidText[0].path, told);
        EXPECT_EQ(result.invalidText[0].encoding, "UTF-8");
    }
    EXPECT_EQ(invalidTextNotice({}), "");
}

TEST(FileForms, AChosenLineEndAppliesToEveryLineOfEveryForm)
{
    TempDir dir;
    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow; "\xFE" directly before "a" would be read as one escape too large for a char.
    const std::string utf16 = dir.write("w.txt", std::string("\xFF\xFE"
                                                             "a\0\r\0\n\0b\0",
                                                             10));
    const std::string utf8 = dir.write("u.txt", "\xEF\xBB\xBF"
                                                "a\r\nb\n");
    JobContext context = defaultContext(dir, {utf16, utf8});
    context.lineEnding = LineEnding::Lf;
    RecordingUi ui;
    ASSERT_EQ(runJob(removingNothing(), context, ui).outcome, JobOutcome::Completed);
    // The CR LF shrinks to LF and the last line, which had no end, gains one. That is two bytes
    // less and two more, so the length is 10 again.
    EXPECT_EQ(readFile(utf16), std::string("\xFF\xFE"
                                           "a\0\n\0b\0\n\0",
                                           10));
    EXPECT_EQ(readFile(utf8), "\xEF\xBB\xBF"
                              "a\nb\n");
}

TEST(FileForms, AFileWithNoLineEndKeepsItSoUnlessALineEndIsChosen)
{
    TempDir dir;
    const std::string path = dir.write("one.txt", "only line");
    {
        JobContext context = defaultContext(dir, {path});
        RecordingUi ui;
        ASSERT_EQ(runJob(removingNothing(), context, ui).outcome, JobOutcome::Completed);
        EXPECT_EQ(readFile(path), "only line");
    }
    JobContext context = defaultContext(dir, {path});
    context.lineEnding = LineEnding::CrLf;
    RecordingUi ui;
    ASSERT_EQ(runJob(removingNothing(), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "only line\r\n");
}

TEST(FileForms, AByteOrderMarkNeverAppearsInANameOrAKeyAndIsNeverAdded)
{
    TempDir dir;
    const std::string path = dir.write("bom.txt", "\xEF\xBB\xBF"
                                                  "名字 one\nkeep\n");
    const std::string plain = dir.write("plain.txt", "名字 two\n");
    JobContext context = defaultContext(dir, {path, plain});
    SplitPanel split;
    // Five lines are more than either file has, so each file gives one piece. The name is taken
    // from the first 2 characters of its first line, which makes "名字" for both.
    split.linesPerPiece = "5";
    split.nameLength = "2";
    split.outputDir = dir.path() / "out/";
    RecordingUi ui;
    ASSERT_EQ(runJob(split, context, ui).outcome, JobOutcome::Completed);
    // Both first lines give the same name, without the mark; the first piece keeps its file's mark.
    EXPECT_EQ(test::listFolder(split.outputDir), (std::vector<std::string>{"名字-2.txt", "名字.txt"}));
    EXPECT_EQ(readFile(split.outputDir / platform::pathOf("名字.txt")), "\xEF\xBB\xBF"
                                                                        "名字 one\nkeep\n");
    EXPECT_EQ(readFile(split.outputDir / platform::pathOf("名字-2.txt")), "名字 two\n");

    // A key at the start of the first line is found there; the file keeps its mark, the other gains none.
    DeletePanel remove;
    remove.mode = DeletePanel::Mode::Key;
    remove.key = "名字";
    RecordingUi ui2;
    ASSERT_EQ(runJob(remove, context, ui2).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF"
                              "keep\n");
    EXPECT_EQ(readFile(plain), "");

    // The head goes after the mark.
    HeadTailPanel head;
    // This job works on what the deletion left: "keep" behind its mark in the first file, and no
    // line at all in the second.
    head.lineNumbers = false;
    head.headText = "> ";
    RecordingUi ui3;
    ASSERT_EQ(runJob(head, context, ui3).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF"
                              "> keep\n");
}

TEST(FileForms, MergeStopsBeforeTheOutputChangesWhenALineCannotBeConverted)
{
    TempDir dir;
    const std::string utf16 = dir.write("first.txt", std::string("\xFF\xFE"
                                                                 "a\0\r\0\n\0",
                                                                 8));
    const std::string badGbk = dir.write("bad.txt", "ok\r\n\xD6\xD0\xFF\r\n");
    const std::string surrogate = dir.write("lone.txt", std::string("\xFF\xFE\x00\xD8\n\0", 6));
    const std::string utf8 = dir.write("utf8.txt", "x\n");
    const std::string odd = dir.write("odd.txt", std::string("\xFF\xFE"
                                                             "a\0\n\0\x01",
                                                             7));
    // One run of the merge: the files in order, the first of which sets the output's form, the
    // path the error must name, and a part of the message that gives the line and the reason.
    struct Case
    {
        std::vector<std::string> files;
        std::string failing;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{utf16, badGbk}, badGbk, "第 2 行中有在 GB18030 中无效的字节，无法写入 UTF-16LE 的输出文件"},
        {{utf8, surrogate}, surrogate, "第 1 行中有在 UTF-16LE 中无效的字节，无法写入 UTF-8 的输出文件"},
        {{utf16, odd}, odd, "第 2 行（文件末尾）多出一个字节，不是完整的 UTF-16 字符"},
    };
    for (const Case& c : cases) {
        // The output is written anew for each case, so its unchanged content afterwards shows that
        // this very merge failed before touching it.
        const std::string out = dir.write("out.txt", "earlier\n");
        JobContext context = defaultContext(dir, c.files);
        MergePanel panel;
        panel.outputFile = out;
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        EXPECT_EQ(result.outcome, JobOutcome::Failed) << c.failing;
        EXPECT_NE(result.error.find("“" + c.failing + "”"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_EQ(readFile(out), "earlier\n");
    }
    // Told one encoding for all, nothing is converted and the bytes go through as they are.
    JobContext context = defaultContext(dir, {utf8, badGbk});
    // The invalid byte comes through as it was because no conversion takes place. The line ends
    // still follow the first file, so the CR LF pairs of the second become LF.
    context.encoding = "UTF-8";
    MergePanel panel;
    panel.outputFile = dir.file("asis.txt");
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(panel.outputFile), "x\nok\n\xD6\xD0\xFF\n");
}

TEST(FileForms, ALargeUtf16FileReadsAcrossBufferRefills)
{
    TempDir dir;
    std::string text;
    // The numbers grow from 1 to 6 digits, so lines take 30 to 40 bytes and start at changing
    // offsets. The emoji needs two units, a pair that may fall on either side of a refill. In all
    // the file has 4577782 bytes, the mark included.
    for (int i = 0; i < 120000; ++i)
        text += "第 " + std::to_string(i) + " 行 line 😀\r\n";
    std::string bytes = "\xFE\xFF";
    Utf16Encoder encoder(true);
    std::string units(Utf16Encoder::maxOutput(text.size()), '\0');
    units.resize(encoder.encode(text.data(), text.size(), units.data()));
    bytes += units;
    const std::string path = dir.write("big.txt", bytes);
    JobContext context = defaultContext(dir, {path});
    std::uint64_t lastDone = 0;
    bool monotone = true;
    context.onProgress = [&](std::size_t, std::size_t, std::uint64_t done, std::uint64_t total) {
        // Progress may stand still but not go back or pass the total. The result is gathered in a
        // flag and checked once after the job, not on each call.
        monotone = monotone && done >= lastDone && done <= total;
        lastDone = done;
    };
    RecordingUi ui;
    ASSERT_EQ(runJob(removingNothing(), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_TRUE(monotone);
    // Progress counts bytes of the file as stored, mark included, not of the decoded text. The
    // check must come before the next job, which reports into the same variables.
    EXPECT_EQ(lastDone, bytes.size());

    // Most lines go, the kept ones come back as stored from all over the file.
    DeletePanel remove;
    remove.mode = DeletePanel::Mode::Key;
    // The digit 7 occurs in 47829 of the 120000 numbers, scattered in single lines and in long
    // runs, so the 72171 kept lines have to be collected from many separate places.
    remove.key = "7";
    RecordingUi ui2;
    ASSERT_EQ(runJob(remove, context, ui2).outcome, JobOutcome::Completed);
    std::string kept;
    for (int i = 0; i < 120000; ++i) {
        const std::string line = "第 " + std::to_string(i) + " 行 line 😀\r\n";
        if (line.find('7') == std::string::npos)
            kept += line;
    }
    Utf16Encoder again(true);
    std::string keptUnits(Utf16Encoder::maxOutput(kept.size()), '\0');
    keptUnits.resize(again.encode(kept.data(), kept.size(), keptUnits.data()));
    EXPECT_EQ(readFile(path), "\xFE\xFF" + keptUnits);
}

} // namespace

namespace {

TEST(FileForms, SortOrdersAndCaseFoldingReadEachFileInItsOwnEncoding)
{
    // The same names in UTF-8, GBK and UTF-16BE, sorted by pinyin and deduplicated ignoring case in one job:
    // each file comes out in the same order of the same characters, in its own encoding.
    TempDir dir;
    // The input is in the order of the characters' code points (5F20, 674E, 738B, 963F). A sort by
    // code point would leave it as it is, so only a sort by pinyin gives the expected result.
    const std::string text = "张三\n李四\n王五\n阿明\n";
    const std::string utf8 = dir.write("u.txt", text);
    const std::string gbk = dir.write("g.txt", TextCodec("GB18030").fromUtf8(text));
    Utf16Encoder encoder(true);
    std::string units(Utf16Encoder::maxOutput(text.size()), '\0');
    units.resize(encoder.encode(text.data(), text.size(), units.data()));
    const std::string utf16 = dir.write("w.txt", "\xFE\xFF" + units);
    JobContext context = test::makeContext(dir, {utf8, gbk, utf16});
    context.encoding = "auto";
    context.lineEnding.reset();
    SortPanel panel;
    panel.order = SortOrder::Pinyin;
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    const std::string sorted = "阿明\n李四\n王五\n张三\n";
    EXPECT_EQ(readFile(utf8), sorted);
    EXPECT_EQ(readFile(gbk), TextCodec("GB18030").fromUtf8(sorted));
    std::string sortedUnits(Utf16Encoder::maxOutput(sorted.size()), '\0');
    Utf16Encoder again(true);
    sortedUnits.resize(again.encode(sorted.data(), sorted.size(), sortedUnits.data()));
    EXPECT_EQ(readFile(utf16), "\xFE\xFF" + sortedUnits);

    // In GB18030 Ä and ä are stored as four bytes each, so folding only ASCII letters would not
    // make the first two lines equal; they must be read as characters. The first of the equal
    // lines stays, in its place.
    const std::string cases = dir.write("c.txt", TextCodec("GB18030").fromUtf8("Ä中\nä中\nb\n"));
    JobContext caseContext = test::makeContext(dir, {cases});
    caseContext.encoding = "auto";
    caseContext.lineEnding.reset();
    DistinctPanel distinct;
    distinct.ignoreCase = true;
    distinct.keepOrder = true;
    RecordingUi ui2;
    ASSERT_EQ(runJob(distinct, caseContext, ui2).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(cases), TextCodec("GB18030").fromUtf8("Ä中\nb\n"));
}

} // namespace

namespace {

// The parameter is the byte order: true writes the files as big endian, false as little endian.
class StoredLines : public ::testing::TestWithParam<bool>
{
};

TEST_P(StoredLines, KeptLinesOfUtf16GoBackAsStoredWithTheKeptLineEnd)
{
    // Units whose bytes hold 0A or 0D without being LF or CR, a line end that changes from CR LF to LF, and
    // a last line that ends in a CR without LF: in a new file kept lines come back with every line end the
    // file's first.
    const bool bigEndian = GetParam();
    // An end may be found only at a whole unit. In little endian, 0A0A and 0A00 are stored as 0A
    // 0A 00 0A, whose middle two bytes look like an LF; in big endian, 0A00 and 0D0A hold 00 0D
    // across their border, which looks like a CR.
    const std::u16string units = {u'a', 0x0A0A, 0x0A00, 0x0D0A, u'\r', u'\n',
                                  u'b', 0x000D, u'x',   u'\n',  u'c',  u'\r'};
    // The second line's LF becomes CR LF. The last line keeps its CR as text and gets CR LF after
    // it, which gives two CRs in a row.
    const std::u16string expected = {u'a', 0x0A0A, 0x0A00, 0x0D0A, u'\r', u'\n', u'b', 0x000D,
                                     u'x', u'\r',  u'\n',  u'c',   u'\r', u'\r', u'\n'};
    const auto bytesOf = [bigEndian](const std::u16string& s) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t u : s) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    TempDir dir;
    for (const bool split : {false, true}) {
        const std::string path = dir.write("f.txt", bytesOf(units));
        JobContext context = test::makeContext(dir, {path});
        context.encoding = "auto";
        context.lineEnding.reset();
        RecordingUi ui;
        if (split) {
            SplitPanel panel;
            panel.linesPerPiece = "10";
            panel.firstLineNaming = false;
            panel.outputDir = dir.path() / "out/";
            ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
            EXPECT_EQ(readFile(panel.outputDir / "f-1.txt"), bytesOf(expected));
        } else {
            // A rewrite of the file keeps each line's own end: LF, then none after the last line.
            DeletePanel panel;
            panel.firstLine = "1";
            panel.lastLine = "1";
            ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
            // The first line is gone, and what is left ends as it did before: LF after the second
            // line and nothing after the final CR.
            EXPECT_EQ(readFile(path), bytesOf({u'b', 0x000D, u'x', u'\n', u'c', u'\r'}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileForms, StoredLines, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

} // namespace

namespace {

TEST(FileForms, FilesOfEveryFormWorkedOnAtOnceComeOutAsOneAtATime)
{
    // Each worker meets several encodings: its codecs and keys must be its own and the right ones.
    TempDir dir;
    std::vector<Fixture> forms;
    for (const Fixture& f : fixtures()) {
        if (f.lines.size() < 100) // the long ASCII start is slow and adds nothing here
            forms.push_back(f);
    }
    std::vector<std::string> paths;
    // These pointers refer to elements of forms, so forms must not grow from here on. They link
    // each path to its fixture by index for the checks below.
    std::vector<const Fixture*> of;
    for (int round = 0; round < 3; ++round) {
        for (const Fixture& f : forms) {
            paths.push_back(dir.write(std::to_string(paths.size()) + ".txt", originalBytes(f)));
            of.push_back(&f);
        }
    }
    JobContext context = test::makeContext(dir, paths);
    context.encoding = "auto";
    context.lineEnding.reset();
    // Four workers share the files. The three jobs follow one another on the same files: the
    // search first, as it changes nothing, then the deletion, then the tails on what the deletion
    // left.
    context.jobs = 4;

    FindPanel find;
    find.key = "中文";
    RecordingUi findUi;
    ASSERT_EQ(runJob(find, context, findUi).outcome, JobOutcome::Completed);
    std::string expected;
    // The expected text follows the order in which the paths were given, although the files may be
    // finished in another order.
    for (const std::string& path : paths)
        expected += "文件：" + path + " 第2行找到：中文 行\r\n文件：" + path + " 第5行找到：中文 行\r\n";
    std::string found;
    // The appended pieces are joined before the comparison, so it does not matter how the output
    // was divided among calls; its order does.
    for (const std::string& call : findUi.calls) {
        if (call.rfind("append:SearchResult=", 0) == 0)
            found += call.substr(std::string("append:SearchResult=").size());
    }
    EXPECT_EQ(found, expected);

    DeletePanel remove;
    remove.mode = DeletePanel::Mode::Key;
    remove.key = "中文";
    RecordingUi ui;
    ASSERT_EQ(runJob(remove, context, ui).outcome, JobOutcome::Completed);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(
            readFile(paths[i]),
            keptBytes(*of[i], [](const std::string& line) { return line.find("中文") != std::string::npos; }))
            << of[i]->name;
    }

    HeadTailPanel tail;
    tail.lineNumbers = false;
    tail.tailText = "尾";
    RecordingUi tailUi;
    ASSERT_EQ(runJob(tail, context, tailUi).outcome, JobOutcome::Completed);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The deletion has removed the lines with the key, so they are left out here too. Each
        // remaining line gains the tail and with it the file's first line end.
        std::vector<std::string> lines;
        for (const auto& line : of[i]->lines) {
            if (line.find("中文") == std::string::npos)
                lines.push_back(line + "尾");
        }
        EXPECT_EQ(readFile(paths[i]), bytesOf(*of[i], lines, keptEnd(*of[i]))) << of[i]->name;
    }
}

} // namespace
