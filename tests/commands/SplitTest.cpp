/*
 * Runs the split job on small and large files in temporary folders and compares the pieces it
 * writes, the untouched source, the recorded user interface calls and the reported figures with
 * expected ones. Small builders fill a SplitPanel with strings, as a user would type them, and
 * runJob takes that panel with a context and a RecordingUi. Fixed tables cover the cut positions,
 * the piece names and the refused entries. For large files the tests work out the cuts themselves,
 * line by line, and demand the same bytes from the job. Tests that run the job create their own
 * TempDir, so they share no files and can run in any order.
 */
#include "commands/Split.h"
#include "FormFixtures.h"
#include "TestSupport.h"
#include "job/Preview.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;
using lindquay::test::forms::encode;

namespace {

// Both ends are included and every line ends with CR LF, the last one too. With from greater than
// to the loop never runs and the result is empty.
std::string numberedLines(int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i)
        out += "line " + std::to_string(i) + "\r\n";
    return out;
}

// The numbers stay strings because the job itself parses and checks them. Tests that name pieces
// after their first line start from this panel and then switch firstLineNaming on and set
// nameLength.
SplitPanel numbered(const std::string& lines, const std::string& outDir, const std::string& head = "0")
{
    SplitPanel panel;
    panel.linesPerPiece = lines;
    panel.titleLines = head;
    panel.outputDir = outDir;
    panel.firstLineNaming = false;
    return panel;
}

TEST(Split, WorkedExampleGivesThreePiecesEachWithTheTitleLine)
{
    TempDir dir;
    const std::string source = dir.write("sales.2023.txt", numberedLines(1, 25));
    auto context = test::makeContext(dir, {source});
    RecordingUi ui;
    EXPECT_EQ(runJob(numbered("10", dir.file("out"), "1"), context, ui).outcome, JobOutcome::Completed);

    // Only the last dot separates the extension, so the number goes after "sales.2023" and ".txt"
    // follows it.
    EXPECT_EQ(test::listFolder(dir.path() / "out"),
              (std::vector<std::string>{"sales.2023-1.txt", "sales.2023-2.txt", "sales.2023-3.txt"}));
    const std::string title = "line 1\r\n";
    EXPECT_EQ(readFile(dir.file("out/sales.2023-1.txt")), title + numberedLines(2, 11));
    EXPECT_EQ(readFile(dir.file("out/sales.2023-2.txt")), title + numberedLines(12, 21));
    EXPECT_EQ(readFile(dir.file("out/sales.2023-3.txt")), title + numberedLines(22, 25));
    EXPECT_EQ(readFile(source), numberedLines(1, 25)) << "the source is only read";
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{}) << "the job leaves no scratch file";
    // The output folder got its separator, and the user sees it.
    EXPECT_EQ(ui.calls,
              (std::vector<std::string>{"set:OutputDir=" + dir.file("out") + "/", "busy:1", "busy:0"}));
}

struct PieceCase
{
    // Also becomes the suffix of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    int lines;        // lines in the source
    // An empty h counts as no title lines, just as "0" does.
    std::string n, h; // piece size and title lines
    std::vector<std::string> pieces;
};

// GoogleTest finds this function by argument-dependent lookup and uses it in its messages. Without
// it a failing case would be printed as a dump of the struct's bytes. The other case types below
// have one for the same reason.
void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitPieces : public ::testing::TestWithParam<PieceCase>
{
};

// Title lines are taken off before the pieces are counted: 21 lines with 1 title leave 20, exactly
// two pieces of 10, and 3 lines with 3 titles leave nothing to write, so no piece holds a title
// alone.
TEST_P(SplitPieces, WritesTheExpectedPieces)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string source = dir.write("s.txt", c.lines ? numberedLines(1, c.lines) : "");
    auto context = test::makeContext(dir, {source});
    RecordingUi ui;
    ASSERT_EQ(runJob(numbered(c.n, dir.file("out") + "/", c.h), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(test::listFolder(dir.path() / "out"), c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Split, SplitPieces,
    ::testing::Values(PieceCase{"size_beyond_content_gives_one_piece", 5, "10", "1", {"s-1.txt"}},
                      PieceCase{"exact_multiple_adds_no_empty_piece", 21, "10", "1", {"s-1.txt", "s-2.txt"}},
                      PieceCase{"only_title_lines_gives_no_piece", 3, "10", "3", {}},
                      PieceCase{"empty_source_gives_no_piece", 0, "10", "0", {}},
                      PieceCase{"no_title_lines", 3, "1", "", {"s-1.txt", "s-2.txt", "s-3.txt"}}),
    [](const auto& info) { return info.param.name; });

// The expected names fix the order of the steps. Outer spaces go first, then the forbidden
// characters, and the cut comes last: "*Q2: North/South|final?" turns into "Q2 NorthSouthfinal",
// whose first 8 characters are "Q2 North". "? Total" has no outer space to lose, so the space
// behind the removed question mark stays and the name is " Total".
TEST(Split, FirstLineNamesAreCleanedAsTheExamplesShow)
{
    TempDir dir;
    const std::string source =
        dir.write("s.txt", "  *Q2: North/South|final? \r\nbody\r\n? Total\r\nx\r\n\r\ny\r\n*?*\r\nz\r\n"
                           "\t \t\r\nw\r\n");
    auto context = test::makeContext(dir, {source});
    // Two lines per piece turn the ten source lines into five pieces, and the first line of each
    // pair is the candidate for its name.
    SplitPanel panel = numbered("2", dir.file("out") + "/");
    panel.firstLineNaming = true;
    panel.nameLength = "8";
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    // An empty first line, one of removed characters only, or one of spaces and TABs takes the numbered name
    // of its piece.
    EXPECT_EQ(test::listFolder(dir.path() / "out"),
              (std::vector<std::string>{" Total.txt", "Q2 North.txt", "s-3.txt", "s-4.txt", "s-5.txt"}));
    // Cleaning affects the name only. The piece keeps its first line with the spaces and the
    // removed characters.
    EXPECT_EQ(readFile(dir.file("out/Q2 North.txt")), "  *Q2: North/South|final? \r\nbody\r\n");
}

// The name comes from the first content line, not from the title line "h" that heads both pieces.
// Both pieces therefore ask for same.txt, and the second one gets same-2.txt instead of
// overwriting the first.
TEST(Split, SameFirstLineTwiceGivesTheLaterPieceASuffix)
{
    TempDir dir;
    const std::string source = dir.write("s.txt", "h\r\nsame\r\n1\r\nsame\r\n2\r\n");
    auto context = test::makeContext(dir, {source});
    SplitPanel panel = numbered("2", dir.file("out") + "/", "1");
    panel.firstLineNaming = true;
    panel.nameLength = "10";
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    // The names are compared in byte order, where "-" comes before "."; so same-2.txt stands ahead
    // of same.txt.
    EXPECT_EQ(test::listFolder(dir.path() / "out"), (std::vector<std::string>{"same-2.txt", "same.txt"}));
    EXPECT_EQ(readFile(dir.file("out/same.txt")), "h\r\nsame\r\n1\r\n");
    EXPECT_EQ(readFile(dir.file("out/same-2.txt")), "h\r\nsame\r\n2\r\n");
}

// The first line holds five characters in ten bytes, and a name length of 4 keeps the first four.
// Counting bytes would stop after two characters. The name is written in UTF-8 while the content
// of the piece stays in GB18030.
TEST(Split, Gb18030FirstLineBecomesAUtf8NameCutByCharacters)
{
    TempDir dir;
    // 中文乗亅 in GB18030; the last two have trail bytes 5C ("\") and 7C ("|") that must not be removed.
    const std::string source = dir.write("g.txt", "\xd6\xd0\xce\xc4\x81\x5c\x81\x7c\xd6\xd0\r\nrest\r\n");
    auto context = test::makeContext(dir, {source});
    context.encoding = "gb18030";
    SplitPanel panel = numbered("5", dir.file("out") + "/");
    panel.firstLineNaming = true;
    panel.nameLength = "4";
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(test::listFolder(dir.path() / "out"), (std::vector<std::string>{"中文乗亅.txt"}));
    EXPECT_EQ(readFile(dir.file("out/中文乗亅.txt")), "\xd6\xd0\xce\xc4\x81\x5c\x81\x7c\xd6\xd0\r\nrest\r\n");
}

// The requested 200 characters take 600 bytes, but a name may have 255. The extension ".txt" needs
// 4 of them, which leaves 251: 83 characters of 3 bytes make 249, and an 84th would reach 252. The
// cut must fall between characters, or the name would end in a broken UTF-8 sequence.
TEST(Split, LongFirstLineIsCutToTheFileSystemsNameLimit)
{
    TempDir dir;
    std::string line;
    for (int i = 0; i < 200; ++i)
        line += "中"; // 600 bytes in UTF-8
    const std::string source = dir.write("s.txt", line + "\r\n");
    auto context = test::makeContext(dir, {source});
    SplitPanel panel = numbered("5", dir.file("out") + "/");
    panel.firstLineNaming = true;
    panel.nameLength = "200";
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed)
        << (ui.calls.empty() ? "" : ui.calls[0]);
    const auto names = test::listFolder(dir.path() / "out");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_LE(names[0].size(), 255u);
    EXPECT_EQ(names[0], std::string(line, 0, 249) + ".txt") << "83 whole characters and .txt";
}

// The output folder is the source's own folder, and the first line "data" asks for data.txt, the
// very file being read. That piece has to go to data-1.txt, while the second piece gets its plain
// name c.txt.
TEST(Split, APieceNeverReplacesTheFileBeingSplit)
{
    TempDir dir;
    const std::string source = dir.write("out/data.txt", "data\r\nb\r\nc\r\n");
    auto context = test::makeContext(dir, {source});
    SplitPanel panel = numbered("2", dir.file("out") + "/");
    panel.firstLineNaming = true;
    panel.nameLength = "10";
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(source), "data\r\nb\r\nc\r\n");
    EXPECT_EQ(test::listFolder(dir.path() / "out"),
              (std::vector<std::string>{"c.txt", "data-1.txt", "data.txt"}));
    EXPECT_EQ(readFile(dir.file("out/data-1.txt")), "data\r\nb\r\n");
}

// The search for the dot must stay within the last path component. In "/data/v1.2/README" the only
// dot belongs to a folder, so the title is the whole of README.
TEST(Split, FileNameWithoutADotGivesItsWholeNameAsTitle)
{
    EXPECT_EQ(fileTitle("/data/reports/sales.2023.txt"), "sales.2023");
    EXPECT_EQ(fileTitle("/data/v1.2/README"), "README");
    EXPECT_EQ(fileTitle("notes"), "notes");
}

// The temporary folder starts without "new", so three levels have to be made before the first
// piece can be written.
TEST(Split, EveryMissingLevelOfTheOutputFolderIsCreated)
{
    TempDir dir;
    auto context = test::makeContext(dir, {dir.write("s.txt", "a\r\nb\r\n")});
    RecordingUi ui;
    EXPECT_EQ(runJob(numbered("1", dir.file("new/deeper/out")), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(test::listFolder(dir.path() / "new/deeper/out"),
              (std::vector<std::string>{"s-1.txt", "s-2.txt"}));
}

TEST(Split, OutputFolderThatCannotBeMadeFailsNamingItAndItsReason)
{
    TempDir dir;
    // A level of the path is a file, so no folder can be made below it.
    auto context = test::makeContext(dir, {dir.write("s.txt", "a\r\n")});
    RecordingUi ui;
    // The source s.txt stands in the middle of the requested path, which is why the system answers
    // ENOTDIR. The message must quote the path with the separator the job has added, and the
    // source must come through unchanged.
    const JobResult result = runJob(numbered("1", dir.file("s.txt/out")), context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_NE(result.error.find("创建文件夹“" + dir.file("s.txt/out") + "/”失败："), std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find(systemErrorText(ENOTDIR)), std::string::npos) << result.error;
    EXPECT_EQ(readFile(dir.file("s.txt")), "a\r\n");
}

struct CheckCase
{
    const char* name;
    SplitPanel panel;
    // The expected calls in order, without the closing busy:0, which the test strips from the
    // recorded ones.
    std::vector<std::string> calls;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitChecks : public ::testing::TestWithParam<CheckCase>
{
};

// A refused run must record exactly the listed calls. None of the lists has a busy:1, so a check
// that ran only after the work had been announced would fail here.
TEST_P(SplitChecks, RefuseBeforeTouchingAnyFile)
{
    TempDir dir;
    const std::string source = dir.write("s.txt", "a\r\nb\r\n");
    auto context = test::makeContext(dir, {source});
    RecordingUi ui;
    SplitPanel panel = GetParam().panel;
    EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Refused);
    // Works on a copy so that the last entry can be dropped. This relies on a refused run having
    // recorded at least one call, as pop_back on an empty vector is undefined.
    std::vector<std::string> calls = ui.calls;
    calls.pop_back(); // the frame's closing busy:0
    EXPECT_EQ(calls, GetParam().calls);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data")) << "no scratch file made";
}

// Leaves the way of splitting at the panel's default, which the cases below expect to be the one
// that reads linesPerPiece.
SplitPanel panelWith(std::string lines, std::string outDir, bool firstLine, std::string chars,
                     std::string head = "0")
{
    SplitPanel p;
    p.linesPerPiece = std::move(lines);
    p.outputDir = std::move(outDir);
    p.firstLineNaming = firstLine;
    p.nameLength = std::move(chars);
    p.titleLines = std::move(head);
    return p;
}

const std::string kAskLines = "message:请输入以多少行作为一个拆分单元？";
// Asked of the system so that the case's numbers fit the machine. If the limit is 255, the case
// enters 252, and with the 4 bytes of ".txt" that makes 256, one too many.
const long kRootNameMax = ::pathconf("/", _PC_NAME_MAX);

// Several cases leave later entries bad as well, which fixes the order of the checks: only the
// first failing one is reported. A blank line count comes before a blank folder, and a blank
// folder before a blank name length. The folder's separator is added after the check for a blank
// name length but before the length is compared with the limit, so only
// name_length_beyond_the_limit_refused expects a set:OutputDir call. Entries made of spaces count
// as blank.
INSTANTIATE_TEST_SUITE_P(
    Split, SplitChecks,
    ::testing::Values(
        CheckCase{"lines_empty_first", panelWith("  ", "", true, ""), {kAskLines, "focus:LinesPerPiece"}},
        // 0 lines per piece makes no pieces: refused with the range, as any number outside it.
        CheckCase{"lines_zero",
                  panelWith("0", "/o", false, ""),
                  {"message:“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                   "focus:LinesPerPiece"}},
        CheckCase{"lines_not_a_number",
                  panelWith("12x", "/o", false, ""),
                  {"message:“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                   "focus:LinesPerPiece"}},
        CheckCase{"lines_beyond_32_bits",
                  panelWith("2147483648", "/o", false, ""),
                  {"message:“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                   "focus:LinesPerPiece"}},
        CheckCase{"out_dir_empty_opens_the_picker",
                  panelWith("10", " ", true, ""),
                  {"question:请选择分拆后新文件输出目录？", "picker:split"}},
        CheckCase{"name_chars_empty",
                  panelWith("10", "/o", true, ""),
                  {"message:请输入提取新文件首行的前多少个字符作为文件名？"}},
        // "/a/b/c/" does not exist: the limit is that of "/". K characters and ".txt" must fit it.
        CheckCase{"name_length_beyond_the_limit_refused",
                  panelWith("10", "/a/b/c", true, std::to_string(kRootNameMax - 3)),
                  {"set:OutputDir=/a/b/c/",
                   "message:分割后新文件名的长度超出系统文件名长度限制（最长 " +
                       std::to_string(kRootNameMax) + " 字节）！",
                   "message:请重新输入！", "set:NameLength=", "focus:NameLength"}},
        CheckCase{"title_lines_negative",
                  panelWith("10", "/o/", false, "", "-1"),
                  {"message:“前…行作为标题行”中应填写 0 至 2147483647 之间的整数，请重新输入！",
                   "focus:TitleLines"}}),
    [](const auto& info) { return info.param.name; });

// The first panel uses the longest name length that passes: with a limit of 255 it is 251, and
// ".txt" fills the rest. The other two use numbered names, so neither "99999" nor an empty name
// length may stop the job.
TEST(Split, NameLengthAtTheLimitPassesAndNumberedNamingNeverReadsTheBox)
{
    TempDir dir;
    const std::string source = dir.write("s.txt", "a\r\n");
    // The folder's path does not count: only the name has a limit here.
    const std::string deep = dir.file(std::string(200, 'd') + "/o1");
    // The folder must exist before pathconf is asked about it. For a missing path pathconf returns
    // -1, and the name length built from it would be negative.
    std::filesystem::create_directories(deep);
    const long limit = ::pathconf(deep.c_str(), _PC_NAME_MAX);
    for (const auto& panel :
         {panelWith("10", deep, true, std::to_string(limit - 4)),
          panelWith("10", dir.file("o2"), false, "99999"), panelWith("10", dir.file("o3"), false, "")}) {
        auto context = test::makeContext(dir, {source});
        RecordingUi ui;
        EXPECT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed) << panel.nameLength;
    }
}

// 按大小, 平均拆分 and 按匹配行: the pieces of one file, s-1.txt, s-2.txt, ... in order, each as its lines.
struct WayCase
{
    const char* name;
    SplitPanel panel; // the way and its entry; title lines as given
    // Given without line ends. The test adds CR LF to each, so a line's size in the source is its
    // bytes plus 2.
    std::vector<std::string> lines;
    // Title lines are written out at the head of each piece, since the files are compared whole.
    std::vector<std::vector<std::string>> pieces;
};

void PrintTo(const WayCase& c, std::ostream* os)
{
    *os << c.name;
}

// The value goes into the entry that belongs to the way: pieceSize for Size, pieceCount for Parts
// and key for the rest. outputDir is left for the test to fill, because the temporary folder does
// not exist yet when the case tables are built.
SplitPanel way(SplitBy by, std::string value, std::string titleLines = "0", SizeUnit unit = SizeUnit::Bytes)
{
    SplitPanel p;
    p.by = by;
    p.titleLines = std::move(titleLines);
    p.firstLineNaming = false;
    // Matters for Size alone. With KiB an entry of 1 is 1024 bytes: 341 lines of "x" with CR LF
    // take 1023, one more would make 1026, so 400 lines split into 341 and 59.
    p.sizeUnit = unit;
    (by == SplitBy::Size ? p.pieceSize : by == SplitBy::Parts ? p.pieceCount : p.key) = std::move(value);
    return p;
}

// The same entry as a plain key, but read as a regular expression.
SplitPanel byPattern(std::string pattern)
{
    SplitPanel p = way(SplitBy::Key, std::move(pattern));
    p.regex = true;
    return p;
}

std::vector<std::string> repeated(const std::string& line, int times)
{
    return std::vector<std::string>(static_cast<std::size_t>(times), line);
}

class SplitWays : public ::testing::TestWithParam<WayCase>
{
};

// By size, a line moves to the next piece when it would take the current one past the limit: two
// lines of 4 bytes fit into 8 but not into 7. By key, each matching line opens a piece and lines
// before the first match form one of their own, so "#", "#", "x" gives {"#"} and {"#", "x"}.
TEST_P(SplitWays, CutWhereTheWaySays)
{
    const WayCase& c = GetParam();
    TempDir dir;
    std::string content;
    for (const auto& line : c.lines)
        content += line + "\r\n";
    const std::string source = dir.write("s.txt", content);
    SplitPanel panel = c.panel;
    panel.outputDir = dir.file("out");
    auto context = test::makeContext(dir, {source});
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    std::vector<std::string> expectedNames, expected, got;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
        const std::string name = "s-" + std::to_string(k + 1) + ".txt";
        expectedNames.push_back(name);
        std::string piece;
        for (const auto& line : c.pieces[k])
            piece += line + "\r\n";
        expected.push_back(piece);
        got.push_back(readFile(dir.file("out/" + name)));
    }
    auto names = test::listFolder(dir.path() / "out");
    // The folder is listed in text order, not by number. From ten pieces on the two differ, as
    // s-10.txt sorts before s-2.txt.
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(readFile(source), content) << "the source is only read";
}

// Lines "aa" are 4 bytes with their CR LF.
INSTANTIATE_TEST_SUITE_P(
    Split, SplitWays,
    ::testing::Values(
        WayCase{"size_pieces_exactly_at_the_size",
                way(SplitBy::Size, "8"),
                repeated("aa", 4),
                {{"aa", "aa"}, {"aa", "aa"}}},
        WayCase{"size_one_byte_short_of_two_lines",
                way(SplitBy::Size, "7"),
                repeated("aa", 3),
                {{"aa"}, {"aa"}, {"aa"}}},
        WayCase{"size_a_longer_line_is_a_piece_of_its_own",
                way(SplitBy::Size, "8"),
                {"a", "bbbbbbbbbb", "c", "d"},
                {{"a"}, {"bbbbbbbbbb"}, {"c", "d"}}},
        WayCase{"size_a_longer_first_line",
                way(SplitBy::Size, "3"),
                {"bbbb", "a", "c"},
                {{"bbbb"}, {"a"}, {"c"}}},
        // Title lines head every piece and do not count toward its size.
        WayCase{"size_with_title_lines",
                way(SplitBy::Size, "8", "1"),
                {"Title", "aa", "aa", "aa"},
                {{"Title", "aa", "aa"}, {"Title", "aa"}}},
        // 1 K holds 341 lines of 3 bytes.
        WayCase{"size_in_kilobytes",
                way(SplitBy::Size, "1", "0", SizeUnit::KiB),
                repeated("x", 400),
                {repeated("x", 341), repeated("x", 59)}},
        WayCase{"size_in_megabytes_one_piece",
                way(SplitBy::Size, "1", "0", SizeUnit::MiB),
                repeated("x", 400),
                {repeated("x", 400)}},
        WayCase{"parts_remainder_in_the_first_pieces",
                way(SplitBy::Parts, "3"),
                {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
                {{"1", "2", "3", "4"}, {"5", "6", "7", "8"}, {"9", "10", "11"}}},
        WayCase{"parts_even",
                way(SplitBy::Parts, "3"),
                {"1", "2", "3", "4", "5", "6"},
                {{"1", "2"}, {"3", "4"}, {"5", "6"}}},
        WayCase{"parts_more_than_lines", way(SplitBy::Parts, "5"), {"1", "2"}, {{"1"}, {"2"}}},
        WayCase{"parts_one", way(SplitBy::Parts, "1"), {"1", "2"}, {{"1", "2"}}},
        WayCase{"parts_count_only_content_lines",
                way(SplitBy::Parts, "2", "1"),
                {"T", "1", "2", "3", "4", "5"},
                {{"T", "1", "2", "3"}, {"T", "4", "5"}}},
        WayCase{"key_on_the_first_line_starts_the_first_piece",
                way(SplitBy::Key, "##"),
                {"## a", "1", "## b", "2"},
                {{"## a", "1"}, {"## b", "2"}}},
        WayCase{"key_lines_before_the_first_key",
                way(SplitBy::Key, "##"),
                {"pre", "## a", "1"},
                {{"pre"}, {"## a", "1"}}},
        WayCase{"key_on_lines_in_a_row", way(SplitBy::Key, "#"), {"#", "#", "x"}, {{"#"}, {"#", "x"}}},
        WayCase{"key_found_nowhere", way(SplitBy::Key, "zz"), {"a", "b"}, {{"a", "b"}}},
        WayCase{"key_is_case_sensitive",
                way(SplitBy::Key, "Ch"),
                {"ch 1", "Ch 2", "x"},
                {{"ch 1"}, {"Ch 2", "x"}}},
        // The title lines are not looked at for the key.
        WayCase{"key_in_the_title_lines",
                way(SplitBy::Key, "##", "1"),
                {"## T", "a", "## b"},
                {{"## T", "a"}, {"## T", "## b"}}},
        WayCase{"pattern_on_the_first_line",
                byPattern("^\\d+$"),
                {"12", "x", "3", "y4"},
                {{"12", "x"}, {"3", "y4"}}},
        WayCase{"pattern_chinese_chapters",
                byPattern("^第.+章"),
                {"序", "第一章", "正文", "第二章"},
                {{"序"}, {"第一章", "正文"}, {"第二章"}}}),
    [](const auto& info) { return info.param.name; });

// The third line would bring the second piece to 16 bytes, past 14, so the last two lines part.
// The byte order mark heads each piece without counting: the first file is 16 bytes long although
// its lines fill the 14 exactly.
TEST(Split, SizeCountsTheBytesAUtf16PieceHolds)
{
    TempDir dir;
    // "ab" and "中" with CR LF in UTF-16LE: 8 and 6 bytes.
    const std::string ab("a\0b\0\r\0\n\0", 8);
    // The explicit length is needed for both strings. Built from the literal alone, they would end
    // at the first zero byte.
    const std::string zhong("\x2d\x4e\r\0\n\0", 6);
    const std::string bom = "\xff\xfe";
    const std::string source = dir.write("w.txt", bom + ab + zhong + ab + ab);
    auto context = test::makeContext(dir, {source});
    context.encoding = "auto";
    SplitPanel panel = way(SplitBy::Size, "14");
    panel.outputDir = dir.file("out");
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(test::listFolder(dir.path() / "out"),
              (std::vector<std::string>{"w-1.txt", "w-2.txt", "w-3.txt"}));
    // 14 bytes: exactly the first two lines; the others take a piece each.
    EXPECT_EQ(readFile(dir.file("out/w-1.txt")), bom + ab + zhong);
    EXPECT_EQ(readFile(dir.file("out/w-2.txt")), bom + ab);
    EXPECT_EQ(readFile(dir.file("out/w-3.txt")), bom + ab);
}

TEST(Split, WaysCheckTheirOwnEntryAndNoOther)
{
    TempDir dir;
    const std::string source = dir.write("s.txt", "a\n");
    const struct
    {
        // An unclosed pattern and a key with a line break are refused with the focus on the key.
        // The pattern "a(" has two characters, so position 3 in its message is the place just
        // after the end.
        SplitPanel panel;
        std::vector<std::string> calls;
    } cases[] = {
        // The line count of the other way stays unread.
        {way(SplitBy::Size, "2"), {}},
        {way(SplitBy::Parts, "2"), {}},
        {way(SplitBy::Key, "a"), {}},
        {byPattern("a("), {"message:正则表达式有误（第 3 个字符）：缺少右括号“)”", "focus:SplitKey"}},
        {way(SplitBy::Key, "a\nb"),
         {"message:“按匹配行拆分”中含有换行符，而一行之中不会有换行符，请重新输入！", "focus:SplitKey"}},
    };
    for (const auto& c : cases) {
        SplitPanel panel = c.panel;
        // This entry would be refused when cutting by line count. The runs that complete show that
        // the other ways do not look at it.
        panel.linesPerPiece = "none";
        panel.outputDir = dir.file("out");
        auto context = test::makeContext(dir, {source});
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        std::vector<std::string> shown;
        // Keeps only what the user is told and where the focus goes. The folder's separator and
        // the busy state are recorded too, but do not matter here.
        for (const auto& call : ui.calls) {
            if (call.starts_with("message:") || call.starts_with("focus:"))
                shown.push_back(call);
        }
        EXPECT_EQ(shown, c.calls);
        EXPECT_EQ(result.outcome, c.calls.empty() ? JobOutcome::Completed : JobOutcome::Refused);
    }
}

// Files larger than the reader's buffer, with lines of many lengths, so that pieces begin and end anywhere
// in it and lines cross its end. Each line is ended as the case says; under "与原文件一致" the pieces end
// every line with the source's first line end.
struct LargeCase
{
    const char* name;
    SplitPanel panel;
    // Decides the line end of the whole output as well, since the pieces take the end of the
    // source's first line.
    bool firstCrLf;    // how the first line ends
    int otherEndEvery; // every so many lines ends the other way (0: none)
    bool lastEnded;    // the last line has its line end
    bool loneCrs;      // a CR inside some lines
};

void PrintTo(const LargeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitLargeFiles : public ::testing::TestWithParam<LargeCase>
{
};

// Builds a source of about 2.6 million bytes, works out with a plain loop where each piece must
// start, then runs the job twice, once as a preview and once for real. Both runs must agree with
// the loop on the number and size of the pieces, and the written files must match it byte for
// byte.
TEST_P(SplitLargeFiles, PiecesHoldEveryLineInOrderCutAsTheWaySays)
{
    const LargeCase& c = GetParam();
    // A fixed seed gives the same content on each run, so a failure can be repeated. The values
    // are used directly with %, as the standard fixes the engine's sequence but not the results of
    // its distributions.
    std::mt19937 random(11);
    std::vector<std::string> lines;
    std::string content;
    for (std::size_t i = 0; content.size() < 2'600'000; ++i) {
        std::string line;
        // Now and then a line longer than some of the sizes below.
        const std::size_t length = i % 500 == 250 ? 3000 : random() % 4 == 0 ? 0 : random() % 300;
        // Whole characters are appended, so a line can pass the wanted length by up to two bytes
        // when the last one is the three-byte character.
        while (line.size() < length)
            line += random() % 5 == 0 ? "中" : std::string(1, static_cast<char>('a' + random() % 26));
        // The CR lands before at least one other byte, because half the size is always below the
        // size of a non-empty line. An empty line must be left out: its CR would stand right
        // before the LF and turn a lone CR into a CR LF line end.
        if (c.loneCrs && i % 101 == 3 && !line.empty())
            line.insert(line.size() / 2, "\r");
        const bool other = c.otherEndEvery != 0 && i % static_cast<std::size_t>(c.otherEndEvery) == 7;
        // Has to come before the push_back, which moves the line away.
        content += line;
        lines.push_back(std::move(line));
        // The line that reaches the target size is the last one, and it gets its line end only if
        // the case asks for it.
        if (content.size() < 2'600'000 || c.lastEnded)
            content += c.firstCrLf != other ? "\r\n" : "\n";
    }
    const std::string end = c.firstCrLf ? "\r\n" : "\n";

    // The pieces as the way cuts the content lines.
    const std::size_t titles = static_cast<std::size_t>(std::stoi(c.panel.titleLines));
    // Only these lines are cut into pieces; the title lines are repeated on top of each piece and
    // count toward neither its size nor its share.
    const std::vector<std::string> body(lines.begin() + static_cast<std::ptrdiff_t>(titles), lines.end());
    std::vector<std::size_t> starts; // the first body line of each piece
    if (c.panel.by == SplitBy::Lines) {
        for (std::size_t i = 0; i < body.size(); i += std::stoul(c.panel.linesPerPiece))
            starts.push_back(i);
    } else if (c.panel.by == SplitBy::Size) {
        const std::size_t size = std::stoul(c.panel.pieceSize);
        std::size_t used = 0;
        for (std::size_t i = 0; i < body.size(); ++i) {
            // Counts the end the piece will have, not the one in the source. In a file of LF
            // lines, a line that came with CR LF therefore counts one byte less.
            const std::size_t bytes = body[i].size() + end.size();
            // The first line opens a piece whatever its size. A line above the limit ends up
            // alone: at 2500, a line of 3000 bytes starts a piece, and the line after it already
            // finds the limit passed and starts the next.
            if (i == 0 || used + bytes > size) {
                starts.push_back(i);
                used = 0;
            }
            used += bytes;
        }
    } else {
        const std::size_t parts = std::stoul(c.panel.pieceCount);
        // The first pieces take one line more until the remainder is used up: 11 lines in 3 parts
        // give 4, 4 and 3. The second condition stops early when there are fewer lines than parts,
        // so no empty piece is expected.
        for (std::size_t k = 0, i = 0; k < parts && i < body.size(); ++k) {
            starts.push_back(i);
            i += body.size() / parts + (k < body.size() % parts ? 1 : 0);
        }
    }
    // Closes the list with an end mark, so that piece k always runs from starts[k] up to, but not
    // including, starts[k + 1]. The number of pieces is one less than the number of entries.
    starts.push_back(body.size());
    std::string title;
    for (std::size_t i = 0; i < titles; ++i)
        title += lines[i] + end;

    TempDir dir;
    const std::string source = dir.write("s.txt", content);
    SplitPanel panel = c.panel;
    panel.outputDir = dir.file("out");
    // The preview measures the pieces line by line; the job must make them so.
    JobContext previewing = test::makeContext(dir, {source});
    previewing.encoding = "auto";
    // With no line ending chosen, the pieces take the end of the source's first line, which is
    // what the expected text is built with.
    previewing.lineEnding.reset();
    PreviewCollector collector;
    previewing.preview = &collector;
    RecordingUi ui;
    ASSERT_EQ(runJob(panel, previewing, ui).outcome, JobOutcome::Completed);
    const std::vector<FilePreview> previews = collector.take();
    // The real run gets a context of its own, as the first one still points at the preview
    // collector.
    JobContext context = test::makeContext(dir, {source});
    context.encoding = "auto";
    context.lineEnding.reset();
    const JobResult result = runJob(panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;

    const std::size_t count = starts.size() - 1;
    // Makes sure the case really cuts the file. The next two checks must also stop the test on
    // failure, because the loop indexes files and preview entries up to count.
    ASSERT_GT(count, 2u);
    ASSERT_EQ(test::listFolder(dir.path() / "out").size(), count);
    ASSERT_EQ(previews.at(0).creates.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
        std::string expected = title;
        for (std::size_t i = starts[k]; i < starts[k + 1]; ++i)
            expected += body[i] + end;
        const std::string got = readFile(dir.file("out/s-" + std::to_string(k + 1) + ".txt"));
        // The sizes are compared first and the contents with a plain ==, so that a failure reports
        // the piece number without printing two texts of many thousand bytes.
        ASSERT_EQ(got.size(), expected.size()) << "piece " << k + 1;
        ASSERT_TRUE(got == expected) << "piece " << k + 1;
        EXPECT_EQ(previews[0].creates[k].bytes, expected.size()) << "piece " << k + 1;
        EXPECT_EQ(previews[0].creates[k].lines, titles + starts[k + 1] - starts[k]) << "piece " << k + 1;
    }
    ASSERT_TRUE(result.report);
    const FileFigures& figures = result.report->files.at(0);
    // A line end at the very end of the file does not add an empty line to the count, and a CR
    // inside a line does not split it.
    EXPECT_EQ(figures.linesRead, lines.size());
    // Title lines are read once but written once per piece: with 2 title lines and 5 pieces the
    // total is 10 above the number of content lines.
    EXPECT_EQ(figures.linesWritten, body.size() + count * titles);
    EXPECT_EQ(figures.pieces, count);
    EXPECT_EQ(figures.outputs.size(), count);
}

// Cutting by line count has no place in way's choice of entry, so way gets an empty value, which
// lands in the unused key, and the line count is set afterwards.
SplitPanel everyLines(std::string n, std::string titleLines)
{
    SplitPanel p = way(SplitBy::Lines, "", std::move(titleLines));
    p.linesPerPiece = std::move(n);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Split, SplitLargeFiles,
    ::testing::Values(
        LargeCase{"lines_lf", everyLines("1000", "0"), false, 0, true, false},
        LargeCase{"lines_crlf_with_titles", everyLines("4093", "2"), true, 0, true, false},
        LargeCase{"lines_lf_with_crlf_lines_made_lf", everyLines("777", "1"), false, 97, true, false},
        LargeCase{"lines_crlf_with_lf_lines_and_no_last_end", everyLines("5000", "0"), true, 89, false,
                  false},
        LargeCase{"lines_with_lone_crs", everyLines("1500", "0"), false, 0, false, true},
        LargeCase{"size_lf", way(SplitBy::Size, "300000"), false, 0, true, false},
        LargeCase{"size_crlf_with_titles", way(SplitBy::Size, "65536", "3"), true, 0, true, false},
        // A CR LF line in a file of LF lines is one byte shorter in its piece, and counts so.
        LargeCase{"size_lf_with_crlf_lines", way(SplitBy::Size, "40000"), false, 13, true, false},
        LargeCase{"size_crlf_with_lf_lines_and_no_last_end", way(SplitBy::Size, "123457"), true, 31, false,
                  false},
        LargeCase{"size_smaller_than_the_longest_lines", way(SplitBy::Size, "2500"), false, 0, true, true},
        LargeCase{"parts", way(SplitBy::Parts, "7", "1"), false, 0, true, false},
        LargeCase{"parts_crlf_with_lf_lines", way(SplitBy::Parts, "3"), true, 50, false, false}),
    [](const auto& info) { return info.param.name; });

// A UTF-16 file larger than the reader's buffer goes into its pieces as it holds its lines, each piece with
// the byte order mark; a line ended with LF alone takes the pieces' CR LF, and the size counts UTF-16 bytes.
TEST(Split, Utf16PiecesOfALargeFileHoldItsLinesAsStored)
{
    std::mt19937 random(3);
    std::vector<std::string> lines;
    std::string text;
    for (std::size_t i = 0; text.size() < 1'500'000; ++i) {
        std::string line;
        const std::size_t length = random() % 4 == 0 ? 0 : random() % 200;
        // The three kinds of character differ in size between the encodings: a letter takes 1 byte
        // in UTF-8 and 2 in UTF-16, the Chinese character 3 and 2, and the emoji 4 in both, as a
        // surrogate pair. A size counted in UTF-8 would put the cuts elsewhere.
        while (line.size() < length)
            line += random() % 3 == 0 ? "中" : random() % 50 == 0 ? "😀" : std::string(1, 'a' + random() % 26);
        // The first line ends with CR LF, as 0 modulo 41 is not 9, and so decides the line end of
        // all pieces.
        text += line + (i % 41 == 9 ? "\n" : "\r\n");
        lines.push_back(std::move(line));
    }
    const std::string bom = "\xFF\xFE";
    // Inside the braces way still means the function. The loop variable of the same name comes
    // into scope only in the loop's body, where it hides the function.
    for (const SplitPanel& way :
         {everyLines("3001", "1"), way(SplitBy::Parts, "4", "1"), way(SplitBy::Size, "200000", "1")}) {
        TempDir dir;
        const std::string source = dir.write("w.txt", bom + encode(text, "UTF-16LE"));
        SplitPanel panel = way;
        panel.outputDir = dir.file("out");
        JobContext context = test::makeContext(dir, {source});
        context.encoding = "auto";
        context.lineEnding.reset();
        RecordingUi ui;
        const JobResult result = runJob(panel, context, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        const std::size_t count = result.report->files.at(0).pieces;
        // Splitting into four parts gives exactly four pieces, so this is the lowest count that
        // all three ways must reach.
        ASSERT_GE(count, 4u);
        // The pieces hold the title line, then every other line in order, once.
        std::size_t next = 1;
        for (std::size_t k = 1; k <= count; ++k) {
            const std::string got = readFile(dir.file("out/w-" + std::to_string(k) + ".txt"));
            std::string expected = lines[0] + "\r\n";
            std::size_t bytes = 0;
            // Marks where this piece begins. The distance from it tells how many lines the piece
            // has, and next > first below guarantees it at least one, even if that line alone were
            // above the size limit.
            const std::size_t first = next;
            while (next < lines.size()) {
                const std::string piece = expected + lines[next] + "\r\n";
                const std::size_t stored = encode(lines[next] + "\r\n", "UTF-16LE").size();
                // The three ways in turn: 3001 lines are in the piece; the piece has its share of
                // the lines after the title, with one extra while k, counted from 1, is within the
                // remainder; or the next line would take the UTF-16 bytes past 200000. Neither the
                // title line nor the byte order mark is in that sum.
                if (next > first &&
                    (way.by == SplitBy::Lines ? next - first == 3001
                     : way.by == SplitBy::Parts
                         ? next - first == (lines.size() - 1) / 4 + (k <= (lines.size() - 1) % 4 ? 1 : 0)
                         : bytes + stored > 200000))
                    break;
                bytes += stored;
                expected = piece;
                ++next;
            }
            ASSERT_TRUE(got == bom + encode(expected, "UTF-16LE")) << "piece " << k;
        }
        // Matching pieces alone would not show that lines are missing at the end. All of them must
        // have been used up by the last piece.
        EXPECT_EQ(next, lines.size());
    }
}

} // namespace
