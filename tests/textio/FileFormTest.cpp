/*
 * Checks how the encoding, byte order mark and line end of a file are found, and whether its bytes
 * are valid in that encoding. A helper runs detectForm and finishes the validity check it may hand
 * back; tables of small files and a few very large ones then compare the description and the
 * verdict. The large files are also judged while some or all threads are refused. Further tests
 * cover reading long UTF-16 lines, a chosen line end and the encoding names accepted.
 */
#include "textio/FileForm.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/ThreadGroup.h"
#include "textio/LineReader.h"
#include "textio/Utf16.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lindquay;
using lindquay::test::TempDir;

namespace {

// What a test compares: the form as described to the user and the verdict on the whole file, not
// only on the part that detection looked at.
struct Found
{
    std::string described;
    bool valid;
};

// Joins both halves of the judgement: detection may settle validity itself or leave a check that
// has seen the bytes before checkFrom. A file that cannot be opened throws, which fails the test.
Found detect(const std::string& path, const FormChoice& choice)
{
    std::error_code ec;
    const FileDescriptor fd = platform::openForReading(path, ec);
    if (!fd)
        throw std::runtime_error("cannot open " + path);
    // Gives the size and leaves the offset at the end on purpose. Detection has to read by
    // position, and the comparison after it would show a moved offset.
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    Detection d = detectForm(fd, static_cast<std::uint64_t>(size), choice, path);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), size) << "detection moved the offset";
    // The rest of the validity is judged from checkFrom on, as the reader does.
    bool valid = !d.invalidSeen;
    if (d.check) {
        // The check already holds the state up to checkFrom, perhaps within a character, so
        // feeding must go on at exactly that byte; a gap or an overlap would change the verdict.
        std::string rest(static_cast<std::size_t>(size) - d.checkFrom, '\0');
        rest.resize(platform::readAt(fd, d.checkFrom, rest.data(), rest.size(), ec));
        d.check->feed(rest);
        // finish() stands first so that it is called even when a fault was seen before; with the
        // operands the other way round, && would skip it.
        valid = d.check->finish() && valid;
    }
    return {d.form.describe(), valid};
}

struct FormCase
{
    const char* name;
    // Given with an explicit length where it contains NUL bytes, since a plain literal would end
    // at the first one.
    std::string bytes;
    std::string encoding; // the choice
    std::string described;
    bool valid;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class DetectedForms : public ::testing::TestWithParam<FormCase>
{
};

TEST_P(DetectedForms, AreFoundOncePerFile)
{
    TempDir dir;
    const FormCase& c = GetParam();
    FormChoice choice;
    choice.encoding = c.encoding;
    const Found found = detect(dir.write("f.txt", c.bytes), choice);
    EXPECT_EQ(found.described, c.described);
    EXPECT_EQ(found.valid, c.valid);
}

// Defined ahead of the table below, which uses it while the program's globals are set up; within
// one source file that happens in the order of definition.
const std::string kGbk = "\xD6\xD0\xCE\xC4"; // 中文 in GBK

// The rows come in groups that mark the edges of a decision. With one stray byte and eight Chinese
// characters, a text with 2000 ASCII letters stays UTF-8, but one with 500 is taken for GB18030. A
// name says what the row shows, and the last column is the validity in the encoding found, so a
// right guess can still come with false. A chosen encoding is kept even where the bytes speak
// against it.
INSTANTIATE_TEST_SUITE_P(
    FileForm, DetectedForms,
    ::testing::Values(
        FormCase{"utf8_lf", "中文\nb\r\n", "auto", "UTF-8, LF", true},
        FormCase{"utf8_bom_crlf", "\xEF\xBB\xBFx\r\ny\n", "auto", "UTF-8 BOM, CR LF", true},
        FormCase{"utf16le_bom_as_notepad_saves", std::string("\xFF\xFE\x2D\x4E\r\0\n\0", 8), "auto",
                 "UTF-16LE BOM, CR LF", true},
        FormCase{"utf16be_bom_lf", std::string("\xFE\xFF\x4E\x2D\0\n", 6), "auto", "UTF-16BE BOM, LF", true},
        FormCase{"gbk_crlf", kGbk + "\r\nabc\r\n", "auto", "GB18030, CR LF", true},
        FormCase{"gb18030_bom", "\x84\x31\x95\x33" + kGbk + "\n", "auto", "GB18030 BOM, LF", true},
        FormCase{"first_line_end_decides", "a\nb\r\nc\r\n", "auto", "UTF-8, LF", true},
        FormCase{"no_line_end_at_all", "中文", "auto", "UTF-8, 无换行符", true},
        FormCase{"empty_file", "", "auto", "UTF-8, 无换行符", true},
        FormCase{"gbk_after_a_long_ascii_start", std::string(3 << 20, 'a') + "\n" + kGbk + "\n", "auto",
                 "GB18030, LF", true},
        FormCase{"gbk_with_a_bad_byte", kGbk + "\xFF\n", "auto", "GB18030, LF", false},
        FormCase{"explicit_utf8_on_gbk", kGbk + "\n", "UTF-8", "UTF-8, LF", false},
        FormCase{"explicit_utf8_keeps_its_bom", "\xEF\xBB\xBFx", "UTF-8", "UTF-8 BOM, 无换行符", true},
        FormCase{"explicit_gb18030_on_utf8_bom", "\xEF\xBB\xBFx\n", "GB18030", "GB18030, LF", true},
        FormCase{"explicit_utf16le_without_bom", std::string("a\0\n\0", 4), "UTF-16LE", "UTF-16LE, LF", true},
        FormCase{"explicit_utf16be_reads_le_bom_as_a_character", std::string("\xFF\xFE\0a", 4), "UTF-16BE",
                 "UTF-16BE, 无换行符", true},
        FormCase{"utf16_lf_in_a_unit_is_not_a_line_end", std::string("\xFF\xFE\x0A\x4E\r\0\n\0", 8), "auto",
                 "UTF-16LE BOM, CR LF", true},
        FormCase{"utf8_cut_at_the_end", "ab\xE4\xB8", "auto", "GB18030, 无换行符", true},
        // Without a byte order mark: ASCII text in UTF-16 has every other byte NUL.
        FormCase{"utf16le_without_bom", std::string("h\0i\0\r\0\n\0", 8), "auto", "UTF-16LE, CR LF", true},
        FormCase{"utf16be_without_bom", std::string("\0h\0i\0\n", 6), "auto", "UTF-16BE, LF", true},
        FormCase{"utf8_with_one_stray_byte_in_many", std::string(20000, 'a') + "\xFF\n中文字中文字中文\n",
                 "auto", "UTF-8, LF", false},
        FormCase{"utf8_with_a_stray_byte_within_the_bound", std::string(2000, 'a') + "\xFF\n中文字中文字中文\n",
                 "auto", "UTF-8, LF", false},
        FormCase{"utf8_with_too_many_stray_bytes", std::string(500, 'a') + "\xFF\n中文字中文字中文\n", "auto",
                 "GB18030, LF", false},
        // Few strays, but hardly a valid character beyond ASCII around them: a GBK word in ASCII text.
        FormCase{"ascii_with_a_gbk_word_is_gbk", std::string(20000, 'a') + "\n\xD6\xD0\xCE\xC4 key\n", "auto",
                 "GB18030, LF", true},
        FormCase{"nul_bytes_are_binary", std::string("ab\0cd\n", 6), "auto", "UTF-8, LF，看起来不是文本文件",
                 true},
        FormCase{"nul_bytes_are_binary_in_a_chosen_encoding", std::string("ab\0cd\n", 6), "GB18030",
                 "GB18030, LF，看起来不是文本文件", true},
        FormCase{"control_bytes_throughout_are_binary",
                 [] {
                     // Built in a loop to 2800 bytes, so that control bytes make up a large part
                     // of the file. FE 80 is a two-byte code in GB18030, which is why the row
                     // expects valid content that still does not look like text.
                     std::string s;
                     for (int i = 0; i < 400; ++i)
                         s += std::string("\x01\x02\x03x\x7F\xFE\x80", 7);
                     return s;
                 }(),
                 "auto", "GB18030, 无换行符，看起来不是文本文件", true},
        FormCase{"western_single_byte_is_named",
                 "Les r\xe9sum\xe9s de l'\xe9t\xe9 sont pr\xeats, merci \xe0 tous\n", "auto",
                 "GB18030, LF，可能是 windows-1252", false},
        FormCase{"short_gbk_with_ascii_is_not_doubted", "\xD6\xD0\xCE\xC4 key\r\nother\r\n", "auto",
                 "GB18030, CR LF", true},
        FormCase{"chinese_gbk_is_not_doubted", "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7\n" + kGbk + "\n",
                 "auto", "GB18030, LF", true},
        FormCase{"a_chosen_encoding_is_not_doubted", "Les r\xe9sum\xe9s de l'\xe9t\xe9 sont pr\xeats\n",
                 "GB18030", "GB18030, LF", false}),
    [](const auto& info) { return info.param.name; });

// Files large enough to be checked in several shares (when the machine has the cores), one after another,
// each with the form it has; the shares meet at 1/2, 1/3, 2/3 ... of the file, where these put a character
// across the meeting point or a fault just before it.
void eachLargeFile(
    const TempDir& dir,
    const std::function<void(const std::string& path, const std::string& form, bool valid)>& check)
{
    // 48 MiB, built once in memory; the variants below overwrite bytes without changing the
    // length, so the meeting points stay where they were computed.
    const std::size_t size = 48u << 20;
    std::string base(size, 'a');
    // A three-byte character in each 64 KiB gives the file valid characters beyond ASCII, against
    // which a single stray sequence counts for little.
    for (std::size_t i = 1000; i + 3 < size; i += 1 << 16)
        base.replace(i, 3, "中");
    base[100] = '\n';
    // The boundaries for 2 to 8 shares, 28 in all, some of them equal, such as 1/2 and 2/4. Which
    // of them come into play depends on the machine, so all are prepared. The division comes
    // before the multiplication, which rounds each share down to whole bytes.
    std::vector<std::size_t> meetings;
    for (unsigned shares = 2; shares <= 8; ++shares) {
        for (unsigned k = 1; k < shares; ++k)
            meetings.push_back(size / shares * k);
    }
    std::string across = base;
    // Starting one byte before the meeting point, the character leaves one byte in the earlier
    // share and two in the later. Neither share can judge it alone.
    for (const std::size_t at : meetings)
        across.replace(at - 1, 3, "文");
    {
        SCOPED_TRACE("characters across the meetings");
        check(dir.write("across.txt", across), "UTF-8, LF", true);
    }
    // The first meeting is the half and the last is 7/8. With size - 1 the cut character lies just
    // before the final letter, in the last share.
    for (const std::size_t at : {meetings.front(), meetings.back(), size - 1}) {
        SCOPED_TRACE(at);
        std::string cut = base;
        // The two bytes end right before the meeting point, so the earlier share ends in an open
        // character and only the first byte of the next share shows that it is never completed.
        cut.replace(at - 2, 2, "\xE4\xB8"); // a character that stops after two bytes
        // One stray sequence in so many bytes keeps the file UTF-8, but it is found.
        check(dir.write("cut.txt", cut), "UTF-8, LF", false);
    }
}

TEST(FileForm, ALargeFileIsJudgedWholeWhereverAFaultOrACharacterFalls)
{
    TempDir dir;
    eachLargeFile(dir, [](const std::string& path, const std::string& form, bool valid) {
        const Found found = detect(path, FormChoice{});
        EXPECT_EQ(found.described, form);
        EXPECT_EQ(found.valid, valid);
    });
}

// A share whose thread does not start is checked by a thread that did, or by the caller: the same verdict.
TEST(FileForm, ALargeFileIsJudgedTheSameWhenThreadsCannotStart)
{
    // Patterns of refusal, by the number of the attempt counted from 0: none may start, only the
    // first, or the second, fourth and so on. The last one refuses the very first attempt but
    // allows later ones.
    const struct
    {
        const char* name;
        bool (*allow)(int start);
    } starts[] = {{"no_thread", [](int) { return false; }},
                  {"only_the_first", [](int n) { return n == 0; }},
                  {"every_other", [](int n) { return n % 2 == 1; }}};
    TempDir dir;
    int asked = 0;
    eachLargeFile(dir, [&](const std::string& path, const std::string& form, bool valid) {
        // Judged without the hook first, so that the runs with refused threads are compared with
        // an ordinary result for the same file.
        const Found all = detect(path, FormChoice{});
        EXPECT_EQ(all.described, form);
        EXPECT_EQ(all.valid, valid);
        for (const auto& c : starts) {
            SCOPED_TRACE(c.name);
            int n = 0;
            // Takes effect for as long as the object lives, so it is declared in the loop body and
            // covers just the one detection after it. The count n starts anew with each pattern,
            // while asked adds up over all files.
            const platform::ThreadGroup::StartHook hook([&] {
                ++asked;
                return c.allow(n++);
            });
            const Found found = detect(path, FormChoice{});
            EXPECT_EQ(found.described, all.described);
            EXPECT_EQ(found.valid, all.valid);
        }
    });
    // If the hook was never asked, no thread start was attempted and the comparisons above proved
    // nothing about refusals; the test then reports itself as skipped rather than passed.
    if (asked == 0)
        GTEST_SKIP() << "one core: every file was checked in one share";
}

TEST(FileForm, Utf16LinesLongerThanTheBufferComeBackWhole)
{
    TempDir dir;
    // More than 3 MiB in UTF-8 and about twice that in UTF-16, with the Chinese characters far
    // into the line, where a lost or doubled piece would show.
    const std::string longLine = std::string(3 << 20, 'x') + "中文" + std::string(1000, 'y');
    const std::string text = "first\r\n" + longLine + "\r\nlast";
    Utf16Encoder encoder(true);
    std::string units(Utf16Encoder::maxOutput(text.size()), '\0');
    units.resize(encoder.encode(text.data(), text.size(), units.data()));
    // The byte order mark is put in front by hand, because the encoder is given only the text. The
    // reader must detect it and keep it out of the first line.
    LineReader reader(dir.write("long.txt", "\xFE\xFF" + units), FormChoice{});
    EXPECT_EQ(reader.form().describe(), "UTF-16BE BOM, CR LF");
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line))
        lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", longLine, "last"}));
    EXPECT_TRUE(reader.valid());
    // Both count the bytes of the file itself, not the shorter UTF-8 that the lines are handed out
    // in.
    EXPECT_EQ(reader.filePosition(), reader.size());
}

TEST(FileForm, ALineEndChoiceAppliesToWritingButTheFoundOneIsShown)
{
    TempDir dir;
    const std::string path = dir.write("f.txt", "a\r\n");
    std::error_code ec;
    const FileDescriptor fd = platform::openForReading(path, ec);
    FormChoice choice;
    choice.lineEnding = LineEnding::Lf;
    // The 3 is the size of the file: a, CR and LF.
    const Detection told = detectForm(fd, 3, choice, path);
    // The form carries two answers: lineEnding is the one to write with and follows the choice,
    // while describe() goes on naming what the file contains.
    EXPECT_EQ(told.form.lineEnding, LineEnding::Lf);
    EXPECT_EQ(told.form.describe(), "UTF-8, CR LF");
    // Without a choice the end found is also the one to write, so a CR LF file keeps its CR LF.
    const Detection kept = detectForm(fd, 3, FormChoice{}, path);
    EXPECT_EQ(kept.form.lineEnding, LineEnding::CrLf);
}

TEST(FileForm, EncodingNamesAreCheckedForPeople)
{
    // Capitals do not matter, and auto and system are accepted beside real encoding names.
    for (const char* name : {"auto", "AUTO", "system", "UTF-8", "utf-8", "GB18030", "UTF-16LE", "utf-16be"})
        EXPECT_NO_THROW(checkEncodingName(name)) << name;
    // Being a real encoding is not enough: UTF-32 is refused with the same exception as a name
    // that does not exist.
    for (const char* name : {"no-such-encoding", "UTF-32"})
        EXPECT_THROW(checkEncodingName(name), std::invalid_argument) << name;
}

} // namespace
