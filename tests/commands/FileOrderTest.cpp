// Sort lines' orders that do not sort: the file's own order backwards, read from its end, and the shuffle.
#include "TestSupport.h"
#include "commands/JobRunner.h"
#include "commands/LineShuffle.h"
#include "commands/StreamReverse.h"
#include "commands/Undo.h"
#include "platform/Paths.h"
#include "textio/FileIdentity.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::makeContext;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// One line split from its end. text followed by end, over all the lines in order, gives back the
// bytes that were split, so the tests can compare text and line end separately.
struct SplitLine
{
    std::string text;
    std::string end; // "", "\n" or "\r\n"
};

// The lines as LineReader reads them: LF and CR LF end a line, a lone CR belongs to it.
std::vector<SplitLine> splitLines(std::string_view bytes)
{
    std::vector<SplitLine> lines;
    std::size_t at = 0;
    // Bytes that end in LF leave at equal to the size, so no empty line is added after the last
    // one, and empty input gives no lines.
    while (at < bytes.size()) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string_view::npos) {
            lines.push_back({std::string(bytes.substr(at)), ""});
            break;
        }
        // Only the CR directly before the LF belongs to the line end: "abc\r\r\n" gives the text
        // "abc\r" and the end "\r\n". The test lf > at keeps an LF at the start of a line from
        // looking at the byte before that line.
        const bool cr = lf > at && bytes[lf - 1] == '\r';
        lines.push_back({std::string(bytes.substr(at, lf - at - (cr ? 1 : 0))), cr ? "\r\n" : "\n"});
        at = lf + 1;
    }
    return lines;
}

// What reversing a file stored as bytes gives. chosen: the line end every line takes; without one each line
// keeps its own, the old last line without one gets the file's first line end (CR LF when it has none), and
// the new last line then goes without, unless it is empty.
std::string reversedReference(std::string_view file, std::string_view bom, std::optional<std::string> chosen)
{
    // bom has to be the bytes the file really begins with. Only its length is used here to skip
    // it, and its own bytes are written in front of the result.
    const std::vector<SplitLine> lines = splitLines(file.substr(bom.size()));
    std::string firstEnd = "\r\n";
    for (const SplitLine& line : lines) {
        if (!line.end.empty()) {
            firstEnd = line.end;
            break;
        }
    }
    // An empty file counts as ended, which also keeps back() from being called on an empty vector.
    const bool lastEnded = lines.empty() || !lines.back().end.empty();
    std::string out(bom);
    // The test comes before the decrement takes effect in the body, so the unsigned index runs
    // from size - 1 down to 0 and the loop ends without using a wrapped value.
    for (std::size_t i = lines.size(); i-- > 0;) {
        // For "a\nb\r\nc" without a chosen end, c takes the first end "\n", b keeps "\r\n" and a
        // loses its own, which gives "c\nb\r\na".
        std::string end = chosen ? *chosen : lines[i].end.empty() ? firstEnd : lines[i].end;
        if (!chosen && i == 0 && !lastEnded && !lines[0].text.empty())
            end.clear();
        out += lines[i].text + end;
    }
    return out;
}

// Gives each test its own directory and recording UI, as GoogleTest builds a new fixture object
// for each test. ReverseFile and Shuffle build on it to add parameters.
class FileOrder : public ::testing::Test
{
protected:
    // Without an ending each line keeps its own. The context is returned by value, so a test can
    // still set binary, cancel, onProgress or preview before it runs the job.
    JobContext context(std::vector<std::string> files, std::optional<LineEnding> ending,
                       std::string encoding = "auto")
    {
        JobContext c = makeContext(dir, std::move(files));
        c.encoding = std::move(encoding);
        c.lineEnding = ending;
        return c;
    }
    JobResult reverse(JobContext& c)
    {
        SortPanel panel;
        panel.reverseFile = true;
        return runJob(panel, c, ui);
    }

    TempDir dir;
    RecordingUi ui;
};

// ---- the backward reader ----

TEST(BackwardLines, GivesTheLinesLastFirstAtEveryBlockSize)
{
    // The generator is seeded with a constant and used through % instead of a distribution. The
    // standard fixes the numbers mt19937 gives but not those of distributions, so a failing input
    // comes back on every run and platform.
    std::mt19937 rng(11);
    // LF stands twice, so about a third of the characters end a line. Empty lines, CR LF and lone
    // CR then all turn up often in short texts.
    const char alphabet[] = {'a', 'b', '\n', '\r', 'x', '\n'};
    std::vector<std::string> inputs = {"", "\n", "\r\n", "a", "\r", "a\r\n\r\nb", "\n\n\n", "abc\r\r\n"};
    for (int n = 0; n < 40; ++n) {
        std::string text;
        for (std::size_t k = rng() % 60; k > 0; --k)
            text += alphabet[rng() % sizeof alphabet];
        inputs.push_back(text);
    }
    // The 70 byte line is longer than every block below 4096 and the 33 byte line longer than
    // those up to 16, so both are met whole as well as in parts.
    inputs.push_back(std::string(70, 'L') + "\r\nshort\n" + std::string(33, 'M'));
    TempDir dir;
    for (const std::string& input : inputs) {
        const std::string path = dir.write("b.txt", "##" + input);
        // A block of two bytes can separate a CR from its LF, and 4096 holds each of these inputs
        // at once.
        for (const std::size_t block : {2, 3, 5, 16, 64, 4096}) {
            SCOPED_TRACE("block " + std::to_string(block) + ", input \"" + input + "\"");
            platform::FileStatus status;
            // Opening also fills in status, whose file size the reader needs to know where to
            // begin. That size counts the two leading bytes too.
            const FileDescriptor fd = openRegularFile(platform::pathOf(path), "读取文件", status);
            // The first two bytes stand for a byte order mark, which is no line's.
            BackwardLines lines(fd, platform::pathOf(path), 2, status.id.size, block);
            std::string checked;
            // Set before the first call of previous, so that no block goes by unseen. at is an
            // offset in the file, two more than the offset in input. Comparing at that place
            // proves the position of the bytes, while checked gathers them for the count below.
            lines.onBytes([&](std::uint64_t at, std::string_view bytes, bool, bool) {
                EXPECT_EQ(std::string_view(input).substr(static_cast<std::size_t>(at - 2), bytes.size()),
                          bytes);
                checked.append(bytes);
            });
            std::vector<SplitLine> got;
            BackwardLines::Line line;
            while (lines.previous(line)) {
                std::string text;
                // A line longer than the block need not be in memory in one piece. The pieces are
                // appended as they come, so they have to arrive in the text's own order although
                // the file is read backwards.
                lines.pieces(line, [&text](std::string_view piece) { text.append(piece); });
                EXPECT_EQ(text.size(), line.size);
                // This holds for a line that is not whole whatever its text is. For a whole line
                // it demands that text has all of the line's bytes.
                EXPECT_EQ(line.whole, line.text.size() == line.size && line.whole);
                got.push_back({text, std::string(LineWriter::terminatorBytes(line.end))});
            }
            std::vector<SplitLine> expected = splitLines(input);
            std::reverse(expected.begin(), expected.end());
            // The loop below indexes both vectors, so a different count has to end the test here.
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].text, expected[i].text) << "line " << i;
                EXPECT_EQ(got[i].end, expected[i].end) << "line " << i;
            }
            // Every byte goes to the check once: the lines' bytes in some order, the long lines' ends aside.
            std::string sortedChecked = checked, sortedInput;
            for (const SplitLine& l : splitLines(input))
                sortedInput += l.text;
            // Blocks arrive from the end of the file, so both sides are sorted before they are
            // compared. A byte handed over twice or left out still shows, as it changes the
            // length. CR and LF are dropped on both sides, lone CRs included.
            const auto noEnds = [](std::string s) {
                s.erase(std::remove_if(s.begin(), s.end(), [](char ch) { return ch == '\n' || ch == '\r'; }),
                        s.end());
                std::sort(s.begin(), s.end());
                return s;
            };
            EXPECT_EQ(noEnds(sortedChecked), noEnds(sortedInput));
        }
    }
}

// ---- the job ----

struct ReverseCase
{
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::string input; // the file's bytes
    std::optional<LineEnding> ending;
    std::string encoding = "auto";
    // These bytes are part of input as well. They are named again here so that the reference can
    // leave them in front and the line count can skip them.
    std::string bom = "";
};

// GoogleTest finds this by the type of its argument. Without it, a failure would show the raw
// bytes of the struct instead of the case's name.
void PrintTo(const ReverseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReverseFile : public FileOrder, public ::testing::WithParamInterface<ReverseCase>
{
};

// Runs the job on a real file and compares every byte with reversedReference, which splits and
// joins the lines without the job's own reader or writer.
TEST_P(ReverseFile, WritesTheLinesLastFirstInTheFilesForm)
{
    const ReverseCase& c = GetParam();
    const std::string path = dir.write("r.txt", c.input);
    JobContext job = context({path}, c.ending, c.encoding);
    const JobResult result = reverse(job);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    std::optional<std::string> chosen;
    // Left empty when the case has no ending, which tells the reference to keep each line's own
    // end.
    if (c.ending)
        chosen = *c.ending == LineEnding::CrLf ? "\r\n" : "\n";
    const std::string expected = reversedReference(c.input, c.bom, chosen);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_TRUE(result.invalidText.empty());
    ASSERT_TRUE(result.report);
    ASSERT_EQ(result.report->files.size(), 1u);
    const std::uint64_t lines = splitLines(std::string_view(c.input).substr(c.bom.size())).size();
    EXPECT_EQ(result.report->files[0].linesRead, lines);
    EXPECT_EQ(result.report->files[0].linesWritten, lines);
    EXPECT_EQ(result.report->files[0].linesRemoved, 0u);
    // Some cases come out as they went in: the empty file, a single line without an end, and
    // "a\nb\na\n". Those have to carry the note exactly once and the others not at all.
    const bool same = expected == c.input;
    EXPECT_EQ(std::count(result.report->files[0].notes.begin(), result.report->files[0].notes.end(),
                         std::string(kUnchangedNote)),
              same ? 1 : 0);
}

// Three MiB of one letter and then a character of three bytes in UTF-8, so the only part of the
// line that is not ASCII lies at its far end.
const std::string kLong = std::string(3u << 20, 'L') + "中";

// In LoneCarriageReturns the old last line is a single CR. It gets the file's first end, LF, so
// the result begins with "\r\n" and is "\r\n\rc\na\rb". In NoFinalLineEndConvertedToCrLf every
// line takes the chosen end, the new last one included.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReverseFile,
    ::testing::Values(
        ReverseCase{"MixedLineEnds", "a\r\nb\nc\r\nd\n", std::nullopt},
        ReverseCase{"NoFinalLineEnd", "a\nb\nc", std::nullopt},
        ReverseCase{"NoFinalLineEndCrLfFile", "a\r\nb\r\nc", std::nullopt},
        ReverseCase{"NoFinalLineEndConvertedToCrLf", "a\nb\nc", LineEnding::CrLf},
        ReverseCase{"EmptyLines", "\n\nx\n\n", std::nullopt},
        ReverseCase{"EmptyNewLastLine", "\nb", std::nullopt}, ReverseCase{"EmptyFile", "", std::nullopt},
        ReverseCase{"OneLine", "only", std::nullopt}, ReverseCase{"OneEndedLine", "only\r\n", LineEnding::Lf},
        ReverseCase{"CrLfToLf", "x\r\ny\r\n\r\nz\r\n", LineEnding::Lf},
        ReverseCase{"LfToCrLf", "x\ny\n", LineEnding::CrLf},
        ReverseCase{"LoneCarriageReturns", "a\rb\n\rc\n\r", std::nullopt},
        ReverseCase{"LongerThanABlock", "first\n" + kLong + "\r\nlast", std::nullopt},
        ReverseCase{"LongLineFirstAndLast", kLong + "\nmiddle\n" + kLong, LineEnding::Lf},
        ReverseCase{"Gb18030", TextCodec("GB18030").fromUtf8("中文一\n第二行\r\n三\n"), std::nullopt},
        ReverseCase{"Gb18030Named", TextCodec("GB18030").fromUtf8("甲\n乙\n丙"), std::nullopt, "GB18030"},
        ReverseCase{"ByteOrderMark",
                    "\xEF\xBB\xBF"
                    "a\nb\n",
                    std::nullopt, "auto", "\xEF\xBB\xBF"},
        ReverseCase{"ByteOrderMarkNoFinalEnd",
                    "\xEF\xBB\xBF"
                    "一\r\n二",
                    std::nullopt, "auto", "\xEF\xBB\xBF"},
        ReverseCase{"Palindrome", "a\nb\na\n", std::nullopt}),
    [](const ::testing::TestParamInfo<ReverseCase>& info) { return info.param.name; });

// Writes each code unit low byte first, so 中, U+4E2D, becomes 2D 4E. No byte order mark is added;
// the callers put FF FE in front.
std::string utf16le(std::u16string_view text)
{
    std::string out;
    for (const char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

TEST_F(FileOrder, ReverseOfUtf16GoesThroughTheTableInItsForm)
{
    // The second pair has no final line end: c takes CR LF from the file's first line, and a, now
    // last, goes without.
    for (const auto& [text, reversed] :
         {std::pair<std::u16string, std::u16string>{u"a\r\n中\r\nc\r\n", u"c\r\n中\r\na\r\n"},
          {u"a\r\nb\r\nc", u"c\r\nb\r\na"}}) {
        const std::string path = dir.write("u.txt", "\xFF\xFE" + utf16le(text));
        JobContext job = context({path}, std::nullopt);
        const JobResult result = reverse(job);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(path), "\xFF\xFE" + utf16le(reversed));
    }
}

TEST_F(FileOrder, ReverseNotesTextInvalidInTheEncoding)
{
    // Taken as UTF-8 as told; the stray byte stays where its line goes.
    const std::string bad = "good\nbad \xFF\xFE byte\nend\n";
    // Valid UTF-8, so the job must list only the first file, under its place in the context's
    // list. FF and FE occur in no valid UTF-8 text, which makes the middle line of the other file
    // invalid.
    const std::string fine = "甲\n乙\n";
    const std::string a = dir.write("a.txt", bad), b = dir.write("b.txt", fine);
    JobContext job = context({a, b}, std::nullopt, "UTF-8");
    const JobResult result = reverse(job);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(a), "end\nbad \xFF\xFE byte\ngood\n");
    EXPECT_EQ(readFile(b), "乙\n甲\n");
    ASSERT_EQ(result.invalidText.size(), 1u);
    EXPECT_EQ(result.invalidText[0].index, 0u);
}

TEST_F(FileOrder, ReverseLeavesABinaryFileAloneUnlessTold)
{
    // The length is needed because the text holds a zero byte. Without it the string would stop
    // after the "a".
    const std::string content = std::string("a\0b\nc\n", 6);
    for (const bool binary : {false, true}) {
        const std::string path = dir.write("bin.dat", content);
        JobContext job = context({path}, std::nullopt);
        job.binary = binary;
        const JobResult result = reverse(job);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        // Without the binary flag the job still completes, but the file keeps its bytes and is
        // listed in notText. With the flag the zero byte moves along with its line.
        EXPECT_EQ(readFile(path), binary ? std::string("c\na\0b\n", 6) : content);
        EXPECT_EQ(result.notText.size(), binary ? 0u : 1u);
    }
}

TEST_F(FileOrder, ReverseStopsWhenCancelledAndLeavesTheFileWhole)
{
    std::string content;
    // About 2.3 MB, so that work is still left when progress is first reported and the cancel can
    // take effect before the job is through.
    for (int i = 0; i < 200000; ++i)
        content += "line " + std::to_string(i) + "\n";
    const std::string path = dir.write("c.txt", content);
    std::atomic<bool> cancel{false};
    JobContext job = context({path}, std::nullopt);
    job.cancel = &cancel;
    // Cancels only after some bytes are done, so the job is stopped in the middle of its work and
    // not before it starts.
    job.onProgress = [&cancel](std::size_t, std::size_t, std::uint64_t done, std::uint64_t) {
        if (done > 0)
            cancel = true;
    };
    const JobResult result = reverse(job);
    EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

TEST_F(FileOrder, ReverseIsUndoneAndPreviewedLineByLine)
{
    const std::string content = "one\r\ntwo\nthree";
    const std::string path = dir.write("p.txt", content);
    {
        // The collector lives only in this block, and so does the context that points to it. The
        // real run below uses a fresh context without a preview.
        JobContext job = context({path}, std::nullopt);
        PreviewCollector collector;
        job.preview = &collector;
        const JobResult result = reverse(job);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(path), content);
        const std::vector<FilePreview> files = collector.take();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].outcome, FilePreview::Outcome::Changed);
        // The preview's lines come without their ends. The first and last lines count as changed,
        // because they trade places.
        EXPECT_EQ(files[0].firstAfter, (std::vector<std::string>{"three", "two", "one"}));
        EXPECT_EQ(files[0].changed, 2u) << "the middle line keeps its place and its line end";
    }
    JobContext job = context({path}, std::nullopt);
    ASSERT_EQ(reverse(job).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(path), "three\r\ntwo\none");
    // The undo is given no file names, so what it restores has to come from the job just run.
    JobContext undo = context({}, std::nullopt);
    const JobResult undone = undoLastJob(undo);
    ASSERT_EQ(undone.outcome, JobOutcome::Completed) << undone.error;
    EXPECT_EQ(readFile(path), content);
}

// ---- the shuffle ----

TEST(ShuffleDraws, AreTheSameForASeedAndStayBelowTheirBound)
{
    ShuffleDraws a(42), b(42), c(43);
    std::vector<std::uint64_t> fromA, fromB, fromC;
    // The draws are taken in turn, so a and b would differ if the objects shared any state.
    for (int i = 0; i < 100; ++i) {
        fromA.push_back(a.next());
        fromB.push_back(b.next());
        fromC.push_back(c.next());
    }
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, fromC);
    // Below a power of two the draw is the top bits of the generator's number.
    for (const unsigned bits : {1u, 7u, 32u, 63u}) {
        // d and e start from the same seed and stay in step only if below takes exactly one number
        // from the generator for such a bound. With 7 bits the bound is 128 and a shift by 57
        // leaves 0 to 127. bits must not be 0, as a shift by 64 is undefined.
        ShuffleDraws d(9), e(9);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(d.below(std::uint64_t{1} << bits), e.next() >> (64 - bits)) << bits;
    }
    ShuffleDraws f(1);
    // The bounds run from 1, where only 0 is allowed, past one just above half the 64-bit range,
    // up to the largest value of the type.
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{1000003},
                                  (std::uint64_t{1} << 63) + 5, ~std::uint64_t{0}}) {
        for (int i = 0; i < 200; ++i)
            EXPECT_LT(f.below(n), n);
    }
    std::map<std::uint64_t, int> counts;
    for (int i = 0; i < 30000; ++i)
        ++counts[f.below(3)];
    // The spread by chance is about 82, so 500 is generous, and the fixed seed gives the same
    // counts on every run. A value that never came has no entry here, but the other two would then
    // share 30000 draws and one of them would exceed 10500.
    for (const auto& [value, count] : counts)
        EXPECT_NEAR(count, 10000, 500) << value;
}

struct ShuffleCase
{
    const char* name;
    std::string input;
    std::optional<LineEnding> ending;
    std::string bom = "";
    // Copied into the test hook for the time of the case. An empty value leaves the shuffle with
    // its default parts.
    ShuffleParts parts = {};
};

void PrintTo(const ShuffleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Shuffle : public FileOrder, public ::testing::WithParamInterface<ShuffleCase>
{
protected:
    // The hook is shared by the whole process, so TearDown puts the defaults back. Otherwise one
    // case's small parts would carry over into later tests.
    void SetUp() override { testhooks::shuffleParts = GetParam().parts; }
    void TearDown() override { testhooks::shuffleParts = {}; }

    // Writes the input anew on each call, so two calls with one seed start from the same bytes. It
    // uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value.
    std::string shuffled(const std::string& seed)
    {
        const std::string path = dir.write("s.txt", GetParam().input);
        JobContext job = context({path}, GetParam().ending);
        SortPanel panel;
        panel.shuffle = true;
        panel.seed = seed;
        const JobResult result = runJob(panel, job, ui);
        EXPECT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
        return readFile(path);
    }
};

// Forgets the order but keeps the count of repeats, so a line lost, doubled or given another
// line's end makes two sets differ.
std::multiset<std::pair<std::string, std::string>> linesWithEnds(const std::vector<SplitLine>& lines)
{
    std::multiset<std::pair<std::string, std::string>> set;
    for (const SplitLine& line : lines)
        set.insert({line.text, line.end});
    return set;
}

TEST_P(Shuffle, GivesEachLineOnceWithItsOwnBytesTheSameForTheSameSeed)
{
    const ShuffleCase& c = GetParam();
    const std::string seven = shuffled("7");
    EXPECT_EQ(shuffled("7"), seven) << "the same seed, the same order";
    ASSERT_EQ(seven.substr(0, c.bom.size()), c.bom);
    std::vector<SplitLine> in = splitLines(std::string_view(c.input).substr(c.bom.size()));
    std::vector<SplitLine> out = splitLines(std::string_view(seven).substr(c.bom.size()));
    ASSERT_EQ(out.size(), in.size());
    // The code below calls back() on both vectors, which needs at least one line.
    if (in.empty())
        return;
    std::string firstEnd = "\r\n";
    for (const SplitLine& line : in) {
        if (!line.end.empty()) {
            firstEnd = line.end;
            break;
        }
    }
    const bool lastEnded = !in.back().end.empty();
    // Gives each input line the end it should have in the output, wherever it lands. In
    // "one\ntwo\nthree\nfour" the line four gets "\n", in case it no longer comes last.
    for (SplitLine& line : in) {
        if (c.ending)
            line.end = *c.ending == LineEnding::CrLf ? "\r\n" : "\n";
        else if (line.end.empty())
            line.end = firstEnd;
    }
    // The new last line goes without a line end where the old one did, unless it is empty.
    if (!c.ending && !lastEnded && !out.back().text.empty()) {
        EXPECT_EQ(out.back().end, "");
        // The last output line gets back the end it gave up, so the sets can be compared whole.
        // The first input line with the same text is taken, so a case without a final line end
        // needs equal lines to have equal ends.
        const auto mate = std::find_if(in.begin(), in.end(),
                                       [&](const SplitLine& line) { return line.text == out.back().text; });
        ASSERT_NE(mate, in.end());
        out.back().end = mate->end;
    }
    EXPECT_EQ(linesWithEnds(out), linesWithEnds(in));
}

// The number makes every line different, so a lost or repeated one cannot be hidden by another of
// the same text.
std::string numberedLines(int count, const char* end)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "行 " + std::to_string(i) + end;
    return text;
}

// EmptyLinesAndRepeats has equal lines, which the comparison must count and not merge. ManyParts
// adds a last line without an end, so the rule for the new last line is also met with the parts
// set by the case.
INSTANTIATE_TEST_SUITE_P(
    Forms, Shuffle,
    ::testing::Values(
        ShuffleCase{"MixedLineEnds", "a\r\nb\nc\r\nd\ne\r\n", std::nullopt},
        ShuffleCase{"NoFinalLineEnd", "one\ntwo\nthree\nfour", std::nullopt},
        ShuffleCase{"NoFinalLineEndConverted", "one\r\ntwo\r\nthree", LineEnding::Lf},
        ShuffleCase{"EmptyLinesAndRepeats", "\n\nx\nx\n\n y\n", std::nullopt},
        ShuffleCase{"EmptyFile", "", std::nullopt}, ShuffleCase{"OneLine", "only", std::nullopt},
        ShuffleCase{"LoneCarriageReturns", "a\r\rb\n\r\n\rc\rd", std::nullopt},
        ShuffleCase{"ByteOrderMark",
                    "\xEF\xBB\xBF"
                    "甲\n乙\n丙\n丁\n",
                    std::nullopt, "\xEF\xBB\xBF"},
        ShuffleCase{"Gb18030", TextCodec("GB18030").fromUtf8("中文一\n第二行\n三\n四\n"), LineEnding::CrLf},
        ShuffleCase{"LongLines", std::string(300000, 'L') + "\nshort\n" + std::string(200000, 'M') + "\n",
                    std::nullopt},
        ShuffleCase{"ManyParts", numberedLines(3000, "\n") + "last", std::nullopt, "",
                    ShuffleParts{256, 1000, 0}},
        ShuffleCase{"ManyPartsCrLf", numberedLines(3000, "\r\n"), LineEnding::Lf, "",
                    ShuffleParts{100, 1000, 0}},
        ShuffleCase{"TooLargeForTheParts", numberedLines(2000, "\n"), std::nullopt, "",
                    ShuffleParts{64, 4, 0}}),
    [](const ::testing::TestParamInfo<ShuffleCase>& info) { return info.param.name; });

TEST_F(FileOrder, AShuffledUtf16FileKeepsItsFormAndItsLines)
{
    std::u16string text;
    // The letters start again after 26 lines, so A to X come twice and only Y and Z once. The sets
    // of lines therefore have to count repeats.
    for (int i = 0; i < 50; ++i)
        text += u"行" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r\n";
    const auto linesOf = [](std::string_view bytes) {
        std::multiset<std::string> lines;
        std::string line;
        // Goes by whole code units, so a 0A byte that is half of another character is not taken
        // for a line end. Each line keeps its end, and the comparison covers that too.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            line.append(bytes.substr(i, 2));
            if (bytes.substr(i, 2) == std::string_view("\n\0", 2)) {
                lines.insert(line);
                line.clear();
            }
        }
        // What follows the last LF, an empty string when the text ends in one. Both sides add it,
        // so it does not disturb the comparison.
        lines.insert(line);
        return lines;
    };
    const std::string input = "\xFF\xFE" + utf16le(text);
    std::string first;
    for (int round = 0; round < 2; ++round) {
        const std::string path = dir.write("u16.txt", input);
        JobContext job = context({path}, std::nullopt);
        SortPanel panel;
        panel.shuffle = true;
        panel.seed = "11";
        ASSERT_EQ(runJob(panel, job, ui).outcome, JobOutcome::Completed);
        const std::string out = readFile(path);
        ASSERT_EQ(out.substr(0, 2), "\xFF\xFE");
        EXPECT_EQ(linesOf(std::string_view(out).substr(2)), linesOf(std::string_view(input).substr(2)));
        // Fifty lines returning to their old places by chance is practically impossible, so equal
        // bytes would mean that nothing was shuffled.
        EXPECT_NE(out, input);
        if (round == 0)
            first = out;
        else
            EXPECT_EQ(out, first);
    }
}

// Three lines have six orders: over many seeds each comes about as often, in one part and in many.
TEST_F(FileOrder, EveryOrderOfAShuffleIsAsLikely)
{
    for (const ShuffleParts parts : {ShuffleParts{}, ShuffleParts{1, 100, 0}}) {
        testhooks::shuffleParts = parts;
        std::map<std::string, int> orders;
        // 300 seeds over six orders make 50 of each, with a spread by chance of about 6.5. The
        // seeds are fixed, so the counts do not vary from run to run.
        for (int seed = 0; seed < 300; ++seed) {
            // The job writes its result back to the file, so it has to be written again or each
            // shuffle would start from the order the last one left.
            const std::string path = dir.write("three.txt", "a\nb\nc\n");
            JobContext job = context({path}, std::nullopt);
            SortPanel panel;
            panel.shuffle = true;
            panel.seed = std::to_string(seed);
            ASSERT_EQ(runJob(panel, job, ui).outcome, JobOutcome::Completed);
            ++orders[readFile(path)];
        }
        // An order that never came has no entry in the map, so the loop below would not notice it.
        EXPECT_EQ(orders.size(), 6u) << parts.partBytes;
        for (const auto& [order, count] : orders)
            EXPECT_NEAR(count, 50, 25) << order;
    }
    // FileOrder has no TearDown that does this, unlike Shuffle, so the test itself puts the shared
    // hook back for those that run after it.
    testhooks::shuffleParts = {};
}

} // namespace
