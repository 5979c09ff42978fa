// Replace text and Convert through the job: their checks, what they leave alone, their reports, undo, and
// Convert's stops and its listing of the files' forms.
#include "CheckCases.h"
#include "TestSupport.h"

#include "commands/JobRunner.h"
#include "commands/Undo.h"
#include "textio/TextCodec.h"
#include "textio/Utf16.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// The file's bytes, inode and modification time: what a file left alone keeps.
struct FileState
{
    std::string bytes;
    // Shows a file replaced by another with the same bytes, which comparing the content alone
    // would miss.
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

// Prints the bytes escaped, so that a failed comparison shows CR, LF and bytes that are not text
// instead of sending them raw to the terminal.
std::ostream& operator<<(std::ostream& os, const FileState& s)
{
    return os << ::testing::PrintToString(s.bytes) << " inode " << s.inode << " mtime " << s.mtimeNs;
}

FileState stateOf(const std::string& path)
{
    struct stat st
    {
    };
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Seconds and nanoseconds joined into one number. The 1,000,000,000 seconds that oldFile sets
    // become 10^18, which fits in 64 signed bits (up to about 9.2 * 10^18).
    return {readFile(path), st.st_ino, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A file whose modification time lies in the past, so that a rewrite shows even within one clock tick.
std::string oldFile(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.write(name, bytes);
    // Access and modification time, both in September 2001. They are set after the write, which
    // would otherwise put the current time back.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

ReplacePanel replacing(std::string key, std::string with, bool regex = false)
{
    ReplacePanel panel;
    panel.key = std::move(key);
    panel.replacement = std::move(with);
    panel.regex = regex;
    return panel;
}

// A context that keeps each file's own encoding and line ends.
JobContext ownForms(const TempDir& dir, std::vector<std::string> files)
{
    JobContext context = test::makeContext(dir, std::move(files));
    context.encoding = "auto";
    // With no line end chosen, lines keep the ends they have; a test that wants one end for all
    // sets it afterwards.
    context.lineEnding.reset();
    return context;
}

struct RefusalCase
{
    const char* name;
    ReplacePanel panel;
    std::string message; // a prefix of it for a pattern's error
    // The entry that has to get the focus, so that the user lands on the field at fault: the key
    // or the replacement.
    Entry focus;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplaceRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

// Runs each panel on a file that it could otherwise work on and expects one message, the focus on
// the right entry, and a file with the same bytes, inode and time as before.
TEST_P(ReplaceRefusals, AreShownBeforeAnyFileIsTouched)
{
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string path = oldFile(dir, "in.txt", "aaa\nbbb\n");
    const FileState before = stateOf(path);
    JobContext context = ownForms(dir, {path});
    RecordingUi ui;
    const JobResult result = runJob(c.panel, context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Refused);
    ASSERT_EQ(ui.messages().size(), 1u);
    // Compares only as much of the message as the case gives, so the pattern library's own wording
    // after the prefix is not tied down.
    EXPECT_EQ(ui.messages()[0].substr(0, c.message.size()), c.message);
    // The recording ui logs a focus change as "focus:" and the entry's name. It is looked for
    // anywhere among the calls, so its order relative to the message is not checked.
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "focus:" + std::string(test::entryName(c.focus))),
              ui.calls.end());
    EXPECT_EQ(stateOf(path), before);
    EXPECT_EQ(test::userFiles(dir), std::vector<std::string>{"in.txt"});
}

// Positions in the messages count characters from 1: "(a" fails at 3, just past its end, where the
// closing bracket is missed, and the lone $ in "5$" is character 2. The replacement cases with a $
// need regex on, and the line break cases show that a plain key and a replacement have to stay
// within one line.
INSTANTIATE_TEST_SUITE_P(
    Replace, ReplaceRefusals,
    ::testing::Values(
        RefusalCase{"empty_key", replacing("", "x"), "请输入要查找并替换的内容！", Entry::ReplaceKey},
        RefusalCase{"bad_pattern", replacing("(a", "x", true), "正则表达式有误（第 3 个字符）：",
                    Entry::ReplaceKey},
        RefusalCase{"group_the_pattern_lacks", replacing("(a)", "$2", true),
                    "“替换为”引用了分组 $2，但正则表达式只有 1 个分组", Entry::ReplaceWith},
        RefusalCase{"name_the_pattern_lacks", replacing("(?<x>a)", "${y}", true),
                    "“替换为”引用了分组名“y”，但正则表达式没有这个名字的分组", Entry::ReplaceWith},
        RefusalCase{"lone_dollar", replacing("a", "5$", true), "“替换为”中第 2 个字符处的 $ 用法有误",
                    Entry::ReplaceWith},
        RefusalCase{"line_break_in_the_replacement", replacing("a", "x\ny"), "“替换为”不能含有换行符",
                    Entry::ReplaceWith},
        RefusalCase{"line_break_in_a_plain_key", replacing("a\nb", "x"), "“查找内容”", Entry::ReplaceKey}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replace, EachLineKeepsItsOwnEndAndAFileWithoutAMatchIsLeftAlone)
{
    TempDir dir;
    // Four lines ending in CR LF, LF, CR LF and nothing. Three of them hold an x, one each, which
    // gives the 3 changed lines and 3 replacements below.
    const std::string mixed = oldFile(dir, "mixed.txt", "a x\r\nb\nx c\r\nno end x");
    const std::string none = oldFile(dir, "none.txt", "nothing\r\nhere\n");
    const FileState noneBefore = stateOf(none);
    JobContext context = ownForms(dir, {mixed, none});
    RecordingUi ui;
    ReplacePanel panel = replacing("x", "yy");
    const JobResult result = runJob(panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(mixed), "a yy\r\nb\nyy c\r\nno end yy");
    EXPECT_EQ(stateOf(none), noneBefore);
    ASSERT_TRUE(result.report);
    ASSERT_EQ(result.report->files.size(), 2u);
    EXPECT_EQ(result.report->files[0].linesChanged, 3u);
    EXPECT_EQ(result.report->files[0].replacements, 3u);
    EXPECT_FALSE(result.report->files[0].unchanged);
    EXPECT_TRUE(result.report->files[1].unchanged);
    const std::string summary = result.report->summary();
    // The elapsed time differs from run to run, so the summary is cut before it. The 6 lines read
    // are 4 from the first file and 2 from the second.
    EXPECT_EQ(summary.substr(0, summary.find("，用时")),
              "文本替换：处理 2 个文件，读取 6 行，修改 3 行，替换 3 处，1 个文件无变化");
    const auto details = result.report->details();
    ASSERT_GE(details.size(), 2u);
    // Both files mix their line ends, yet each is listed as CR LF, the end of its first line.
    EXPECT_EQ(details[0], mixed + "：读取 4 行，修改 3 行，替换 3 处；UTF-8，CR LF");
    EXPECT_EQ(details[1], none + "：读取 2 行，无变化；UTF-8，CR LF");

    // A line end chosen for every file ends every line so.
    JobContext lf = ownForms(dir, {mixed});
    // Unlike the first run, which left the last line without an end, a chosen line end is also
    // given to the last line.
    lf.lineEnding = LineEnding::Lf;
    panel = replacing("yy", "z");
    ASSERT_EQ(runJob(panel, lf, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(readFile(mixed), "a z\nb\nz c\nno end z\n");
}

TEST(Replace, IsUndoneAsAWholeAndLeavesNothingBehind)
{
    TempDir dir;
    const std::string a = dir.write("src/a.c", "int old_name(x);\nold_name(y) + 1;\n");
    const std::string b = dir.write("src/b.h", "/* old_name(z) */\r\n");
    const std::string c = dir.write("src/c.c", "untouched(old)\n");
    // The third file holds "old" but not "old_name(", so it has no match and has to keep its inode
    // and time through both the job and the undo.
    const FileState aBefore = stateOf(a), bBefore = stateOf(b), cBefore = stateOf(c);
    JobContext context = ownForms(dir, {a, b, c});
    context.jobs = 3;
    RecordingUi ui;
    // After C++ escaping the pattern is old_name\((\w+)\). Its one group holds the argument, which
    // $1 puts back: old_name(y) becomes new_name(y).
    const JobResult result = runJob(replacing("old_name\\((\\w+)\\)", "new_name($1)", true), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(a), "int new_name(x);\nnew_name(y) + 1;\n");
    EXPECT_EQ(readFile(b), "/* new_name(z) */\r\n");
    EXPECT_EQ(stateOf(c), cBefore);
    EXPECT_EQ(test::listFolder(dir.path() / "src"), (std::vector<std::string>{"a.c", "b.h", "c.c"}));
    // Undo gets a fresh context with just the data folder, which shows that the job's record there
    // is enough to find and restore the files.
    JobContext undoContext;
    undoContext.dataDir = context.dataDir;
    ASSERT_EQ(undoLastJob(undoContext).outcome, JobOutcome::Completed);
    // Only the bytes are compared for the two restored files; the inode and time are not part of
    // what this test asks of undo.
    EXPECT_EQ(readFile(a), aBefore.bytes);
    EXPECT_EQ(readFile(b), bBefore.bytes);
    EXPECT_EQ(stateOf(c), cBefore);
}

TEST(Replace, APatternThatGivesUpLeavesTheFileAsItWas)
{
    TempDir dir;
    // A run of letters can be split into "a" and "aa" in a number of ways that grows like the
    // Fibonacci numbers, 8 for five letters. As no "c" follows, a backtracking matcher has to try
    // them before it can say no, and 30000 letters take it past its limits.
    const std::string path = oldFile(dir, "in.txt", "ok a\n" + std::string(30000, 'a') + "b\n");
    const FileState before = stateOf(path);
    JobContext context = ownForms(dir, {path});
    RecordingUi ui;
    const JobResult result = runJob(replacing("(a|aa)+(?=c)", "x", true), context, ui);
    // Whether the limits are reached depends on the PCRE2 build, so a pattern that finishes skips
    // the test instead of failing it.
    if (result.outcome == JobOutcome::Completed)
        GTEST_SKIP() << "PCRE2 finished this pattern within its limits here";
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    // The long run is on the second line, and the message has to name that line.
    EXPECT_NE(result.error.find("第 2 行超出了匹配的限度"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("该文件未作改动"), std::string::npos) << result.error;
    EXPECT_EQ(stateOf(path), before);
}

// ---- Convert ----

ConvertPanel converting(ConvertPanel::Target target, ConvertPanel::Ending ending = ConvertPanel::Ending::Keep,
                        bool replaceInvalid = false)
{
    ConvertPanel panel;
    panel.target = target;
    panel.lineEnding = ending;
    panel.replaceInvalid = replaceInvalid;
    return panel;
}

// Gives the text as UTF-16LE without a BOM; the cases that need one put \xFF\xFE in front
// themselves.
std::string utf16le(const std::string& utf8)
{
    Utf16Encoder encoder(false);
    // The buffer starts at the largest size the encoder may need and is cut to the bytes really
    // written once finish() has added its own after those of encode().
    std::string out(Utf16Encoder::maxOutput(utf8.size()), '\0');
    std::size_t n = encoder.encode(utf8.data(), utf8.size(), out.data());
    n += encoder.finish(out.data() + n);
    out.resize(n);
    return out;
}

struct StopCase
{
    const char* name;
    std::string bytes;
    std::string encoding; // the job's choice
    std::string stop;     // the part of the message after the path
    std::string replaced; // the file after --replace-invalid, as UTF-8
    std::uint64_t count;  // U+FFFD written
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvertStops : public ::testing::TestWithParam<StopCase>
{
};

// Converts the same file twice. The first run stops and has to leave it untouched, or the second,
// which replaces the bad bytes, would not start from the case's bytes.
TEST_P(ConvertStops, BeforeTheFileIsTouchedUnlessTheBytesAreReplaced)
{
    const StopCase& c = GetParam();
    TempDir dir;
    const std::string path = oldFile(dir, "in.txt", c.bytes);
    const FileState before = stateOf(path);
    {
        JobContext context = ownForms(dir, {path});
        context.encoding = c.encoding;
        RecordingUi ui;
        const JobResult result = runJob(converting(ConvertPanel::Target::Utf8), context, ui);
        EXPECT_EQ(result.outcome, JobOutcome::Failed);
        // The message is cut where it goes on to say that the file is unchanged, leaving the path
        // and the reason, with line number and byte.
        EXPECT_EQ(result.error.substr(0, result.error.find("，该文件未作改动")), "“" + path + "”" + c.stop);
        EXPECT_NE(result.error.find("替换无法转换的字符"), std::string::npos);
        EXPECT_EQ(stateOf(path), before);
        EXPECT_EQ(test::userFiles(dir), std::vector<std::string>{"in.txt"});
    }
    JobContext context = ownForms(dir, {path});
    context.encoding = c.encoding;
    RecordingUi ui;
    const JobResult result =
        runJob(converting(ConvertPanel::Target::Utf8, ConvertPanel::Ending::Keep, true), context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    EXPECT_EQ(readFile(path), c.replaced);
    ASSERT_TRUE(result.report);
    EXPECT_EQ(result.report->files.at(0).charsReplaced, c.count);
    EXPECT_NE(result.report->summary().find(std::to_string(c.count) + " 个无法转换的字符写作 U+FFFD"),
              std::string::npos)
        << result.report->summary();
}

// Only the byte at fault is replaced. 0x81 opens a GB18030 character but 0x20 cannot follow it, so
// the space stays; 0xC3 needs a continuation byte, which "(" is not, and 0xFF is never valid in
// UTF-8, hence a count of 2. The bytes 3D D8 are U+D83D, a high surrogate with no low one after
// it. The last case has one byte too many for 16-bit units, and no line end is added after its
// U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Convert, ConvertStops,
    ::testing::Values(
        StopCase{"undecodable_gb18030_byte", TextCodec("GB18030").fromUtf8("中文\n好\n") + "a\x81\x20z\n",
                 "auto", "第 3 行有不是 GB18030 文本的字节（0x81）", "中文\n好\na\uFFFD z\n", 1},
        StopCase{"invalid_utf8_as_chosen", "ok\n\xC3\x28 and \xFF\n", "UTF-8",
                 "第 2 行有不是 UTF-8 文本的字节（0xC3）", "ok\n\uFFFD( and \uFFFD\n", 2},
        StopCase{"lone_surrogate", "\xFF\xFE" + utf16le("ab\n") + std::string("\x3D\xD8", 2) + utf16le("c\n"),
                 "auto", "第 2 行有不是 UTF-16LE 文本的字节（孤立的代理项 U+D83D）", "ab\n\uFFFDc\n", 1},
        StopCase{"odd_trailing_byte", "\xFF\xFE" + utf16le("ab\n") + "x", "auto",
                 "第 2 行有不是 UTF-16LE 文本的字节（0x78，文件末尾多出的单个字节）", "ab\n\uFFFD", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Convert, GbkWithCrLfToUtf8WithLfAndBack)
{
    TempDir dir;
    const TextCodec gb("GB18030");
    const std::string text = "第一行 one\r\n第二行，中文。\r\n\r\n末行\r\n";
    std::vector<std::string> paths;
    // Each file ends with its own number on a fifth line that has no line end, so files mixed up
    // by the four workers would show.
    for (int i = 0; i < 5; ++i)
        paths.push_back(
            dir.write("old/" + std::to_string(i) + ".txt", gb.fromUtf8(text + std::to_string(i))));
    JobContext toUtf8 = ownForms(dir, paths);
    toUtf8.jobs = 4;
    RecordingUi ui;
    ASSERT_EQ(runJob(converting(ConvertPanel::Target::Utf8, ConvertPanel::Ending::Lf), toUtf8, ui).outcome,
              JobOutcome::Completed);
    std::string lf = text;
    // Turns the expected text to LF. Each pass removes one CR, so the search runs out and the loop
    // ends.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.replace(at, 2, "\n");
    // The chosen line end is also written after the last line, which had none. For the same reason
    // the way back yields the first text plus one CR LF.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(readFile(paths[static_cast<std::size_t>(i)]), lf + std::to_string(i) + "\n");
    JobContext back = ownForms(dir, paths);
    ASSERT_EQ(runJob(converting(ConvertPanel::Target::Gb18030, ConvertPanel::Ending::CrLf), back, ui).outcome,
              JobOutcome::Completed);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(readFile(paths[static_cast<std::size_t>(i)]),
                  gb.fromUtf8(text + std::to_string(i) + "\r\n"));
    // Already in that form: left alone, and the report says so.
    const FileState before = stateOf(paths[0]);
    JobContext again = ownForms(dir, {paths[0]});
    const JobResult result =
        runJob(converting(ConvertPanel::Target::Gb18030, ConvertPanel::Ending::CrLf), again, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed);
    // The file is in the target form already, so even its inode has to stay: it is not replaced by
    // an equal copy.
    EXPECT_EQ(stateOf(paths[0]), before);
    const std::string summary = result.report->summary();
    EXPECT_EQ(summary.substr(0, summary.find("，用时")), "编码转换：处理 1 个文件，读取 5 行，无变化");
}

TEST(Convert, DetectListsEachFilesFormAndChangesNothing)
{
    TempDir dir;
    const TextCodec gb("GB18030");
    std::string chinese;
    // Repeated to give the charset detection plenty of text, so that the GB18030 listing below
    // carries no note of doubt.
    for (int i = 0; i < 40; ++i)
        chinese += "这是一段用来检测编码的中文文字，其中有标点符号。\r\n";
    // In latin.txt each 0xE9 is followed by "s", and that pair is also a valid GB18030 character.
    // The file therefore reads as GB18030 without a bad byte, and just the doubt in its listing
    // tells it apart. broken.txt adds 0x81 before a space, which GB18030 does not allow.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"utf8.txt", "plain\n中文\n"},
        {"gbk.txt", gb.fromUtf8(chinese)},
        {"mixed.txt", "a\r\nb\nc\r\n"},
        {"bom16.txt", "\xFF\xFE" + utf16le("x\r\n")},
        {"latin.txt", "r\xe9sum\xe9s\n"},
        {"broken.txt", gb.fromUtf8(chinese) + "\x81\x20\r\n"},
        {"empty.txt", ""},
    };
    std::vector<std::string> paths;
    std::vector<FileState> before;
    for (const auto& [name, bytes] : files) {
        paths.push_back(oldFile(dir, name, bytes));
        before.push_back(stateOf(paths.back()));
    }
    JobContext context = ownForms(dir, paths);
    RecordingUi ui;
    ConvertPanel panel;
    panel.detectOnly = true;
    const JobResult result = runJob(panel, context, ui);
    ASSERT_EQ(result.outcome, JobOutcome::Completed) << result.error;
    // The listing reaches the ui in one or more appends, so the pieces are joined before being cut
    // into lines.
    std::string listed;
    for (const auto& call : ui.calls) {
        if (call.rfind("append:ConvertResult=", 0) == 0)
            listed += call.substr(std::string("append:ConvertResult=").size());
    }
    std::vector<std::string> lines;
    // Each listed line ends with CR LF, and the step of 2 goes past that pair to the start of the
    // next.
    for (std::size_t at = 0; at < listed.size();) {
        const std::size_t end = listed.find("\r\n", at);
        lines.push_back(listed.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), files.size()) << listed;
    EXPECT_EQ(lines[0], paths[0] + "：UTF-8，无 BOM，LF，无外来字节");
    EXPECT_EQ(lines[1], paths[1] + "：GB18030，无 BOM，CR LF，无外来字节");
    EXPECT_EQ(lines[2], paths[2] + "：UTF-8，无 BOM，CR LF 与 LF 混用（2 行 CR LF，1 行 LF），无外来字节");
    EXPECT_EQ(lines[3], paths[3] + "：UTF-16LE，有 BOM，CR LF，无外来字节");
    const std::string unsure = "：GB18030，无 BOM，LF，无外来字节；不确定：ICU 的字符集检测认为更像 ";
    // Only the part before ICU's guess is compared, since the guess may vary with the library; the
    // next check asks that it is not GB18030 itself.
    EXPECT_EQ(lines[4].substr(0, paths[4].size() + unsure.size()), paths[4] + unsure) << lines[4];
    EXPECT_EQ(lines[4].find("更像 GB18030"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5].substr(0, lines[5].find("；")),
              paths[5] + "：GB18030，无 BOM，CR LF，有不属于 GB18030 的字节");
    EXPECT_NE(lines[5].find("不确定"), std::string::npos);
    EXPECT_EQ(lines[6], paths[6] + "：UTF-8，无 BOM，无换行符，无外来字节");
    // Detection only reads, so every file, the broken one included, has to keep its bytes, inode
    // and time, and there is nothing to undo.
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(stateOf(paths[i]), before[i]) << paths[i];
    EXPECT_FALSE(result.report->undoable);
}

} // namespace
