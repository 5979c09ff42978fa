/*
 * Checks the command line from its arguments to its status, its two output streams and the files
 * it leaves on disk. Most tests fill a fresh TempDir, pass an argument list to runCliIn and
 * compare the CliRun that comes back; others call runCli directly or start a program through
 * runProgram. Two tables, of refusals and of accepted spellings, drive parameterised tests, with
 * substituted() putting real paths in place of "@" words. The help tests walk the program's own
 * command and option tables, so a new entry is checked without an edit here. Locale, user and
 * working folder belong to the whole process, which is why some tests run in a child or put the
 * folder back.
 */
#include "CliRunner.h"
#include "cli/CliCommand.h"
#include "lindquay_version.h"
#include "textio/FileError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using lindquay::test::CliRun;
using lindquay::test::completedWith;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace {

// --lines counts body lines only, and the title lines are repeated in each piece. Here t is the
// title and a, b, c are the body: two to a piece gives t+a+b and t+c, so 4 lines read become 2
// files.
TEST(Cli, SplitsAndReportsCompletion)
{
    TempDir dir;
    const std::string src = dir.write("s.txt", "t\na\nb\nc\n");
    const CliRun r =
        runCliIn(dir, {"split", "--lines", "2", "--title-lines", "1", "--out", dir.file("out"), src});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a terminal, each file's form has a line of its own; the pieces take it.
    const std::string forms = src + ": UTF-8, LF\n";
    EXPECT_EQ(r.err.substr(0, forms.size()), forms);
    // The expected text stops just before the elapsed time, which differs from run to run.
    EXPECT_TRUE(completedWith(r.err.substr(forms.size()),
                              "文本文件拆分：处理 1 个文件，读取 4 行，生成 2 个文件，用时 "));
    EXPECT_EQ(readFile(dir.file("out/s-1.txt")), "t\na\nb\n");
    EXPECT_EQ(readFile(dir.file("out/s-2.txt")), "t\nc\n");
}

// With --line-ending lf, the CR LF of a.txt becomes LF and the unfinished last line of b.txt gets
// an ending. The blank line follows each file, the last one included: a, blank, b, blank. With -q
// a successful run leaves stderr empty, without even the lines naming each file's form.
TEST(Cli, MergesWithLfEndingsAndQuietly)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "a\r\n");
    const std::string b = dir.write("b.txt", "b");
    const CliRun r = runCliIn(
        dir, {"-q", "--line-ending", "lf", "merge", "--out", dir.file("m.txt"), "--blank-lines", "1", a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.file("m.txt")), "a\n\nb\n\n");
}

// One run takes three files in three encodings, and each is searched, reported and rewritten in
// its own. The find output is UTF-8 for all three, while delete must leave each file with the
// encoding, byte order mark and line endings it came with.
TEST(Cli, EachFileIsReadAndWrittenInItsOwnForm)
{
    TempDir dir;
    ::setenv("LC_ALL", "C.UTF-8", 1); // the entries go out in the terminal's encoding
    const std::string gbk = dir.write("gbk.txt", "\xD6\xD0\xCE\xC4 key\r\nother\r\n"); // 中文 in GBK
    // The length is given because the text holds NUL bytes, at which a plain C string would end.
    // The 14 bytes are the mark FF FE, then 中 CR LF x CR LF at two bytes each.
    const std::string utf16 = dir.write("w.txt", std::string("\xFF\xFE\x2D\x4E\r\0\n\0x\0\r\0\n\0", 14));
    const std::string lf = dir.write("lf.txt", "中文\nx\n");
    const CliRun found = runCliIn(dir, {"find", "--key", "中", gbk, utf16, lf});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "文件：" + gbk + " 第1行找到：中文 key\n文件：" + utf16 + " 第1行找到：中\n文件：" +
                             lf + " 第1行找到：中文\n");
    const std::string forms =
        gbk + ": GB18030, CR LF\n" + utf16 + ": UTF-16LE BOM, CR LF\n" + lf + ": UTF-8, LF\n";
    EXPECT_EQ(found.err.substr(0, forms.size()), forms);
    EXPECT_TRUE(completedWith(found.err.substr(forms.size()),
                              "特定行查找：处理 3 个文件，读取 6 行，找到 3 行，用时 "));

    const CliRun removed = runCliIn(dir, {"-q", "delete", "--key", "中", gbk, utf16, lf});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(readFile(gbk), "other\r\n");
    // The first line is gone but the mark stays: FF FE and then x CR LF, 2 + 6 = 8 bytes.
    EXPECT_EQ(readFile(utf16), std::string("\xFF\xFEx\0\r\0\n\0", 8));
    EXPECT_EQ(readFile(lf), "x\n");

    // Told explicitly, as before: the bytes read as UTF-8, every line ended with CR LF.
    const CliRun told = runCliIn(dir, {"--encoding", "utf-8", "--line-ending", "crlf", "-q", "sort", lf});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(readFile(lf), "x\r\n");
    // One line is left, so sorting has nothing to move and the check is on form alone: with the
    // encoding named and the endings kept, the same 8 bytes must come back, with one byte order
    // mark, neither lost nor doubled.
    const CliRun kept =
        runCliIn(dir, {"--encoding", "UTF-16LE", "--line-ending", "keep", "-q", "sort", utf16});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(readFile(utf16), std::string("\xFF\xFEx\0\r\0\n\0", 8));
}

// A byte that does not fit the encoding does not stop the run or count as a failure; it is
// reported in a notice naming the file and the encoding used. The notice must appear even under
// -q, since it warns that matches may have been missed.
TEST(Cli, FilesWithBytesForeignToTheirEncodingAreNamedAfterTheCompletion)
{
    TempDir dir;
    // D6 D0 is 中 in GB18030 but is not valid UTF-8, and FF cannot begin a character in either
    // encoding. The file is therefore taken as GB18030 with one foreign byte left over.
    const std::string bad = dir.write("bad.txt", "\xD6\xD0\xFF\n");
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {"find", "--key", "x", bad};
        if (quiet)
            args.insert(args.begin(), "-q");
        const CliRun r = runCliIn(dir, args);
        // No line holds the key: find's status 1, as grep's.
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string notice =
            "注意：以下文件中有不属于所用编码的字节，查找和匹配可能因此不全：" + bad + "（GB18030）\n";
        // The notice right after the completion, before the figures; alone when quiet.
        const std::string start = quiet ? notice : bad + ": GB18030, LF\n处理完成！\n" + notice;
        // Only the beginning is compared in both rounds, because the figures with their varying
        // time follow the notice when the run is not quiet. The quiet round then compares the
        // whole of stderr.
        EXPECT_EQ(r.err.substr(0, start.size()), start);
        if (quiet) {
            EXPECT_EQ(r.err, notice);
        }
    }
}

TEST(Cli, TheProgressLineOnATerminalShowsEachFilesForm)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "\xD6\xD0\r\n");
    lindquay::cli::CliEnvironment env;
    // Only this flag changes: stderr is still captured as text, but the command now writes the
    // form into its progress line instead of giving each file a line.
    env.stderrIsTerminal = true;
    const CliRun r = runCliIn(dir, {"delete", "--empty", a}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[1/1] " + a + ": GB18030, CR LF"), std::string::npos) << r.err;
    // The line is cleared before the completion; no file has a line of its own.
    EXPECT_EQ(r.err.find(a + ": GB18030, CR LF\n"), std::string::npos) << r.err;
}

TEST(Cli, FolderOptionsAppendMatchingFilesAfterTheListedOnes)
{
    TempDir dir;
    const std::string listed = dir.write("first.txt", "0\n");
    dir.write("in/one.log", "1\n");
    dir.write("in/skip.txt", "x\n");
    dir.write("in/sub/two.log", "2\n");
    const CliRun flat = runCliIn(
        dir, {"merge", "--out", dir.file("flat.txt"), listed, "--folder", dir.file("in"), "--ext", "*.log"});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(readFile(dir.file("flat.txt")), "0\n1\n");
    const CliRun deep = runCliIn(dir, {"merge", "--out", dir.file("deep.txt"), "--folder", dir.file("in"),
                                       "--ext", "*.log", "--recursive"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(readFile(dir.file("deep.txt")), "1\n2\n");
}

// Split's numbered pieces come back in their order through --folder, and a file reached twice by the walk
// goes into the job once.
TEST(Cli, FolderWalksListEachFileOnceInNaturalOrder)
{
    TempDir dir;
    std::string original;
    // 57 lines at 3 to a piece make 19 pieces, enough for numbers of one and two digits. Plain
    // byte order would put s-10 before s-2 and the merged text would no longer equal the original.
    for (int i = 1; i <= 19 * 3; ++i)
        original += "line " + std::to_string(i) + "\n";
    const std::string src = dir.write("s.txt", original);
    const CliRun split = runCliIn(dir, {"-q", "split", "--lines", "3", "--out", dir.file("pieces"), src});
    ASSERT_EQ(split.status, 0) << split.err;
    // Without pieces of two digits the merge below would pass in plain byte order too, so the test
    // stops here if the last one is absent.
    ASSERT_TRUE(std::filesystem::exists(dir.file("pieces/s-19.txt")));
    const CliRun merge =
        runCliIn(dir, {"-q", "merge", "--out", dir.file("back.txt"), "--folder", dir.file("pieces")});
    ASSERT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(readFile(dir.file("back.txt")), original);

    dir.write("in/a.txt", "a\nb\n");
    std::filesystem::create_symlink("a.txt", dir.path() / "in/link.txt");
    const CliRun removed = runCliIn(dir, {"-q", "delete", "--from", "1", "--to", "1", "--folder",
                                          dir.file("in"), "--folder", dir.file("in") + "/"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(readFile(dir.file("in/a.txt")), "b\n") << "one line deleted, not one per name of the file";
}

// From a working folder whose whole path is longer than the system takes in one name (PATH_MAX, 4096 bytes),
// the commands work on files named relative to it. In a child: the working folder is the process's.
TEST(Cli, FilesNamedRelativeToAWorkingFolderDeeperThanThePathLimit)
{
    TempDir dir;
    // An absolute path, worked out before the child moves: the data folder stays at the top of the
    // test's folder and out of the deep one.
    const std::string data = dir.file("data");
    // The child reports by number: 100 to 102 mean that the deep folder could not be set up, 1 to
    // 7 name the step that failed, and 0 means that all passed.
    const int failed = lindquay::test::runInChild([&] {
        if (::chdir(dir.path().c_str()) != 0)
            return 100;
        const std::string step(200, 'd');
        // Each level is made and entered by its short name, because no single path to the bottom
        // would be accepted by the system. 25 levels of 200 characters and a slash come to 5025
        // bytes, past the 4096 that the test needs.
        for (int i = 0; i < 25; ++i) {
            if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0)
                return 101;
        }
        // The buffer must be larger than PATH_MAX, since the path expected here does not fit in
        // 4096 bytes. The size is then checked, so that the steps cannot pass in a folder that is
        // not deep enough.
        char cwd[8192];
        if (::getcwd(cwd, sizeof cwd) == nullptr || std::string(cwd).size() <= 4096)
            return 102;
        // One command to run in the deep folder, the file to read afterwards and the bytes it must
        // hold. The file name is relative, like those in args.
        struct Step
        {
            std::vector<std::string> args;
            const char* file;
            std::string expected;
        };
        // The steps are a chain and their order matters: delete, headtail, sort and dedup rewrite
        // a.txt in place, and the next step starts from the result. It goes from b a c to a c,
        // then a; c;, then c; a; and, after dedup, a; c; again. Split cuts that into pieces, and
        // the last step merges them back. A step added in the middle changes what the later ones
        // must expect.
        const std::vector<Step> steps{
            {{"merge", "--out", "deep.txt", "a.txt"}, "deep.txt", "b\na\nc\n"},
            {{"delete", "--from", "1", "a.txt"}, "a.txt", "a\nc\n"},
            {{"headtail", "--tail", ";", "a.txt"}, "a.txt", "a;\nc;\n"},
            {{"sort", "--descending", "a.txt"}, "a.txt", "c;\na;\n"},
            {{"dedup", "a.txt"}, "a.txt", "a;\nc;\n"},
            {{"split", "--lines", "1", "--out", "pieces", "a.txt"}, "pieces/a-2.txt", "c;\n"},
            {{"merge", "--out", "back.txt", "--folder", "pieces"}, "back.txt", "a;\nc;\n"},
        };
        {
            // The inner block closes the stream, and so writes the text out, before the first step
            // reads the file.
            std::ofstream a("a.txt", std::ios::binary);
            a << "b\na\nc\n";
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::vector<std::string> args{"-q", "--data-dir", data};
            args.insert(args.end(), steps[i].args.begin(), steps[i].args.end());
            std::ostringstream out, err;
            const int status = lindquay::cli::runCli(args, out, err);
            std::ifstream in(steps[i].file, std::ios::binary);
            const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Stops at the first failure, since the later steps build on this one's file. The
            // step's index plus one is returned, so that 0 stays free for success.
            if (status != 0 || got != steps[i].expected) {
                std::fprintf(stderr, "%s: status %d, %s\n", steps[i].args[0].c_str(), status,
                             err.str().c_str());
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    });
    EXPECT_EQ(failed, 0) << "0: all done; 1 and up: the step that failed (its message is on stderr)";
}

// One command line that must be refused, with the status and message it must give. The name
// becomes part of the test's name, so it has to be unique in the table and made of ASCII letters,
// digits and underscores, as GoogleTest requires.
struct ExitCase
{
    const char* name;
    // "@" stands for an existing input file, "@out" for a folder that does not exist yet, "@missing" for a
    // file that does not exist, "@dir" for the test's folder; the same words in line stand for their paths.
    std::vector<std::string> args;
    int status;
    std::string line; // the whole of stderr, one line
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as ExitCase.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliExit : public ::testing::TestWithParam<ExitCase>
{
};

// Replaces each word in turn throughout the text. The search goes on behind the path just put in,
// so a path that contains the word does not make it loop. Later words are still looked for in
// paths put in earlier, so no path may contain "@". Words must not be empty, and the caller must
// list longer ones before those they begin with.
std::string substituted(std::string text, const std::vector<std::pair<std::string, std::string>>& words)
{
    // Longest words first, so "@out" is not read as "@" + "out".
    for (const auto& [word, path] : words) {
        for (std::size_t at = text.find(word); at != std::string::npos;
             at = text.find(word, at + path.size()))
            text.replace(at, word.size(), path);
    }
    return text;
}

// Every refusal must come before any work: one line on stderr, nothing on stdout, the input
// unchanged and the output folder not even created. Both the arguments and the expected line go
// through the same words, so a message is checked with the real path in it.
TEST_P(CliExit, GivesTheStatusAndOneLineSayingWhy)
{
    TempDir dir;
    const std::string input = dir.write("in.txt", "a\n");
    const std::vector<std::pair<std::string, std::string>> words = {{"@missing", dir.file("missing.txt")},
                                                                    {"@out", dir.file("out")},
                                                                    {"@dir", dir.path().string()},
                                                                    {"@", input}};
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args)
        a = substituted(a, words);
    const CliRun r = runCliIn(dir, args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(r.err, substituted(GetParam().line, words) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(input), "a\n") << "no input changed";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << "nothing written";
}

// The name limit belongs to the file system, so it is asked for rather than written down as 255.
// It goes into the message expected when --name-chars asks for names that are too long.
const std::string kNameMax =
    std::to_string(::pathconf(std::filesystem::temp_directory_path().c_str(), _PC_NAME_MAX));

// Each case is wrong in one respect and otherwise usable, so that the message can only come from
// the fault it is named after. Messages from the command's own checks are the window's words with
// the option added; those about usage start with the program's name. A literal "@" cannot appear
// in a case, as it would be replaced by a path.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliExit,
    ::testing::Values(
        // The command's own checks.
        ExitCase{"empty_list", {"split", "--lines", "2", "--out", "@out"}, 2, "没有需要处理的文件！"},
        ExitCase{"check_refuses_and_names_the_option",
                 {"split", "--out", "@out", "@"},
                 2,
                 "请输入以多少行作为一个拆分单元？（对应选项 --lines）"},
        ExitCase{"blank_number_left_to_the_check",
                 {"delete", "--from", " ", "@"},
                 2,
                 "请输入要删除的行！（对应选项 --from）"},
        ExitCase{"missing_out_dir",
                 {"split", "--lines", "2", "@"},
                 2,
                 "请选择分拆后新文件输出目录？（用 --out DIR 指定输出目录）"},
        ExitCase{"name_longer_than_the_folder_takes",
                 {"split", "--lines", "2", "--out", "@out", "--name-chars", "252", "@"},
                 2,
                 "分割后新文件名的长度超出系统文件名长度限制（最长 " + kNameMax +
                     " 字节）！请重新输入！（对应选项 --name-chars）"},
        // Values that cannot be what the option asks for.
        // A number box's value is refused in the box's own words, as in the window.
        ExitCase{
            "file_taken_as_the_number",
            {"split", "--out", "@out", "--lines", "@"},
            2,
            "“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --lines）"},
        ExitCase{
            "number_out_of_range",
            {"split", "--lines", "-5", "--out", "@out", "@"},
            2,
            "“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --lines）"},
        ExitCase{"number_beyond_16_bits",
                 {"split", "--lines", "5", "--out", "@out", "--name-chars", "32768", "@"},
                 2,
                 "“提取新文件首行前…字符作为文件名”中应填写 0 至 32767 之间的整数，请重新输入！（对应选项 "
                 "--name-chars）"},
        ExitCase{"find_count_zero",
                 {"find", "--key", "a", "--count", "0", "@"},
                 2,
                 "“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --count）"},
        // The last one counts, but every one given is checked.
        ExitCase{
            "repeated_number_checked_each_time",
            {"merge", "--out", "@out", "--blank-lines", "x", "--blank-lines", "1", "@"},
            2,
            "“文件之间插入…条空行”中应填写 0 至 32767 之间的整数，请重新输入！（对应选项 --blank-lines）"},
        ExitCase{"out_is_a_file",
                 {"split", "--lines", "2", "--out", "@", "@"},
                 2,
                 "lindquay-cli: --out: '@' is a file, not a folder"},
        ExitCase{"folder_does_not_exist",
                 {"merge", "--out", "@out", "--folder", "@missing"},
                 2,
                 "lindquay-cli: --folder: '@missing' does not exist"},
        ExitCase{"folder_is_a_file",
                 {"merge", "--out", "@out", "--folder", "@"},
                 2,
                 "lindquay-cli: --folder: '@' is not a folder"},
        ExitCase{"bad_line_ending",
                 {"--line-ending", "cr", "merge", "--out", "@out", "@"},
                 2,
                 "lindquay-cli: --line-ending: takes keep, crlf or lf, not 'cr'"},
        ExitCase{"bad_pattern",
                 {"merge", "--out", "@out", "--folder", "@dir", "--ext", "*.t?t"},
                 2,
                 "lindquay-cli: --ext: takes a pattern such as *.txt (no '?'), not '*.t?t'"},
        ExitCase{"unknown_encoding",
                 {"--encoding", "klingon", "merge", "--out", "@out", "@"},
                 2,
                 "lindquay-cli: --encoding: 未知的文本编码：klingon"},
        ExitCase{"replace_group_the_pattern_lacks",
                 {"replace", "--regex", "--key", "(a)", "--with", "$2", "@"},
                 2,
                 "“替换为”引用了分组 $2，但正则表达式只有 1 个分组（对应选项 --with）"},
        ExitCase{"replace_without_with",
                 {"replace", "--key", "a", "@"},
                 2,
                 "lindquay-cli: replace needs --with (an empty --with '' deletes the matched text) (see "
                 "lindquay-cli replace --help)"},
        ExitCase{
            "convert_without_to_or_detect",
            {"convert", "@"},
            2,
            "lindquay-cli: convert needs exactly one of --to, --detect (see lindquay-cli convert --help)"},
        ExitCase{
            "convert_to_an_unknown_form",
            {"convert", "--to", "latin1", "@"},
            2,
            "lindquay-cli: --to: takes utf-8, utf-8-bom, gb18030, utf-16le, utf-16be or keep, not 'latin1'"},
        // Nothing to do.
        ExitCase{"headtail_without_options",
                 {"headtail", "@"},
                 2,
                 "请在“行首：自定义”或“行尾：自定义”中输入要加在每行前后的文字！（对应选项 --head）"},
        ExitCase{"headtail_empty_head",
                 {"headtail", "--head", "", "@"},
                 2,
                 "请在“行首：自定义”或“行尾：自定义”中输入要加在每行前后的文字！（对应选项 --head）"},
        // Wrong usage.
        ExitCase{"no_command", {"-q"}, 2, "lindquay-cli: no command given (see lindquay-cli --help)"},
        ExitCase{"unknown_command",
                 {"frobnicate", "@"},
                 2,
                 "lindquay-cli: unknown command 'frobnicate' (see lindquay-cli --help)"},
        ExitCase{"unknown_option",
                 {"split", "--bogus=1", "@"},
                 2,
                 "lindquay-cli: unknown option '--bogus' for split (see lindquay-cli split --help)"},
        ExitCase{"unknown_short_option",
                 {"split", "-qx", "@"},
                 2,
                 "lindquay-cli: unknown option '-x' for split (see lindquay-cli split --help)"},
        ExitCase{"command_option_before_the_command",
                 {"--lines", "5", "split", "@"},
                 2,
                 "lindquay-cli: unknown option '--lines' (see lindquay-cli --help)"},
        ExitCase{"ambiguous_option",
                 {"sort", "--d", "@"},
                 2,
                 "lindquay-cli: ambiguous option '--d' for sort: --data-dir, --descending or --dry-run (see "
                 "lindquay-cli sort --help)"},
        ExitCase{
            "option_without_value", {"merge", "@", "--out"}, 2, "lindquay-cli: option '--out' needs a value"},
        ExitCase{"flag_with_value",
                 {"sort", "--descending=yes", "@"},
                 2,
                 "lindquay-cli: option '--descending' takes no value"},
        ExitCase{"delete_needs_one_mode",
                 {"delete", "--empty", "--from", "1", "@"},
                 2,
                 "lindquay-cli: delete needs exactly one of --from, --key, --empty, --only (see lindquay-cli "
                 "delete --help)"},
        // A listed file that does not exist, found before any file is touched.
        ExitCase{"missing_file_refused",
                 {"merge", "--out", "@out", "@missing"},
                 2,
                 "lindquay-cli: 打开文件“@missing”失败：文件或文件夹不存在"}),
    [](const auto& info) { return info.param.name; });

// One accepted way of writing a merge command and the text it must produce. The result shows which
// words were taken as options, as values and as files, and in what order.
struct FormCase
{
    const char* name;
    // Run in the test's folder, which holds a.txt, "-b.txt" and "sort"; "@m" stands for the output file.
    std::vector<std::string> args;
    std::string merged; // what @m holds afterwards
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliForms : public ::testing::TestWithParam<FormCase>
{
};

// The test moves into its folder so that the files can be given by bare name. An absolute path
// would begin with a slash, and then neither "-b.txt" could be mistaken for an option nor "sort"
// for a command.
TEST_P(CliForms, ReadAsGnuToolsDo)
{
    TempDir dir;
    dir.write("a.txt", "a\n");
    dir.write("-b.txt", "b\n");
    dir.write("sort", "s\n");
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args)
        a = substituted(a, {{"@m", dir.file("m.txt")}});
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const CliRun r = runCliIn(dir, args);
    // Put back before the checks, because later tests in this process share the working folder.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("m.txt")), GetParam().merged);
}

// The first word that is not an option is the command, and later ones are files, even one called
// sort. A shortened long name works as long as it fits a single option: --o is enough for --out
// and --blank for --blank-lines. After "--" a leading dash no longer marks an option, so -b.txt is
// merged as a file.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliForms,
    ::testing::Values(
        FormCase{"value_after_equals",
                 {"--line-ending=lf", "merge", "--out=@m", "--blank-lines=1", "a.txt"},
                 "a\n\n"},
        FormCase{"options_after_the_files",
                 {"merge", "a.txt", "sort", "--out", "@m", "--line-ending", "lf"},
                 "a\ns\n"},
        FormCase{"global_options_after_the_command",
                 {"merge", "-q", "--out", "@m", "a.txt", "--encoding", "utf-8", "--line-ending=lf"},
                 "a\n"},
        FormCase{"last_of_a_repeated_option_counts",
                 {"merge", "--blank-lines", "3", "--out", "@m", "--blank-lines", "0", "a.txt"},
                 "a\n"},
        FormCase{
            "long_names_cut_short", {"merge", "--o", "@m", "--blank=1", "--line-e=lf", "a.txt"}, "a\n\n"},
        FormCase{"double_dash_ends_the_options", {"merge", "--out", "@m", "--", "-b.txt", "a.txt"}, "b\na\n"},
        FormCase{"a_file_named_like_a_command", {"merge", "--out", "@m", "sort", "a.txt"}, "s\na\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Cli, FolderThatCannotBeListedIsRefused)
{
    TempDir dir;
    // Others get the right to pass through the test's folder but not to list it. Without that the
    // child, running as another user, would be stopped here and never reach the locked folder.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Root lists any folder: the child runs as nobody.
    const int status = lindquay::test::runInChild([&] {
        // The change of user cannot be undone, which is one more reason for the child. An ordinary
        // user needs no change, as the folder's permissions shut out its owner too. Status 3 keeps
        // a failed change apart from a wrong message, which gives 1.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            return 3;
        const CliRun r = runCliIn(dir, {"merge", "--out", dir.file("m.txt"), "--folder", locked});
        // The reason in the program's own words, as every failure gives it.
        return r.status == 2 && r.err == "lindquay-cli: --folder: '" + locked +
                                             "' cannot be listed: " + lindquay::systemErrorText(EACCES) + "\n"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    // Opened again so that the folder can be listed, as removing a tree does.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST(Cli, HelpListsEveryCommandAndEachCommandsOptions)
{
    TempDir dir;
    const CliRun all = runCliIn(dir, {"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    for (const auto& command : lindquay::cli::commandTable())
        EXPECT_NE(all.out.find(std::string("\n  ") + command.name), std::string::npos) << command.name;
    for (const auto& command : lindquay::cli::commandTable()) {
        // Help wins over whatever else is wrong on the line.
        for (const std::vector<std::string>& args : {std::vector<std::string>{command.name, "--help"},
                                                     {"-h", command.name, "--lines", "x", "--bogus"}}) {
            // The second argument list holds a bad number and an unknown option after -h, and must
            // still print the help with status 0.
            const CliRun one = runCliIn(dir, args);
            EXPECT_EQ(one.status, 0) << command.name;
            // rfind with position 0 can match only at the very start, so this asks whether the
            // output begins with the usage line.
            EXPECT_EQ(one.out.rfind(std::string("usage: lindquay-cli [GLOBAL OPTIONS] ") + command.name, 0),
                      0)
                << one.out;
            for (const auto& option : command.options)
                EXPECT_NE(one.out.find(std::string("--") + option.name +
                                       (!option.takesValue()   ? std::string()
                                        : option.optionalValue ? "[=" + std::string(option.valueName) + "]"
                                                               : " " + std::string(option.valueName))),
                          std::string::npos)
                    << command.name << " --" << option.name;
            EXPECT_NE(one.out.find("--encoding NAME"), std::string::npos);
        }
    }
}

// Each option's names in one column and its help from column 26, or on the next line when the names reach it.
TEST(Cli, HelpShowsEveryOptionInTwoColumnsUnderItsGroup)
{
    using lindquay::cli::OptionSpec;
    // Builds the expected row, with the line ends on both sides so that only a whole line matches.
    // "  --out DIR" is 11 characters and gets 15 spaces. At 25 characters one space is left; from
    // 26 on the help moves to the next line, indented by 26.
    const auto row = [](const std::string& names, const std::string& help) {
        const std::string left = "  " + names;
        return "\n" + left +
               (left.size() < 26 ? std::string(26 - left.size(), ' ') : "\n" + std::string(26, ' ')) + help +
               "\n";
    };
    const auto optionRow = [&](const OptionSpec& option) {
        std::string names = std::string("--") + option.name;
        if (option.shortName)
            names = std::string("-") + option.shortName + ", " + names;
        if (option.optionalValue)
            names += std::string("[=") + option.valueName + "]";
        else if (option.takesValue())
            names += std::string(" ") + option.valueName;
        return row(names, option.help);
    };
    const std::vector<std::string> globalGroups = {"\nGlobal options:\n",
                                                   "\nThe file list: the FILEs in the order given, then:\n"};
    TempDir dir;
    const CliRun all = runCliIn(dir, {"--help"});
    std::size_t at = 0;
    for (const auto& heading : globalGroups) {
        // Each search starts where the last heading was found, so this checks the order of the
        // headings as well as their presence. The Commands heading below must come after both.
        at = all.out.find(heading, at);
        EXPECT_NE(at, std::string::npos) << heading;
    }
    EXPECT_NE(all.out.find("\nCommands:\n", at), std::string::npos);
    for (const auto& command : lindquay::cli::commandTable())
        EXPECT_NE(all.out.find(row(command.name, command.summary)), std::string::npos) << command.name;
    for (const auto& command : lindquay::cli::commandTable()) {
        const CliRun one = runCliIn(dir, {command.name, "--help"});
        EXPECT_EQ(one.out.rfind(std::string("usage: lindquay-cli [GLOBAL OPTIONS] ") + command.name + " " +
                                    command.synopsis + " [FILE ...]\n  " + command.summary + "\n\nOptions:\n",
                                0),
                  0)
            << one.out;
        EXPECT_LT(one.out.find("\nOptions:\n"), one.out.find(globalGroups[0]));
        EXPECT_LT(one.out.find(globalGroups[0]), one.out.find(globalGroups[1]));
        for (const auto& option : command.options)
            EXPECT_NE(one.out.find(optionRow(option)), std::string::npos)
                << command.name << " --" << option.name;
        // The global options must read the same in the general help and in that of every command,
        // so one expected row is looked for in both.
        for (const auto& option : lindquay::cli::globalOptions()) {
            EXPECT_NE(one.out.find(optionRow(option)), std::string::npos)
                << command.name << " --" << option.name;
            EXPECT_NE(all.out.find(optionRow(option)), std::string::npos) << "--" << option.name;
        }
    }
}

TEST(Cli, VersionNamesTheProgramAndItsVersion)
{
    TempDir dir;
    // --version is accepted alone and after a command, where it wins over running the command.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"sort", "--version"}}) {
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("lindquay-cli ") + lindquay::kVersion + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// The built program is started here, so its own start-up and its real output streams are covered
// too. Stderr is not a terminal in this run, so the file's form has a line of its own.
TEST(Cli, RealBinaryRunsAJob)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "x\ny\n");
    const CliRun r = lindquay::test::runProgram(
        LINDQUAY_CLI_PATH, {"--data-dir", dir.file("data"), "merge", "--out", dir.file("m.txt"), a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string forms = a + ": UTF-8, LF\n";
    EXPECT_EQ(r.err.substr(0, forms.size()), forms);
    EXPECT_TRUE(completedWith(r.err.substr(forms.size()),
                              "文本文件合并：处理 1 个文件，读取 2 行，写入 2 行，用时 "));
    EXPECT_EQ(readFile(dir.file("m.txt")), "x\ny\n");
}

// split --size against split -C: the same pieces, in the same order. (split -C cuts a line longer than the
// size, which Split never does: the lines here are at most 97 bytes.)
TEST(CliSplitSize, AgreesWithGnuSplitC)
{
    // The comparison needs the system's split, so the test is skipped, not failed, where there is
    // none.
    if (!std::filesystem::exists("/usr/bin/split"))
        GTEST_SKIP() << "no split here";
    ::setenv("LC_ALL", "C.UTF-8", 1);
    TempDir dir;
    std::string content;
    // The lengths run through 0 to 96 in a scattered order, so empty lines and lines close to the
    // smallest size both occur. With its line end the longest is 97 bytes, under the 100 of the
    // first round. The index i % 3 picks only a, b or c, so each character is one byte.
    for (int i = 0; i < 400; ++i)
        content += std::string(static_cast<std::size_t>((i * 37) % 97), "abc中文"[i % 3]) + "\n";
    const std::string source = dir.write("s.txt", content);
    // 1K is 1024 bytes to GNU split, so the pieces agree only if --size reads the suffix in the
    // same way.
    for (const char* size : {"100", "128", "1K"}) {
        SCOPED_TRACE(size);
        const std::string mine = dir.file(std::string("mine-") + size);
        const std::string gnu = dir.file(std::string("gnu-") + size);
        // GNU split writes its pieces into a folder that already exists, while the command under
        // test makes its --out folder itself.
        std::filesystem::create_directories(gnu);
        const CliRun r = runCliIn(
            dir, {"-q", "--data-dir", dir.file("data"), "split", "--size", size, "--out", mine, source});
        ASSERT_EQ(r.status, 0) << r.err;
        // Numbers of four digits, from x0000 on, make the order by name the order of the pieces.
        const CliRun g =
            lindquay::test::runProgram("/usr/bin/split", {"-C", size, "-d", "-a", "4", source, gnu + "/x"});
        ASSERT_EQ(g.status, 0) << g.err;
        const auto gnuPieces = lindquay::test::listFolder(gnu);
        // The counts must match before pieces are compared by index. The loop pairs the k-th name
        // listed with s-(k+1).txt, so it relies on listFolder giving names in order. The command's
        // own names are built from the number, because without leading zeros they would not sort
        // that way.
        ASSERT_EQ(lindquay::test::listFolder(mine).size(), gnuPieces.size());
        for (std::size_t k = 0; k < gnuPieces.size(); ++k)
            EXPECT_EQ(readFile(mine + "/s-" + std::to_string(k + 1) + ".txt"),
                      readFile(gnu + "/" + gnuPieces[k]))
                << k;
    }
}

} // namespace
