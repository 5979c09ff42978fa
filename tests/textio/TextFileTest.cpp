/*
 * Checks LineReader and LineWriter through real files in a temporary folder. Reading is tested
 * both ways, line by line with next() and in blocks of whole lines with nextLines(), and the same
 * table of inputs drives both. Large inputs place terminators and long lines across the reader's 1
 * MiB reads, where a line has to be put together from several pieces. The writer tests compare the
 * finished file byte for byte and check that a failed write surfaces as a FileError.
 */
#include "TestSupport.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"
#include "textio/LineWriter.h"

#include <gtest/gtest.h>

using namespace lindquay;
using lindquay::test::TempDir;

namespace {

// Copies each view into a string before asking for the next line, so the result does not depend on
// how long the reader keeps its bytes in place.
std::vector<std::string> readLines(const std::string& path)
{
    LineReader reader(path);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line))
        lines.emplace_back(line);
    return lines;
}

struct LineCase
{
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineReaderCases : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LineReaderCases, SplitsBytesIntoLines)
{
    TempDir dir;
    const auto& c = GetParam();
    EXPECT_EQ(readLines(dir.write("f.txt", c.bytes)), c.lines);
}

// Only the LF ends a line, and at most one CR before it goes with it: a CR CR LF yields a plus one
// CR. Text after the last LF is a line, but an LF at the very end opens no further one. The row
// with the NUL gives its lengths explicitly, since a string built from a plain literal would stop
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    TextFile, LineReaderCases,
    ::testing::Values(LineCase{"empty_file_has_no_lines", "", {}},
                      LineCase{"single_terminator_is_one_empty_line", "\r\n", {""}},
                      LineCase{"crlf_and_lf_both_end_lines", "a\r\nb\nc\r\n", {"a", "b", "c"}},
                      LineCase{"last_line_without_terminator_counts", "a\nb", {"a", "b"}},
                      LineCase{"trailing_empty_line_is_kept", "a\r\n\r\n", {"a", ""}},
                      LineCase{"lone_cr_is_content", "a\rb\r\nc\r", {"a\rb", "c\r"}},
                      LineCase{"cr_cr_lf_keeps_one_cr", "a\r\r\n", {"a\r"}},
                      LineCase{"nul_and_high_bytes_pass_through",
                               std::string("x\0\xff\xfe\n", 5),
                               {std::string("x\0\xff\xfe", 4)}}),
    [](const auto& info) { return info.param.name; });

// The blocks nextLines() gives, in order.
std::vector<std::string> readBlocks(const std::string& path)
{
    LineReader reader(path);
    std::vector<std::string> blocks;
    std::string_view block;
    while (reader.nextLines(block)) {
        blocks.emplace_back(block);
        // After each block the count must equal the bytes handed out so far, terminators included,
        // not the bytes already read ahead into the buffer.
        EXPECT_EQ(reader.bytesConsumed(), [&] {
            std::size_t n = 0;
            for (const auto& b : blocks)
                n += b.size();
            return n;
        }());
    }
    return blocks;
}

// Whole lines at once: the blocks put together are the file, each ends with LF but the file's last when
// that has none, and none is empty.
TEST_P(LineReaderCases, WholeLinesAtOnceAreTheFileInOrder)
{
    TempDir dir;
    const auto& c = GetParam();
    const auto blocks = readBlocks(dir.write("f.txt", c.bytes));
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_FALSE(blocks[i].empty());
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(blocks[i].back(), '\n');
        }
        joined += blocks[i];
    }
    EXPECT_EQ(joined, c.bytes);
}

TEST(TextFile, WholeLinesAtOnceCrossRefillsAndLongLines)
{
    TempDir dir;
    // Short lines over several buffers, a CR LF cut by the first refill, then lines longer than the buffer
    // and a last line without a terminator.
    std::string bytes;
    // Each line has 11 bytes, and 95,325 of them make exactly 1,048,575, one less than 1 MiB. The
    // CR added next is therefore the last byte of the first MiB and its LF the first byte of the
    // second. The resize keeps that position if the line text gets another length.
    while (bytes.size() < (1 << 20) - 1)
        bytes += "short line\n";
    bytes.resize((1 << 20) - 1);
    bytes += "\r\n";
    const std::string big(2'500'000, 'x');
    bytes += big + "\n" + big + "\r\n" + "tail";
    const auto blocks = readBlocks(dir.write("f.txt", bytes));
    ASSERT_GE(blocks.size(), 3u);
    std::string joined;
    for (const auto& b : blocks)
        joined += b;
    EXPECT_EQ(joined, bytes);
    // The unterminated tail comes as a block of its own, not joined to the whole lines before it.
    EXPECT_EQ(blocks.back(), "tail");
}

TEST(TextFile, LinesLongerThanTheBufferComeBackWhole)
{
    TempDir dir;
    const std::string big(3'500'000, 'x');
    const std::string bytes = "a\r\n" + big + "\r\n" + big + "y";
    EXPECT_EQ(readLines(dir.write("big.txt", bytes)), (std::vector<std::string>{"a", big, big + "y"}));
}

TEST(TextFile, CrLfSplitAcrossBufferRefillIsOneTerminator)
{
    TempDir dir;
    // The CR sits at the last byte of the first 1 MiB read, its LF at the first byte of the next.
    const std::string first((1 << 20) - 1, 'a');
    EXPECT_EQ(readLines(dir.write("edge.txt", first + "\r\nb")), (std::vector<std::string>{first, "b"}));
}

TEST(TextFile, MissingFileAndFolderAreFileErrorsNamingThePath)
{
    TempDir dir;
    try {
        LineReader reader(dir.file("missing.txt"));
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
        EXPECT_FALSE(e.reason().empty());
    }
    // On Linux a folder can be opened for reading, so a successful open alone does not prove that
    // there is a file to read.
    EXPECT_THROW(LineReader reader(dir.path()), FileError);
}

TEST(TextFile, WriterEndsEveryLineWithTheChosenEnding)
{
    TempDir dir;
    // Both rounds write the same path. The LF output is four bytes shorter than the CR LF one
    // before it, so the exact comparison also fails if createFile leaves old content behind.
    for (const auto ending : {LineEnding::CrLf, LineEnding::Lf}) {
        const std::string path = dir.file("out.txt");
        LineWriter writer(LineWriter::createFile(path), path, ending);
        writer.writeLine("a");
        writer.writeBlankLines(2);
        writer.writeLine(std::string(2'000'000, 'z'));
        writer.close();
        const std::string eol = ending == LineEnding::CrLf ? "\r\n" : "\n";
        EXPECT_EQ(test::readFile(path), "a" + eol + eol + eol + std::string(2'000'000, 'z') + eol);
    }
}

TEST(TextFile, WriterReportsAFullDevice)
{
    // /dev/full opens normally but fails writes with ENOSPC. The short line may still sit in the
    // writer's buffer, so the error has to come out of close() at the latest; a caller that skips
    // close() could miss it.
    LineWriter writer(LineWriter::createFile("/dev/full"), "/dev/full", LineEnding::CrLf);
    writer.writeLine("data");
    EXPECT_THROW(writer.close(), FileError);
}

} // namespace
