/*
 * Checks how file names appear in the program's output: names with control characters or bytes
 * that are not UTF-8 are written in the shell's $'...' form on a terminal and as they are
 * elsewhere. The first cases settle the quoting itself through quotedName and terminalText. The
 * later ones run whole commands with a CliEnvironment that says which stream is a terminal, and
 * use quotedName for the expected text. The last two cover the names in the JSON report and the
 * writing of files that have other hard links.
 */
#include "CliRunner.h"
#include "TestSupport.h"

#include "cli/TerminalText.h"
#include "job/JobReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace lindquay;
using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

struct QuoteCase
{
    const char* name;
    // A std::string and not a C string, because one case holds a zero byte in the middle of the
    // name.
    std::string text;
    std::string quoted;
};

// Makes gtest print the case's name in place of the bytes of the struct.
void PrintTo(const QuoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuotedName : public ::testing::TestWithParam<QuoteCase>
{
};

TEST_P(QuotedName, QuotesOnlyWhatATerminalWouldActOnOrCouldNotShow)
{
    EXPECT_EQ(cli::quotedName(GetParam().text), GetParam().quoted);
}

// Quotes, spaces and Chinese text alone leave a name as it is; a quote or backslash is escaped
// only once something else forces the quoting. The bytes C2 9B are valid UTF-8 for a control
// character and are escaped one by one. That literal is split because a hex escape in C++ takes in
// all the hex digits that follow, here the 3 and the 1.
INSTANTIATE_TEST_SUITE_P(
    Names, QuotedName,
    ::testing::Values(QuoteCase{"Plain", "/tmp/a b.txt", "/tmp/a b.txt"},
                      QuoteCase{"ChineseAndQuotes", "/数据/it's \"x\".txt", "/数据/it's \"x\".txt"},
                      QuoteCase{"Escape", "\x1b[31mred.txt", "$'\\e[31mred.txt'"},
                      QuoteCase{"NewlineTabReturn", "a\nb\tc\rd", "$'a\\nb\\tc\\rd'"},
                      QuoteCase{"OtherControls", std::string("a\x01\x7f", 3) + std::string(1, '\0') + "b",
                                "$'a\\x01\\x7f\\x00b'"},
                      QuoteCase{"QuoteAndBackslashInAQuotedName", "it's\\\x07", "$'it\\'s\\\\\\x07'"},
                      QuoteCase{"NotUtf8", "\xff\xfe.txt", "$'\\xff\\xfe.txt'"},
                      QuoteCase{"C1Control",
                                "a\xc2\x9b"
                                "31m",
                                "$'a\\xc2\\x9b31m'"},
                      QuoteCase{"ChineseKeptInAQuotedName", "文件\x07.txt", "$'文件\\x07.txt'"}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

TEST(TerminalText, QuotesTheNamesInAMessageAndEscapesStrayControls)
{
    // The name is taken from between the Chinese quotation marks, which stay around the quoted
    // form.
    EXPECT_EQ(cli::terminalText("写入文件“/d/\x1b[2Jx.txt”失败：没有权限"),
              "写入文件“$'/d/\\e[2Jx.txt'”失败：没有权限");
    // Each name is judged alone: the plain one stays as it is beside the one that needs quoting.
    EXPECT_EQ(cli::terminalText("“a.txt”和“b\nc.txt”"), "“a.txt”和“$'b\\nc.txt'”");
    // A line break outside the quotation marks belongs to the message and is kept.
    EXPECT_EQ(cli::terminalText("第一行\n第二行 “a.txt”"), "第一行\n第二行 “a.txt”");
    EXPECT_EQ(cli::terminalText("no name \x1b[31m here"), "no name \\x1b[31m here");
    // Without a closing mark there is no name to quote, so only the control character is escaped
    // in place.
    EXPECT_EQ(cli::terminalText("an open “quote \x07"), "an open “quote \\x07");
}

// A file whose name holds an escape sequence, in a folder of its own.
struct RedFile
{
    // The members depend on each other in this order: path is made in dir, and quoted is computed
    // from path.
    TempDir dir;
    std::string path = dir.write("\x1b[31mred\x1b[0m.txt", "a\n\nb\n");
    std::string quoted = cli::quotedName(path);
};

TEST(CliNames, OnATerminalEveryMessageQuotesANameWithControlCharacters)
{
    RedFile f;
    // If both forms were the same, the searches below could not tell a quoted name from a raw one.
    ASSERT_NE(f.quoted, f.path);
    cli::CliEnvironment terminal;
    terminal.stderrIsTerminal = true;
    // The progress line and the summary, and a failure that names the file.
    const CliRun done = runCliIn(f.dir, {"delete", "--empty", f.path}, terminal);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.err.find("[1/1] " + f.quoted), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("\x1b[31m"), std::string::npos) << done.err;
    // These runs do not pass through a fixture that sets --line-ending, so the file keeps its LF.
    EXPECT_EQ(readFile(f.path), "a\nb\n");

    // The name holds the sequence that sets a terminal's window title, so a raw message would act
    // on the terminal.
    const std::string missing = f.dir.file("gone\x1b]0;title\x07.txt");
    const CliRun failed = runCliIn(f.dir, {"sort", missing}, terminal);
    EXPECT_EQ(failed.status, 2); // refused before any file is touched
    EXPECT_NE(failed.err.find("“" + cli::quotedName(missing) + "”"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("\x1b]0;"), std::string::npos) << failed.err;
}

TEST(CliNames, OffATerminalNamesAreWrittenAsTheyAre)
{
    RedFile f;
    const CliRun done = runCliIn(f.dir, {"delete", "--empty", f.path});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.err.find(f.path + ": UTF-8, LF\n"), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find(f.quoted), std::string::npos) << done.err;
    const CliRun found = runCliIn(f.dir, {"-q", "find", "--key", "a", f.path});
    EXPECT_EQ(found.out, "文件：" + f.path + " 第1行找到：a\n");
}

// Find's entries on a terminal name the file quoted; the line itself is shown as it is, as grep shows it.
TEST(CliNames, FindEntriesOnATerminalQuoteTheFileName)
{
    RedFile f;
    const std::string plain = f.dir.write("plain.txt", "a\n");
    cli::CliEnvironment terminal;
    // Only stdout is marked as a terminal: the entries go there, and -q keeps stderr quiet.
    terminal.stdoutIsTerminal = true;
    const CliRun found = runCliIn(f.dir, {"-q", "find", "--key", "a", f.path, plain}, terminal);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "文件：" + f.quoted + " 第1行找到：a\n文件：" + plain + " 第1行找到：a\n");
}

// Find's names alone (-l) and its counts are quoted on a terminal too; a pipe gets them as they are.
TEST(CliNames, FindNamesAndCountsOnATerminalQuoteTheFileName)
{
    RedFile f;
    const std::string plain = f.dir.write("plain.txt", "a\n");
    cli::CliEnvironment terminal;
    terminal.stdoutIsTerminal = true;
    const CliRun names = runCliIn(f.dir, {"-q", "find", "--key", "a", "-l", f.path, plain}, terminal);
    EXPECT_EQ(names.status, 0) << names.err;
    EXPECT_EQ(names.out, f.quoted + "\n" + plain + "\n");
    const CliRun counts =
        runCliIn(f.dir, {"-q", "find", "--key", "a", "--count-lines", f.path, plain}, terminal);
    EXPECT_EQ(counts.out, "文件：" + f.quoted + " 找到1行\n文件：" + plain + " 找到1行\n");
    // The same command without the terminal environment gives the raw name.
    const CliRun piped = runCliIn(f.dir, {"-q", "find", "--key", "a", "-l", f.path, plain});
    EXPECT_EQ(piped.out, f.path + "\n" + plain + "\n");
}

// The JSON report shows a name that is not UTF-8 with replacement characters in "path" and exactly, in hex,
// in "path_bytes"; a UTF-8 name has no "path_bytes". Read back, the report has the name's own bytes.
TEST(CliNames, TheJsonReportKeepsANameThatIsNotUtf8AsHexBytes)
{
    TempDir dir;
    const std::string odd = dir.write("\xb2\xe2\xca\xd4-\xff.txt", "b\na\n");
    const std::string plain = dir.write("普通.txt", "d\nc\n");
    const CliRun r = runCliIn(dir, {"-q", "--report", "json", "sort", odd, plain});
    ASSERT_EQ(r.status, 0) << r.err;
    // Parsing all of stdout also proves that nothing but the report was written there.
    const auto report = nlohmann::json::parse(r.out);
    const auto& files = report["files"];
    ASSERT_EQ(files.size(), 2u);
    std::string hex;
    // The whole path is turned into hex, folder included. The unsigned type matters: a negative
    // char would give a negative index into the digits.
    for (const unsigned char c : odd) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    EXPECT_EQ(files[0]["path_bytes"], hex);
    // These three bytes are U+FFFD, the replacement character, in UTF-8.
    EXPECT_NE(files[0]["path"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
    EXPECT_EQ(files[1]["path"], plain);
    EXPECT_FALSE(files[1].contains("path_bytes"));

    const JobReport back = JobReport::fromJson(r.out);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].path, odd);
    EXPECT_EQ(back.files[1].path, plain);
}

// Without --keep-links a file's other name keeps the old content and the summary's notes say so; with it
// every name sees the new content.
TEST(CliNames, KeepLinksWritesAFileWithOtherNamesInPlace)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "b\na\n");
    const std::string other = dir.file("other.txt");
    fs::create_hard_link(a, other);

    // The sorted file takes the place of the old one under this name only, so the other link still
    // leads to the old content.
    const CliRun replaced = runCliIn(dir, {"sort", a});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(readFile(a), "a\nb\n");
    EXPECT_EQ(readFile(other), "b\na\n");
    EXPECT_NE(replaced.err.find("  “" + a + "”另有 1 个硬链接"), std::string::npos) << replaced.err;
    EXPECT_NE(replaced.err.find("--keep-links"), std::string::npos) << replaced.err;

    // After the first job the two names are separate files. Linking again from the other name
    // brings back the unsorted content, so the second job has something to change.
    fs::remove(a);
    fs::create_hard_link(other, a);
    const CliRun kept = runCliIn(dir, {"sort", "--keep-links", a});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(readFile(a), "a\nb\n");
    EXPECT_EQ(readFile(other), "a\nb\n");
    // Equal content could also come from two copies; this shows that both names are still one
    // file.
    EXPECT_TRUE(fs::equivalent(a, other));
    EXPECT_EQ(kept.err.find("硬链接"), std::string::npos) << kept.err;
}

} // namespace
