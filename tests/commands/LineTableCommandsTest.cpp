/*
 * Runs sort and duplicate-removal jobs on real files in temporary folders and compares the bytes
 * left on disk with contents written by hand or computed in memory. A test writes its input, fills
 * a JobContext, picks a Panel and calls runJob, then checks the outcome, the file and, in later
 * tests, the line table in the data folder. Jobs are also cancelled, refused, starved of room or
 * killed, the last in a child process so that the test survives. Many of these hooks wait for the
 * status text starting with “重写文件”, which arrives once a file's lines are loaded.
 */
#include "TestSupport.h"
#include "commands/JobRunner.h"
#include "commands/LineTableJob.h"
#include "linedb/LineDatabase.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::makeContext;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// Puts a line end after every line, the last one included, so {"a", "b"} gives "a\r\nb\r\n". No
// lines give an empty string, not a lone line end.
std::string crlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += line + "\r\n";
    return out;
}

// std::string compares its characters as unsigned bytes and goes on past NUL, so this is plain
// byte order: "\xff" comes after all ASCII and all Chinese text. Reversing the ascending result is
// enough for the descending one, because equal strings cannot be told apart here. Where equal
// lines differ in their line ends this helper will not do; OwnLineEndsHoldAcrossTheSortedRanges
// uses stable sorts instead.
std::vector<std::string> sorted(std::vector<std::string> lines, bool descending = false)
{
    std::sort(lines.begin(), lines.end());
    if (descending)
        std::reverse(lines.begin(), lines.end());
    return lines;
}

// std::unique drops only neighbouring repeats, so the lines have to be sorted before it runs.
std::vector<std::string> uniqueSorted(std::vector<std::string> lines)
{
    lines = sorted(lines);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// Lines with Chinese text, repeats, empty lines, NUL and stray bytes, and long lines sharing their beginning.
std::vector<std::string> sampleLines(unsigned seed, std::size_t count)
{
    // A fixed seed gives the same lines on every run, since the standard defines the output of
    // mt19937 exactly. A failure can therefore be repeated, and a test that forks can work out the
    // expected content in the parent.
    std::mt19937 rng(seed);
    // The NUL entry needs its explicit length of 2, because a std::string built from the bare
    // literal would stop at the NUL and be empty. "\xff" occurs nowhere in valid UTF-8, and
    // "\xe4\xb8" is a three-byte character cut short after two bytes.
    const std::vector<std::string> words = {
        "alpha", "中文", "排序", "Zeta", "", " ", std::string("\0x", 2), "\xff", "\xe4\xb8", "行"};
    const std::string longStem(2667, 'L');
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        // About one line in twenty begins with the long stem, and up to four words follow. Such
        // lines agree for their first 2667 bytes, so a comparison that looks only at the beginning
        // would take different lines for equal ones. A line with neither stem nor words is empty.
        std::string line = rng() % 20 == 0 ? longStem : std::string();
        for (std::size_t k = rng() % 5; k > 0; --k)
            line += words[rng() % words.size()];
        lines.push_back(line);
        // About a third of the lines are stored twice in a row, so the result holds between count
        // and twice count lines. Copies that lie further apart come up by chance, as there are few
        // words to draw from.
        if (rng() % 3 == 0)
            lines.push_back(line);
    }
    return lines;
}

// Sets only the direction. The order stays at the panel's default, which the tests comparing with
// sorted() need to be byte order.
Panel sortPanel(bool descending)
{
    SortPanel panel;
    panel.descending = descending;
    return panel;
}

class LineTableCommands : public ::testing::Test
{
protected:
    // The returned context holds a callback that captures this fixture, so it must not be used
    // after the test object is gone.
    JobContext context(std::vector<std::string> files)
    {
        JobContext c = makeContext(dir, std::move(files));
        // The sample lines hold NUL bytes, which would make their files look binary.
        c.binary = true;
        // Texts pile up over all jobs of a test and are not cleared between them. A test that
        // compares the whole list therefore has to run just one job before the comparison.
        c.onStatus = [this](const std::string& text) { statuses.push_back(text); };
        return c;
    }

    // GoogleTest builds a new fixture object for each test, so the folder, the recorded UI calls
    // and the status texts start afresh every time.
    TempDir dir;
    RecordingUi ui;
    std::vector<std::string> statuses;
};

TEST_F(LineTableCommands, SortGivesByteOrderBothWays)
{
    const auto lines = sampleLines(1, 2000);
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        // The file is written again in each round, so the descending job starts from the unsorted
        // lines and not from the result of the ascending one.
        const std::string path = dir.write("s.txt", crlf(lines));
        JobContext c = context({path});
        const JobResult result = runJob(sortPanel(descending), c, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        const auto expected = sorted(lines, descending);
        EXPECT_EQ(readFile(path), crlf(expected));
        // The sample is bound to hold an empty line for this to pass: it is the smallest string,
        // so it comes first ascending and last descending. This shows that the comparison above
        // really covered empty lines.
        EXPECT_EQ(descending ? expected.back() : expected.front(), "");
    }
}

TEST_F(LineTableCommands, SortReportsEachFileAndEndsWithAnEmptyStatus)
{
    // The first file has no line end after its last line and the second has no content at all, the
    // two edge cases the last checks of this test look at.
    const std::string a = dir.write("a.txt", "b\na"), b = dir.write("b.txt", "");
    JobContext c = context({a, b});
    ASSERT_EQ(runJob(sortPanel(false), c, ui).outcome, JobOutcome::Completed);
    // The whole list is compared, so the order counts: each file is loaded and rewritten before
    // the next one is loaded, and one empty text closes the job.
    EXPECT_EQ(statuses, (std::vector<std::string>{"加载文件“" + a + "”", "重写文件“" + a + "”",
                                                  "加载文件“" + b + "”", "重写文件“" + b + "”", ""}));
    EXPECT_EQ(ui.calls.front(), "busy:1");
    EXPECT_EQ(readFile(a), "a\r\nb\r\n") << "the last line gains its line end";
    EXPECT_EQ(readFile(b), "") << "an empty file stays empty";
}

TEST_F(LineTableCommands, DistinctKeepsEachLineOnceInEveryFile)
{
    auto lines = sampleLines(2, 2000);
    const std::string longStem(2667, 'x');
    // The first two lines differ only in their last character, after 2667 equal bytes, so both
    // must survive, while the repeat of the first must go. The two empty lines join those already
    // in the sample and leave a single one.
    lines.insert(lines.end(), {longStem + "1", longStem + "2", longStem + "1", "", ""});
    const std::string a = dir.write("a.txt", crlf(lines));
    // The two copies of "shared" have different line ends. They still count as the same line,
    // since the line end is not part of what is compared.
    const std::string b = dir.write("b.txt", "shared\nshared\r\nonly b\n");
    const std::string c2 = dir.write("c.txt", "shared");
    JobContext c = context({a, b, c2});
    const JobResult result = runJob(DistinctPanel{}, c, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(a), crlf(uniqueSorted(lines)));
    EXPECT_EQ(readFile(b), "only b\r\nshared\r\n");
    EXPECT_EQ(readFile(c2), "shared\r\n") << "a line in two files stays in both";
    EXPECT_EQ(statuses.back(), "滤除同一文件中的重复行...");
    // Together with the check before it this pins how the job closes: its last text names the
    // filtering, whereas a sort job ends with an empty text.
    EXPECT_EQ(statuses.size(), 7u);
}

// Both input and expected are written in UTF-8 whatever the encoding says; the test converts the
// input on its way to disk and the result on its way back.
struct PanelCase
{
    const char* name;
    Panel panel;
    const char* encoding;
    std::string input;
    std::string expected;
};

// With SortOrder::Length the length is counted in characters, not bytes. In the GB18030 case "中"
// takes two bytes but comes before "ab", as it is one character. "ab" and "中文" tie at two
// characters and then follow byte order, although "中文" is first in the file.
Panel sortBy(SortOrder order, bool descending = false)
{
    SortPanel panel;
    panel.order = order;
    panel.descending = descending;
    return panel;
}

// Without keepOrder the kept lines come out sorted, with it they stay where their first copy
// stood. For "b, A, a, B" with ignoreCase both ways keep "b" and "A", the first copy of each:
// sorted they are "A, b", in file order "b, A".
Panel dedupe(bool keepOrder, bool ignoreCase)
{
    DistinctPanel panel;
    panel.keepOrder = keepOrder;
    panel.ignoreCase = ignoreCase;
    return panel;
}

// Takes the folder, the UI and the context helper from the fixture and adds only the parameter, so
// every case runs in a folder of its own.
class PanelOptions : public LineTableCommands, public ::testing::WithParamInterface<PanelCase>
{
};

TEST_P(PanelOptions, RewriteTheFileAsAsked)
{
    const PanelCase& c = GetParam();
    const TextCodec codec(c.encoding);
    // The file holds the bytes of the case's own encoding, and the job is told that encoding
    // below. Both must agree, or the job would cut fields and count characters on misread text.
    const std::string path = dir.write("p.txt", codec.fromUtf8(c.input));
    JobContext job = context({path});
    job.encoding = c.encoding;
    const JobResult result = runJob(c.panel, job, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    // The comparison is made after decoding, so a mismatch prints as readable text. Line ends are
    // part of it: the inputs use "\n" and the expected texts "\r\n", because the context asks for
    // that line end here.
    EXPECT_EQ(codec.toUtf8(readFile(path)), c.expected);
}

// Lines that tie under the chosen order fall back on byte order. Ignoring case, "b, B, Zebra, a,
// apple, A" becomes "A, a, apple, B, b, Zebra", with each capital before its small letter although
// the file has them the other way round. Natural order compares runs of digits as numbers, so
// descending gives 12, 2, 1 where byte order would give 2, 12, 1. In the pinyin case the empty
// line comes first and "Bob" after the Chinese names.
INSTANTIATE_TEST_SUITE_P(
    LineTable, PanelOptions,
    ::testing::Values(PanelCase{"SortIgnoringCase", sortBy(SortOrder::NoCase), "utf-8",
                                "b\nB\nZebra\na\napple\nA\n", "A\r\na\r\napple\r\nB\r\nb\r\nZebra\r\n"},
                      PanelCase{"SortNaturalDescending", sortBy(SortOrder::Natural, true), "utf-8",
                                "文件2.txt\n文件12.txt\n文件1.txt\n第10章\n第2章",
                                "第10章\r\n第2章\r\n文件12.txt\r\n文件2.txt\r\n文件1.txt\r\n"},
                      PanelCase{"SortPinyin", sortBy(SortOrder::Pinyin), "utf-8", "张三\n李四\n阿明\nBob\n\n",
                                "\r\n阿明\r\n李四\r\n张三\r\nBob\r\n"},
                      PanelCase{"SortPinyinInGb18030", sortBy(SortOrder::Pinyin), "gb18030",
                                "张三\n李四\n阿明\n", "阿明\r\n李四\r\n张三\r\n"},
                      PanelCase{"SortStrokeDescending", sortBy(SortOrder::Stroke, true), "utf-8",
                                "王\n一\n田\n", "田\r\n王\r\n一\r\n"},
                      PanelCase{"DedupeKeepingTheOrder", dedupe(true, false), "utf-8", "b\na\nb\nc\na\nB\n",
                                "b\r\na\r\nc\r\nB\r\n"},
                      PanelCase{"DedupeIgnoringCase", dedupe(false, true), "utf-8", "b\nA\na\nB\n",
                                "A\r\nb\r\n"},
                      PanelCase{"DedupeKeepingTheOrderIgnoringCase", dedupe(true, true), "utf-8",
                                "b\nA\na\nB\n\n\n", "b\r\nA\r\n\r\n"}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return info.param.name; });

// The column is passed as text and counts from 1. A line without that column sorts as if the field
// were empty: of "c⇥2, b⇥10, a⇥2, d", sorted by the second tab field in byte order, "d" comes
// first, then 10 before 2, and the two lines with 2 are ordered by the whole line, "a" before "c".
// The text argument matters for Separator::Text; the case split at spaces passes an empty one just
// to reach the order.
Panel sortByField(const char* column, FieldChoice::Separator separator, const char* text = "",
                  SortOrder order = SortOrder::Bytes)
{
    SortPanel panel;
    panel.order = order;
    panel.field.column = column;
    panel.field.separator = separator;
    panel.field.separatorText = text;
    return panel;
}

// Turns the file upside down without comparing lines: "甲, 乙, empty, 丙" becomes "丙, empty, 乙, 甲".
Panel reversed()
{
    SortPanel panel;
    panel.reverseFile = true;
    return panel;
}

// Takes a plain function pointer, so only lambdas that capture nothing can be passed. This lets a
// case switch on just the options it is about and leave the rest at their defaults.
Panel dedupeWith(void (*set)(DistinctPanel&))
{
    DistinctPanel panel;
    set(panel);
    return panel;
}

// The further entries of both panels, in UTF-8 and in GB18030, where a typed separator, a full-width space
// and a character's length are other bytes.
INSTANTIATE_TEST_SUITE_P(
    FieldsAndCopies, PanelOptions,
    ::testing::Values(
        PanelCase{"SortByTabFieldTiesByTheLine", sortByField("2", FieldChoice::Separator::Tab), "utf-8",
                  "c\t2\nb\t10\na\t2\nd\n", "d\r\nb\t10\r\na\t2\r\nc\t2\r\n"},
        PanelCase{"SortByCsvFieldWithCommasInQuotes", sortByField("2", FieldChoice::Separator::Comma),
                  "utf-8", "1,\"b,a\"\n2,\"a,b\"\n3,a\n", "3,a\r\n2,\"a,b\"\r\n1,\"b,a\"\r\n"},
        PanelCase{"SortByTypedSeparatorInGb18030", sortByField("2", FieldChoice::Separator::Text, "、"),
                  "gb18030", "乙、2\n甲、1\n丙\n", "丙\r\n甲、1\r\n乙、2\r\n"},
        PanelCase{"SortByFieldNaturally",
                  sortByField("1", FieldChoice::Separator::Space, "", SortOrder::Natural), "utf-8",
                  "第10章 b\n第2章 a\n第2章\n", "第2章\r\n第2章 a\r\n第10章 b\r\n"},
        PanelCase{"SortByLengthInGb18030", sortBy(SortOrder::Length), "gb18030", "abc\n中文\nab\n中\n",
                  "中\r\nab\r\n中文\r\nabc\r\n"},
        PanelCase{"ReverseTheFileInGb18030", reversed(), "gb18030", "甲\n乙\n\n丙\n",
                  "丙\r\n\r\n乙\r\n甲\r\n"},
        PanelCase{"DedupeIgnoringFullWidthSpaceInGb18030", dedupeWith([](DistinctPanel& p) {
                      // The first three lines are all "中" once the full-width space in front and
                      // the ASCII space behind are ignored. The first copy is kept exactly as it
                      // stands in the file, with its space, because spaces are left out only of
                      // the comparison.
                      p.keepOrder = true;
                      p.ignoreSpace = true;
                  }),
                  "gb18030", "\u3000中\n中\n中 \n文\n", "\u3000中\r\n文\r\n"},
        PanelCase{"DedupeCountingByCsvField", dedupeWith([](DistinctPanel& p) {
                      p.keepOrder = true;
                      p.count = true;
                      p.field.column = "1";
                      p.field.separator = FieldChoice::Separator::Comma;
                  }),
                  "utf-8", "\"a,b\",1\na,2\n\"a,b\",3\n", "2\t\"a,b\",1\r\n1\ta,2\r\n"},
        PanelCase{"DedupeUniqueOnlyWithEveryLineCopied",
                  dedupeWith([](DistinctPanel& p) { p.uniqueOnly = true; }), "utf-8", "x\ny\nx\ny\n", ""}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return info.param.name; });

TEST_F(LineTableCommands, LineEndingLfIsHonoured)
{
    const std::string a = dir.write("a.txt", "b\r\na\r\n");
    JobContext c = context({a});
    // Replaces the CRLF that this context otherwise leads to, as the expected texts of the other
    // tests show. The input has CRLF, so the job must rewrite the line ends as well as the order.
    c.lineEnding = LineEnding::Lf;
    ASSERT_EQ(runJob(sortPanel(false), c, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(a), "a\nb\n");
}

// Under "与原文件一致" every line Sort lines and Remove duplicates give keeps its own line end (the kept
// copy's, the first in file order, for Remove duplicates); with a file whose last line had no line end the
// output's last line has none, and that line, moved elsewhere, takes the file's first line end. A chosen line
// end converts every line. Each case runs with the table in either layout.
struct KeptEndCase
{
    const char* name;
    Panel panel;
    std::string input;
    std::string expected;
    // No value means that lines keep their own ends. As the last member it has a default, so only
    // the cases that ask for a conversion need to spell it out.
    std::optional<LineEnding> chosen = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const KeptEndCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every line-table job while it lives lays its table out so.
class TableLayoutForced
{
public:
    // The setting lives outside this object, so it affects every job started until the destructor
    // runs. The destructor also runs when an ASSERT leaves the test early, which keeps one failing
    // case from changing the layout for later tests. It resets to no forced layout rather than to
    // the previous one, so these objects must not be nested.
    explicit TableLayoutForced(linedb::RowLayout layout) { setTableLayoutForTests(layout); }
    ~TableLayoutForced() { setTableLayoutForTests(std::nullopt); }
    // A copy would lift the forced layout when it is destroyed, while the first object still
    // stands.
    TableLayoutForced(const TableLayoutForced&) = delete;
    TableLayoutForced& operator=(const TableLayoutForced&) = delete;
};

constexpr linedb::RowLayout kLayouts[] = {linedb::RowLayout::FileOrder, linedb::RowLayout::SortedRuns};

// Only a label for SCOPED_TRACE. Any value but FileOrder reads as "sorted runs", so a further
// layout would need its own text here.
const char* nameOf(linedb::RowLayout layout)
{
    return layout == linedb::RowLayout::FileOrder ? "file order" : "sorted runs";
}

class KeptLineEnds : public LineTableCommands, public ::testing::WithParamInterface<KeptEndCase>
{
};

// The same case runs once per layout and must give the same bytes both times: how the table is
// laid out may change the speed, not the result.
TEST_P(KeptLineEnds, AreTheLinesOwnOrTheFilesFirst)
{
    const KeptEndCase& c = GetParam();
    for (const linedb::RowLayout layout : kLayouts) {
        SCOPED_TRACE(nameOf(layout));
        // Has to be set before runJob and is scoped to the loop body, so it is lifted before the
        // next layout is forced.
        const TableLayoutForced forced(layout);
        // Written again for each layout, as the job of the round before has already replaced the
        // input.
        const std::string path = dir.write("e.txt", c.input);
        JobContext job = context({path});
        // The inputs mix UTF-16 with plain ASCII, so the job finds out the encoding itself.
        job.encoding = "auto";
        // Usually this clears the line ending that the context came with; without that, every line
        // would be converted and none would keep its own.
        job.lineEnding = c.chosen;
        const JobResult result = runJob(c.panel, job, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_EQ(readFile(path), c.expected);
    }
}

// Gives UTF-16 little-endian with a byte order mark: "a\n" becomes FF FE 61 00 0A 00. Adding a
// zero byte after each character is right for ASCII only, so no other text may be passed.
std::string utf16le(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    for (const char ch : ascii) {
        out += ch;
        out += '\0';
    }
    return out;
}

// Each kept line is written with its number of copies and a tab in front, and the line end is
// still that of the first copy: "a\r\nb\na\n" gives "2⇥a\r\n1⇥b\n".
Panel counting(bool keepOrder)
{
    DistinctPanel panel;
    panel.keepOrder = keepOrder;
    panel.count = true;
    return panel;
}

// Lines that share their first 16 KiB and more, which the byte order read puts in order piece by piece.
const std::string kLongStem(20000, 'L');

// In "b\r\nc\na" the last line has no end. Sorted, "a" moves to the front and takes the file's
// first end, "\r\n", while "c" moves to the back and loses its "\n": the result is "a\r\nb\r\nc".
// An empty line that comes last is the exception and does get an end: "\na\nb" sorted descending
// gives "b\na\n\n", because with only "b\na\n" the empty line would be gone from the file.
INSTANTIATE_TEST_SUITE_P(
    LineTable, KeptLineEnds,
    ::testing::Values(
        KeptEndCase{"DedupeInOrderMixedEnds", dedupe(true, false), "a\r\nb\na\nc\r\nb\r\nd\n",
                    "a\r\nb\nc\r\nd\n"},
        KeptEndCase{"DedupeInOrderIgnoringCaseMixedEnds", dedupe(true, true), "A\nb\r\na\r\nB\n", "A\nb\r\n"},
        KeptEndCase{"DedupeInOrderLastLineKeptWithoutEnd", dedupe(true, false), "b\r\nb\na\nc", "b\r\na\nc"},
        KeptEndCase{"DedupeInOrderLastLineRemovedWithoutEnd", dedupe(true, false), "b\r\na\nb", "b\r\na"},
        KeptEndCase{"DedupeInOrderEmptyLineLastWithoutEnd", dedupe(true, false), "a\n\r\na", "a\n\r\n"},
        KeptEndCase{"DedupeInOrderUtf16MixedEnds", dedupe(true, false), utf16le("a\r\nb\na\nc"),
                    utf16le("a\r\nb\nc")},
        KeptEndCase{"DedupeInOrderCountingMixedEnds", counting(true), "a\r\nb\na\n", "2\ta\r\n1\tb\n"},
        KeptEndCase{"DedupeSortedNoFinalEnd", dedupe(false, false), "b\r\na\nb", "a\nb"},
        KeptEndCase{"DedupeSortedKeepsTheFirstCopysEnd", dedupe(false, false), "b\na\r\nb\r\n", "a\r\nb\n"},
        KeptEndCase{"DedupeSortedIgnoringCase", dedupe(false, true), "B\nb\r\na\r\n", "a\r\nB\n"},
        KeptEndCase{"DedupeSortedUniqueOnly", dedupeWith([](DistinctPanel& p) { p.uniqueOnly = true; }),
                    "x\r\ny\nx\nz\r\n", "y\nz\r\n"},
        KeptEndCase{"DedupeSortedCounting", counting(false), "x\r\ny\nx\n", "2\tx\r\n1\ty\n"},
        KeptEndCase{"DedupeSortedIgnoringSpace", dedupeWith([](DistinctPanel& p) { p.ignoreSpace = true; }),
                    "b\r\n a\na\r\n", " a\nb\r\n"},
        KeptEndCase{"DedupeSortedByField", dedupeWith([](DistinctPanel& p) {
                        p.field.column = "1";
                        p.field.separator = FieldChoice::Separator::Comma;
                    }),
                    "k,1\r\nj,2\nk,3\n", "j,2\nk,1\r\n"},
        KeptEndCase{"DedupeSortedLongLines", dedupe(false, false),
                    kLongStem + "a\n" + "c\r\n" + kLongStem + "a\r\n" + kLongStem + "b\r\n",
                    kLongStem + "a\n" + kLongStem + "b\r\n" + "c\r\n"},
        KeptEndCase{"SortBytesOwnEnds", sortBy(SortOrder::Bytes), "c\nb\r\na\n", "a\nb\r\nc\n"},
        KeptEndCase{"SortDescending", sortBy(SortOrder::Bytes, true), "a\r\nc\nb\r\n", "c\nb\r\na\r\n"},
        KeptEndCase{"SortEqualLinesInFileOrder", sortBy(SortOrder::Bytes), "b\na\r\nb\r\na\n",
                    "a\r\na\nb\nb\r\n"},
        KeptEndCase{"SortIgnoringCase", sortBy(SortOrder::NoCase), "b\r\nC\na\r\n", "a\r\nb\r\nC\n"},
        KeptEndCase{"SortNatural", sortBy(SortOrder::Natural), "x10\r\nx9\nx100\r\n", "x9\nx10\r\nx100\r\n"},
        KeptEndCase{"SortByLength", sortBy(SortOrder::Length), "ccc\r\na\nbb\r\n", "a\nbb\r\nccc\r\n"},
        KeptEndCase{"SortPinyin", sortBy(SortOrder::Pinyin), "张三\r\n李四\n阿明\r\n",
                    "阿明\r\n李四\n张三\r\n"},
        KeptEndCase{"SortStroke", sortBy(SortOrder::Stroke), "王\r\n一\n田\r\n", "一\n王\r\n田\r\n"},
        KeptEndCase{"SortByField", sortByField("2", FieldChoice::Separator::Comma), "x,2\r\ny,1\nz,3\r\n",
                    "y,1\nx,2\r\nz,3\r\n"},
        KeptEndCase{"SortLongLines", sortBy(SortOrder::Bytes),
                    kLongStem + "b\r\n" + kLongStem + "a\n" + "c\r\n",
                    kLongStem + "a\n" + kLongStem + "b\r\n" + "c\r\n"},
        KeptEndCase{"SortUtf16MixedEnds", sortBy(SortOrder::Bytes), utf16le("b\r\na\nc\r\n"),
                    utf16le("a\nb\r\nc\r\n")},
        KeptEndCase{"SortNoFinalEnd", sortBy(SortOrder::Bytes), "c\nb\r\na", "a\nb\r\nc"},
        KeptEndCase{"SortMovedLineWithoutEndTakesTheFirstEnd", sortBy(SortOrder::Bytes), "b\r\nc\na",
                    "a\r\nb\r\nc"},
        KeptEndCase{"SortNoFinalEndEmptyLineLast", sortBy(SortOrder::Bytes, true), "\na\nb", "b\na\n\n"},
        KeptEndCase{"SortNoFinalEndEmptyLineLastMixedEnds", sortBy(SortOrder::Bytes, true), "\r\na\nb",
                    "b\r\na\n\r\n"},
        KeptEndCase{"SortChosenLf", sortBy(SortOrder::Bytes), "c\r\nb\na\r\n", "a\nb\nc\n", LineEnding::Lf},
        KeptEndCase{"DedupeChosenCrLf", dedupe(false, false), "c\nb\r\nc\r\n", "b\r\nc\r\n",
                    LineEnding::CrLf}),
    [](const ::testing::TestParamInfo<KeptEndCase>& info) { return info.param.name; });

// Enough lines for the table to be sorted in several ranges at once, with both line ends at random: each
// line keeps its own, equal lines in file order (the kept copy of Remove duplicates the first).
TEST_F(LineTableCommands, OwnLineEndsHoldAcrossTheSortedRanges)
{
    std::mt19937 rng(21);
    std::vector<std::pair<std::string, std::string>> lines;
    // With 60000 possible texts for 300000 lines there are about five copies of each, with their
    // ends chosen at random. A line that took the end of another copy, or copies that changed
    // places, would show in the bytes.
    for (int i = 0; i < 300000; ++i)
        lines.emplace_back("w" + std::to_string(rng() % 60000), rng() % 2 ? "\r\n" : "\n");
    std::string input;
    for (const auto& [line, end] : lines)
        input += line + end;
    // Joins each line with its own end, unlike crlf(), which gives every line the same one.
    const auto bytesOf = [](const std::vector<std::pair<std::string, std::string>>& out) {
        std::string bytes;
        for (const auto& [line, end] : out)
            bytes += line + end;
        return bytes;
    };
    // Only the text is compared, so the sort has to be stable: copies that differ in their line
    // ends must stay in file order, and std::sort may swap them.
    auto ascending = lines;
    std::stable_sort(ascending.begin(), ascending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto descending = lines;
    // Sorts with the comparison turned round instead of reversing the ascending list. Reversing
    // would also turn round the copies of a line, which must stay in file order in both
    // directions.
    std::stable_sort(descending.begin(), descending.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    auto distinct = ascending;
    // std::unique keeps the first of each run of equal lines. As the list was sorted stably, that
    // is the first copy in the file, with its line end.
    distinct.erase(std::unique(distinct.begin(), distinct.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   distinct.end());
    const std::vector<std::pair<Panel, std::string>> jobs = {
        {sortPanel(false), bytesOf(ascending)},
        {sortPanel(true), bytesOf(descending)},
        {DistinctPanel{}, bytesOf(distinct)},
    };
    for (const linedb::RowLayout layout : kLayouts) {
        SCOPED_TRACE(nameOf(layout));
        const TableLayoutForced forced(layout);
        for (const auto& [panel, expected] : jobs) {
            const std::string path = dir.write("r.txt", input);
            JobContext job = context({path});
            // Without this every line would be given one and the same end, and the expected bytes
            // could not match.
            job.lineEnding.reset();
            ASSERT_EQ(runJob(panel, job, ui).outcome, JobOutcome::Completed);
            // Compares inside EXPECT_TRUE, so a failure prints the short message and not several
            // megabytes of text.
            EXPECT_TRUE(readFile(path) == expected) << "the lines or their ends differ";
        }
    }
}

// Files are finished one after another, so the first has its result when the second fails, and the
// third has not been touched. There is no rollback of files that are already done.
TEST_F(LineTableCommands, MissingFileStopsTheJobAndLaterFilesAreUntouched)
{
    const std::string a = dir.write("a.txt", "2\n1\n"), c3 = dir.write("c.txt", "z\ny\n");
    const std::string missing = dir.file("missing.txt");
    JobContext c = context({a, missing, c3});
    const JobResult result = runJob(DistinctPanel{}, c, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    // The message has to name the file that could not be read, as the job was given three.
    EXPECT_NE(result.error.find(missing), std::string::npos) << result.error;
    EXPECT_EQ(readFile(a), "1\r\n2\r\n");
    EXPECT_EQ(readFile(c3), "z\ny\n");
    // The next job is not disturbed by the failed one.
    JobContext again = context({c3});
    // Uses the same data folder as the failed job, so lines left in the table from the first file
    // would turn up in this result.
    EXPECT_EQ(runJob(DistinctPanel{}, again, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(c3), "y\r\nz\r\n");
}

TEST_F(LineTableCommands, CancelDuringLoadingLeavesTheFileWhole)
{
    const std::string original = crlf(sampleLines(3, 60000));
    const std::string path = dir.write("big.txt", original);
    std::atomic<bool> cancel{false};
    // The context keeps a pointer to the flag, so the flag is declared first and outlives the job.
    JobContext c = context({path});
    c.cancel = &cancel;
    // Raises the flag at the first progress report that shows some bytes done. The calls that may
    // come with zero done are passed over, so the job is stopped in the middle of its work and not
    // before it.
    c.onProgress = [&](std::size_t, std::size_t, std::uint64_t done, std::uint64_t) {
        if (done > 0)
            cancel = true;
    };
    EXPECT_EQ(runJob(sortPanel(false), c, ui).outcome, JobOutcome::Cancelled);
    EXPECT_EQ(readFile(path), original);
    // The loading text stands alone: the job stopped before the rewrite was announced, and a
    // cancelled job sends no closing empty text.
    EXPECT_EQ(statuses, std::vector<std::string>{"加载文件“" + path + "”"});
}

TEST_F(LineTableCommands, WriteFailureLeavesTheFileWhole)
{
    const std::string original = crlf(sampleLines(4, 20000));
    const std::string path = dir.write("f.txt", original);
    // Only the write-back's temporary file grows past the limit; the database stays small enough.
    const int status = test::runInChild([&] {
        JobContext c = makeContext(dir, {path});
        RecordingUi childUi;
        {
            // Create the database first, while any size is allowed.
            linedb::LineDatabase db;
            db.open(c.dataDir);
            db.close();
        }
        // The limit applies to the child process only, so the test itself can still write files of
        // any size.
        test::limitFileSize(64 * 1024);
        const JobResult result = runJob(Panel{DistinctPanel{}}, c, childUi);
        return result.outcome == JobOutcome::Failed ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the job should have failed";
    EXPECT_EQ(readFile(path), original);
}

// A child process runs the job and kills itself while the file is being written back.
TEST_F(LineTableCommands, KillDuringTheWriteBackLeavesOldOrNewContent)
{
    // The lines and both possible contents are worked out before the fork, so the parent can
    // compare without getting anything back from the child.
    const auto lines = sampleLines(5, 120000);
    const std::string original = crlf(lines);
    const std::string path = dir.write("k.txt", original);
    const std::string fresh = crlf(sorted(lines));
    const pid_t child = ::fork();
    if (child == 0) {
        JobContext c = makeContext(dir, {path});
        c.binary = true; // the sample lines hold NUL bytes
        c.onStatus = [&](const std::string& text) {
            // Looking for the text at position 0 only is a test for a prefix, since the path
            // follows it. The loading text is passed over, so the watcher starts only when the
            // rewrite is due.
            if (text.rfind("重写文件", 0) != 0)
                return;
            // Die once the temporary file beside the target has received data.
            std::thread([folder = dir.path()] {
                // Looks into the folder up to 20000 times with a pause of 100 microseconds, so for
                // at least two seconds. If the temporary file is never caught, the kill after the
                // loop still ends the process. The watcher needs its own thread, because the job
                // goes on in the thread that sent the status.
                for (int i = 0; i < 20000; ++i) {
                    for (const auto& entry : fs::directory_iterator(folder)) {
                        // The file can be renamed between the listing and the size query. The
                        // error_code overload does not throw then but returns the largest possible
                        // value, which is above 0, so the process is killed in that case as well.
                        std::error_code ec;
                        if (entry.path().filename().string().rfind(".lindquay-", 0) == 0 &&
                            entry.file_size(ec) > 0)
                            ::kill(::getpid(), SIGKILL);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                ::kill(::getpid(), SIGKILL);
            }).detach();
        };
        RecordingUi childUi;
        // The job may finish before the watcher strikes. The pause that follows keeps the process
        // alive until the signal comes, so the child does not exit normally in the meantime.
        runJob(sortPanel(false), c, childUi);
        ::pause();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string after = readFile(path);
    // Both outcomes are right, depending on whether the kill came before or after the new content
    // took the file's place. A mixture or a shortened file is not.
    EXPECT_TRUE(after == original || after == fresh) << "the file holds part of a content";

    // The next job runs normally on what the killed one left.
    JobContext c = context({path});
    ASSERT_EQ(runJob(sortPanel(true), c, ui).outcome, JobOutcome::Completed);
    // Old and new content hold the same lines, so the descending result is the same whichever of
    // the two the kill left behind.
    EXPECT_EQ(readFile(path), crlf(sorted(lines, true)));
}

TEST_F(LineTableCommands, GarbageDatabaseIsReplaced)
{
    // This is the place where the job keeps its line table. What lies there is no database, so the
    // job cannot simply open it; the test asks that it start over and complete.
    dir.write("data/sort.dll", "this is not a database at all, not even close");
    const std::string path = dir.write("g.txt", "b\na\n");
    JobContext c = context({path});
    const JobResult result = runJob(sortPanel(false), c, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(path), "a\r\nb\r\n");
}

TEST_F(LineTableCommands, AJobWhileAnotherHoldsTheTableStopsAndTouchesNothing)
{
    const std::string path = dir.write("busy.txt", "b\na\n");
    JobContext c = context({path});
    // Stays open until the end of the test, so the table is taken for the whole run of the job
    // below.
    linedb::LineDatabase other;
    other.open(c.dataDir);
    const JobResult result = runJob(sortPanel(false), c, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    // The message must give both the file that is in use and the reason, since the failure has
    // nothing to do with the text file the user asked to sort.
    EXPECT_NE(result.error.find("sort.dll"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(linedb::LineDatabase::kBusyReason), std::string::npos) << result.error;
    EXPECT_EQ(readFile(path), "b\na\n");
}

// Two processes sorting different files at the same moment: each file ends with its own lines, sorted, or
// (when one job had to give up waiting) untouched.
TEST_F(LineTableCommands, TwoJobsAtOnceNeverMixRows)
{
    const auto linesA = sampleLines(6, 30000), linesB = sampleLines(7, 30000);
    const std::string a = dir.write("a.txt", crlf(linesA)), b = dir.write("b.txt", crlf(linesB));
    // Forks and returns the child's process id at once without waiting. The child reports through
    // its exit code: 0 when the job completed, 3 when it gave up because the table was busy, 4 for
    // any other failure.
    auto run = [&](const std::string& path) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            JobContext c = makeContext(dir, {path});
            c.binary = true; // the sample lines hold NUL bytes
            RecordingUi childUi;
            const JobResult result = runJob(sortPanel(false), c, childUi);
            // Leaves through _exit, which skips destructors and exit handlers, so the child does
            // not tear down its copy of the test's objects or run the rest of the test program.
            if (result.outcome == JobOutcome::Completed)
                ::_exit(0);
            ::_exit(result.error.find(linedb::LineDatabase::kBusyReason) != std::string::npos ? 3 : 4);
        }
        return pid;
    };
    // Both children are started before either is waited for; otherwise the jobs would run one
    // after the other and never compete for the table.
    const pid_t pa = run(a), pb = run(b);
    int sa = 0, sb = 0;
    ::waitpid(pa, &sa, 0);
    ::waitpid(pb, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WIFEXITED(sb));
    for (auto [status, path, lines] : {std::tuple{sa, a, linesA}, std::tuple{sb, b, linesB}}) {
        const int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 3) << path << " ended with " << code;
        // A job that gave up must not have changed its file, so the expected content depends on
        // the exit code. Rows of the other file would show in either case, as the two samples come
        // from different seeds.
        EXPECT_EQ(readFile(path), code == 0 ? crlf(sorted(lines)) : crlf(lines)) << path;
    }
}

} // namespace

namespace {

// The size of the line table's file; 0 when there is none.
std::uintmax_t tableFileSize(const fs::path& dataDir)
{
    // file_size returns the largest possible value on an error, so the error code has to be looked
    // at first. Otherwise a missing table would count as a huge one.
    std::error_code ec;
    const auto size = fs::file_size(dataDir / linedb::LineDatabase::kFileName, ec);
    return ec ? 0 : size;
}

std::uintmax_t tableFileSize(const TempDir& dir)
{
    return tableFileSize(dir.path() / "data");
}

// After a job that ends early, the line table does not keep the file's lines on disk until the next sort.
struct EarlyEnd
{
    const char* name;
    // Called before the job starts, to hang hooks into the context. The flag is passed by
    // reference and belongs to the test, so a hook may keep referring to it while the job runs.
    std::function<void(JobContext&, std::atomic<bool>&, const std::string&)> arrange;
};

void PrintTo(const EarlyEnd& c, std::ostream* os)
{
    *os << c.name;
}

class TableAfterAnEarlyEnd : public ::testing::TestWithParam<EarlyEnd>
{
};

TEST_P(TableAfterAnEarlyEnd, IsEmptied)
{
    TempDir dir;
    const std::string original = crlf(sampleLines(8, 60000));
    const std::string path = dir.write("big.txt", original);
    JobContext context = makeContext(dir, {path});
    context.binary = true; // the sample lines hold NUL bytes
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    GetParam().arrange(context, cancel, dir.file("missing.txt"));
    RecordingUi ui;
    const JobOutcome outcome = runJob(sortPanel(false), context, ui).outcome;
    ASSERT_TRUE(outcome == JobOutcome::Cancelled || outcome == JobOutcome::Failed);
    // Only the first original.size() bytes are compared, because one of the cases appends a line
    // to the file itself. Everything before that must be as it was.
    EXPECT_EQ(readFile(path).substr(0, original.size()), original);
    // A job with the same number of lines that is killed leaves a table above this same limit, as
    // the test after next in this group shows, so a full table could not pass here.
    EXPECT_LT(tableFileSize(dir), 1u << 20) << "the table still holds the lines";
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    LineTableCommands, TableAfterAnEarlyEnd,
    ::testing::Values(EarlyEnd{"cancel_while_writing_back",
                               [](JobContext& c, std::atomic<bool>& cancel, const std::string&) {
                                   // The lines are all in the table when this text arrives, so the
                                   // cancelled job has something to clean up.
                                   c.onStatus = [&cancel](const std::string& text) {
                                       if (text.rfind("重写文件", 0) == 0)
                                           cancel = true;
                                   };
                               }},
                      EarlyEnd{"file_changed_while_loading",
                               [](JobContext& c, std::atomic<bool>&, const std::string&) {
                                   // Another program appends to the file once it is loaded: its rewrite is
                                   // refused, with all its lines in the table.
                                   c.onStatus = [path = c.files.front()](const std::string& text) {
                                       if (text.rfind("重写文件", 0) == 0)
                                           std::ofstream(path, std::ios::app) << "appended\n";
                                   };
                               }}),
    [](const auto& info) { return info.param.name; });

// A job killed while writing back leaves the table full; the next job, whatever its command, empties it.
TEST(LineTableLeftovers, TheNextJobOfAnyKindEmptiesATableThatAKilledJobLeft)
{
    TempDir dir;
    const std::string path = dir.write("k.txt", crlf(sampleLines(9, 60000)));
    const int status = test::runInChild([&] {
        JobContext c = makeContext(dir, {path});
        c.binary = true; // the sample lines hold NUL bytes
        c.onStatus = [](const std::string& text) {
            if (text.rfind("重写文件", 0) == 0)
                ::raise(SIGKILL);
        };
        RecordingUi ui;
        runJob(sortPanel(false), c, ui);
        return 0;
    });
    // A child ended by a signal is reported as the negative signal number, so this also tells the
    // kill apart from a job that ran to its end and returned 0.
    ASSERT_EQ(status, -SIGKILL);
    // Makes sure there is something to empty; with a small table here the check after the next job
    // would prove nothing.
    ASSERT_GT(tableFileSize(dir), 1u << 20) << "the killed job's rows are in the table";

    JobContext c = makeContext(dir, {dir.write("other.txt", "x\n")});
    // A search in another file, not a sort: the table has to be emptied whatever command comes
    // next.
    FindPanel find;
    find.key = "x";
    RecordingUi ui;
    ASSERT_EQ(runJob(find, c, ui).outcome, JobOutcome::Completed);
    EXPECT_LT(tableFileSize(dir), 1u << 20);
    // And the table works as before.
    JobContext again = makeContext(dir, {path});
    EXPECT_EQ(runJob(sortPanel(false), again, ui).outcome, JobOutcome::Completed);
}

// Lines that can be told from anything the engine writes of its own: each holds kSecret.
constexpr std::string_view kSecret = "lq-secret-";

// The leading number counts down, so the file is out of order and no two lines are equal. With
// count 40 the first line is "40 机密 lq-secret-0 第0行 " and the second "39 机密 lq-secret-7919 第1行 p".
// Up to 49 letters of padding vary the lengths. There is no NUL in these lines, so the jobs on
// them need not set binary.
std::vector<std::string> secretLines(std::size_t count)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(std::to_string(count - i) + " 机密 " + std::string(kSecret) +
                        std::to_string(i * 7919) + " 第" + std::to_string(i) + "行 " +
                        std::string(i % 50, 'p'));
    return lines;
}

// What the data folder's table files give away: how many of them hold a line of the file, and any whose mode
// lets others in.
struct TableLeft
{
    std::vector<std::string> holdingLines;
    // Names of files on which group or others have any permission at all, not just the right to
    // read.
    std::vector<std::string> open;
};

TableLeft tableLeft(const fs::path& dataDir)
{
    TableLeft left;
    std::error_code ec;
    // With the error code a missing folder gives an empty loop instead of an exception, so it
    // counts as nothing left.
    for (const auto& entry : fs::directory_iterator(dataDir, ec)) {
        const std::string name = entry.path().filename().string();
        // Compares only the beginning of the name, because SQLite puts its journal files beside
        // the database under the same name with a suffix. Those can hold lines too.
        if (!name.starts_with(linedb::LineDatabase::kFileName) || !entry.is_regular_file())
            continue;
        // Searches the raw bytes and not the rows, so lines that were deleted but still stand in
        // unused pages of the database are found as well.
        if (readFile(entry.path().string()).find(kSecret) != std::string::npos)
            left.holdingLines.push_back(name);
        // The lock file is no part of the table and holds nothing.
        if (name != std::string(linedb::LineDatabase::kFileName) + ".lock" &&
            (fs::status(entry.path()).permissions() & (fs::perms::group_all | fs::perms::others_all)) !=
                fs::perms::none)
            left.open.push_back(name);
    }
    return left;
}

// A job that ends, however it ends, leaves no line of its file in the table's files, nor their space, and
// none of those files is readable by others. Small tables are emptied in place, large ones by a fresh file.
struct JobEnd
{
    const char* name;
    // The number of lines decides which of the two ways of emptying a case goes through, so each
    // way of ending is listed with a small and a large count.
    std::size_t lines;
    JobOutcome outcome;
    // Runs on every status text of the job.
    std::function<void(const std::string& status, std::atomic<bool>& cancel, const std::string& path)>
        onStatus;
};

void PrintTo(const JobEnd& c, std::ostream* os)
{
    *os << c.name;
}

void cancelWhileWritingBack(const std::string& status, std::atomic<bool>& cancel, const std::string&)
{
    if (status.rfind("重写文件", 0) == 0)
        cancel = true;
}

// Another program appends to the file once it is loaded: its rewrite is refused, with all its lines in the
// table.
void changeWhileLoading(const std::string& status, std::atomic<bool>&, const std::string& path)
{
    // The stream is a temporary that is closed at the end of the statement, so the added line is
    // on disk before the status callback returns and the job goes on.
    if (status.rfind("重写文件", 0) == 0)
        std::ofstream(path, std::ios::app) << "appended\n";
}

class TableAfterAJob : public ::testing::TestWithParam<JobEnd>
{
};

TEST_P(TableAfterAJob, HoldsNoLineAndIsTheOwnersAlone)
{
    TempDir dir;
    const std::string original = crlf(secretLines(GetParam().lines));
    const std::string path = dir.write("secret.txt", original);
    JobContext context = makeContext(dir, {path});
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    std::uintmax_t loaded = 0;
    context.onStatus = [&](const std::string& text) {
        // Measured while the lines are in the table. Once the job is over they are gone, and a
        // size taken then could not show that they were ever loaded.
        if (text.rfind("重写文件", 0) == 0)
            loaded = tableFileSize(dir);
        // Empty for the cases that complete, and calling an empty std::function throws, hence the
        // test. It comes after the measurement, since the hook may bring the job to an end.
        if (GetParam().onStatus)
            GetParam().onStatus(text, cancel, path);
    };
    RecordingUi ui;
    ASSERT_EQ(runJob(sortPanel(false), context, ui).outcome, GetParam().outcome);
    // Guards the checks below: without a table file during the job they would all pass for
    // nothing.
    ASSERT_GT(loaded, 0u) << "the lines were loaded";
    const TableLeft left = tableLeft(dir.path() / "data");
    EXPECT_EQ(left.holdingLines, std::vector<std::string>{}) << "the file's lines are still in the table";
    EXPECT_EQ(left.open, std::vector<std::string>{}) << "others may read the table";
    EXPECT_LT(tableFileSize(dir), 256u << 10) << "the space the lines took is still taken";
    // A completed job has replaced the content with the sorted lines, so only the others can be
    // compared with the original, again without the line a case may have appended.
    if (GetParam().outcome != JobOutcome::Completed) {
        EXPECT_EQ(readFile(path).substr(0, original.size()), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LineTableCommands, TableAfterAJob,
    ::testing::Values(JobEnd{"small_cancelled", 40, JobOutcome::Cancelled, cancelWhileWritingBack},
                      JobEnd{"large_cancelled", 80000, JobOutcome::Cancelled, cancelWhileWritingBack},
                      JobEnd{"small_refused", 40, JobOutcome::Failed, changeWhileLoading},
                      JobEnd{"large_refused", 80000, JobOutcome::Failed, changeWhileLoading},
                      JobEnd{"small_completed", 40, JobOutcome::Completed, nullptr},
                      JobEnd{"large_completed", 80000, JobOutcome::Completed, nullptr}),
    [](const auto& info) { return info.param.name; });

// A job killed with the table full: the next job of any kind removes the table with the lines, and the table
// the job after makes is the owner's alone.
class TableAfterAKill : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(TableAfterAKill, HoldsNoLineOnceTheNextJobBegins)
{
    TempDir dir;
    const std::string path = dir.write("secret.txt", crlf(secretLines(GetParam())));
    const int status = test::runInChild([&] {
        JobContext c = makeContext(dir, {path});
        c.onStatus = [](const std::string& text) {
            if (text.rfind("重写文件", 0) == 0)
                ::raise(SIGKILL);
        };
        RecordingUi ui;
        runJob(sortPanel(false), c, ui);
        return 0;
    });
    ASSERT_EQ(status, -SIGKILL);
    // Proves that the killed job did leave lines behind, and only in the database file itself.
    ASSERT_EQ(tableLeft(dir.path() / "data").holdingLines, std::vector<std::string>{"sort.dll"})
        << "the killed job left its lines in the table";

    JobContext c = makeContext(dir, {dir.write("other.txt", "x\n")});
    FindPanel find;
    find.key = "x";
    RecordingUi ui;
    ASSERT_EQ(runJob(find, c, ui).outcome, JobOutcome::Completed);
    // No table file may hold a line any more, although this job only searched another file.
    EXPECT_EQ(tableLeft(dir.path() / "data").holdingLines, std::vector<std::string>{});
    EXPECT_LT(tableFileSize(dir), 256u << 10);

    // This job has to make a new table, as the one with the old lines has been removed, so the
    // file mode checked below is that of a freshly made file.
    JobContext sortAgain = makeContext(dir, {dir.write("other.txt", "b\na\n")});
    ASSERT_EQ(runJob(sortPanel(false), sortAgain, ui).outcome, JobOutcome::Completed);
    // The table must exist with some content; with no file there would be no mode to check and the
    // next line would always pass.
    ASSERT_GT(tableFileSize(dir), 0u);
    EXPECT_EQ(tableLeft(dir.path() / "data").open, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LineTableCommands, TableAfterAKill, ::testing::Values(40, 80000),
                         [](const auto& info) { return std::to_string(info.param) + "_lines"; });

// The engine's own temporary files (the sorter's, the vacuum's) go into the data folder, so a full TMPDIR
// does not matter.
TEST(LineTableLeftovers, ATempFolderWithoutRoomDoesNotMatter)
{
    TempDir dir;
    test::SmallDisk tmp("1m");
    if (!tmp.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    // Leaves no room at all, so anything the engine tried to write into this folder would fail and
    // the job with it.
    tmp.fill();
    const auto lines = sampleLines(10, 3000);
    const std::string path = dir.write("s.txt", crlf(lines));
    // The variables are set in the child only, so the tests that run after this one keep their
    // normal temporary folder. SQLite looks at SQLITE_TMPDIR before TMPDIR, so both point to the
    // full disk.
    const int status = test::runInChild([&] {
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        ::setenv("SQLITE_TMPDIR", tmp.path().c_str(), 1);
        JobContext c = makeContext(dir, {path});
        c.binary = true; // the sample lines hold NUL bytes
        RecordingUi ui;
        const JobResult result = runJob(sortPanel(false), c, ui);
        return result.outcome == JobOutcome::Completed ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(path), crlf(sorted(lines)));
}

// Where the data folder has little room for a file, Sort lines and Remove duplicates in byte order keep one
// copy of its lines there (the table, sorted in memory or loaded in sorted runs) and give the lines they give
// with room to spare.
TEST(LineTableLeftovers, LittleRoomForTheTableGivesTheSameLines)
{
    TempDir dir;
    test::SmallDisk disk("12m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    std::vector<std::string> lines = sampleLines(12, 20000);
    for (std::size_t i = 0; i < lines.size(); i += 50)
        lines[i] += std::string(200 + i % 4000, 'w');
    const std::string original = crlf(lines);
    // A third of the 12 MiB disk is 4 MiB, so three copies of the lines cannot fit there, even
    // before the database's own overhead.
    ASSERT_GT(original.size(), 4u << 20) << "more than a third of the room";
    std::vector<std::string> distinct = uniqueSorted(lines);
    const std::vector<std::pair<Panel, std::string>> jobs = {
        {sortPanel(false), crlf(sorted(lines))},
        {sortPanel(true), crlf(sorted(lines, true))},
        {DistinctPanel{}, crlf(distinct)},
    };
    for (const auto& [panel, expected] : jobs) {
        const std::string path = dir.write("s.txt", original);
        JobContext c = makeContext(dir, {path});
        c.binary = true; // the sample lines hold NUL bytes
        // Only the data folder is on the small disk. The file to sort stays in the normal
        // temporary folder, so its rewrite has room and only the table is short of it.
        c.dataDir = disk.path() / "data";
        RecordingUi ui;
        const JobResult result = runJob(panel, c, ui);
        ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
        EXPECT_TRUE(readFile(path) == expected) << "the lines differ";
    }
}

TEST(LineTableLeftovers, AFullDataFolderIsNamedInTheMessage)
{
    TempDir dir;
    test::SmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    // About 3000 of these lines carry the 2667-byte stem, some 8 million bytes even without the
    // repeats, far more than the 1 MiB disk can take. The table therefore runs out of room during
    // the job.
    const std::string original = crlf(sampleLines(11, 60000));
    const std::string path = dir.write("s.txt", original);
    JobContext c = makeContext(dir, {path});
    c.binary = true; // the sample lines hold NUL bytes
    c.dataDir = disk.path() / "data";
    RecordingUi ui;
    const JobResult result = runJob(sortPanel(false), c, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    // Compares two positions: when the message quotes names, the first quoted one must be the data
    // folder. The user then learns which disk is full and does not look for the trouble in the
    // file to be sorted.
    EXPECT_EQ(result.error.find("“" + c.dataDir.string() + "”失败："), result.error.find("“"))
        << result.error;
    EXPECT_NE(result.error.find(linedb::LineDatabase::kDiskFullReason), std::string::npos) << result.error;
    EXPECT_EQ(readFile(path), original);
    // The disk stays mounted here, so the table can still be measured. A failed load must give its
    // space back, or the full disk would stay full.
    EXPECT_LT(tableFileSize(c.dataDir), 256u << 10) << "what the job loaded is gone again";
}

} // namespace

namespace {

// Lines too long for a loading batch go into the table straight from the reader's buffer, which the reader
// must not reuse before they are stored.
TEST(LineTableLongLines, LinesTooLongForABatchComeBackWhole)
{
    TempDir dir;
    // The two lines of y are equal for 5 MiB and differ only in their last byte, and the file has
    // them in the wrong order. They come out right only if they are compared, and stored, in full.
    std::vector<std::string> lines = {"b", std::string(5 << 20, 'y') + "1", std::string(6 << 20, 'x'),
                                      "a", std::string(5 << 20, 'y') + "0", "c"};
    const std::string path = dir.write("long.txt", crlf(lines));
    for (const bool distinct : {false, true}) {
        JobContext c = makeContext(dir, {path});
        c.binary = true; // the sample lines hold NUL bytes
        RecordingUi ui;
        const Panel panel = distinct ? Panel{DistinctPanel{}} : sortPanel(false);
        ASSERT_EQ(runJob(panel, c, ui).outcome, JobOutcome::Completed);
        // No line occurs twice, so removing duplicates must give the same result as sorting, and
        // one expected content serves both panels.
        EXPECT_TRUE(readFile(path) == crlf(sorted(lines))) << "the long lines came back changed";
    }
}

} // namespace
