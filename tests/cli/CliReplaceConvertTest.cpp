// lindquay-cli replace and convert as a user runs them: a rename across a source tree and its undo, a folder
// of GBK files with CR LF into UTF-8 with LF and back, and --detect's listing on stdout.
#include "CliRunner.h"

#include "textio/TextCodec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using lindquay::test::CliRun;
using lindquay::test::completedWith;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace {

// Nanoseconds let a rewrite within the same second show up as a change. A failed stat() is
// recorded without ending the test, and the zeroed struct then makes the result 0.
std::int64_t mtimeOf(const std::string& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TEST(CliReplace, RenamesAFunctionAcrossASourceTreeAndUndoesIt)
{
    TempDir dir;
    const std::string a = dir.write("src/a.c", "int count_items(list);\nx = count_items(all) + 1;\n");
    const std::string b = dir.write("src/sub/b.h", "/* count_items(list) */\r\nint other(void);\r\n");
    const std::string c = dir.write("src/sub/c.c", "no call here\n");
    const std::string txt = dir.write("src/notes.txt", "count_items(x)\n");
    const std::int64_t cTime = mtimeOf(c);
    // Group 1 holds the argument, so count_items(list) becomes item_count(list). The two --ext
    // patterns take in a.c, b.h and c.c and leave out notes.txt.
    const CliRun r = runCliIn(dir, {"--jobs", "2", "replace", "--regex", "--key", "count_items\\((\\w+)\\)",
                                    "--with", "item_count(${1})", "--folder", dir.file("src"), "--recursive",
                                    "--ext", "*.c", "--ext", "*.h"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(a), "int item_count(list);\nx = item_count(all) + 1;\n");
    EXPECT_EQ(readFile(b), "/* item_count(list) */\r\nint other(void);\r\n");
    EXPECT_EQ(readFile(c), "no call here\n");
    // A file without a match must not be written again, even with the same bytes.
    EXPECT_EQ(mtimeOf(c), cTime);
    EXPECT_EQ(readFile(txt), "count_items(x)\n") << "not listed";
    // a.c has 2 lines, b.h 2 and c.c 1, which makes 5 read; both lines of a.c and the first of b.h
    // change, once each. The expected text stops before the elapsed time, which differs from run
    // to run.
    EXPECT_TRUE(
        completedWith(r.err.substr(r.err.find("处理完成！")),
                      "文本替换：处理 3 个文件，读取 5 行，修改 3 行，替换 3 处，1 个文件无变化，用时 "))
        << r.err;
    // No file is named, so undo has to find what the last run changed by itself.
    const CliRun undo = runCliIn(dir, {"undo"});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(readFile(a), "int count_items(list);\nx = count_items(all) + 1;\n");
    EXPECT_EQ(readFile(b), "/* count_items(list) */\r\nint other(void);\r\n");
}

TEST(CliReplace, APlainKeyAndReplacementAreTakenAsTyped)
{
    TempDir dir;
    const std::string f = dir.write("f.txt", "price: $5 (a.b)\nprice: $5 (a.b) $5\n");
    // Without --regex the dollar, dot and brackets in the key match only themselves, and \1 and $1
    // are written out as they stand. The last $5 of the second line stays because it is only the
    // beginning of the key.
    const CliRun r =
        runCliIn(dir, {"-q", "replace", "--key", "$5 (a.b)", "--with", "\\1 $1", "--max-per-line", "1", f});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(f), "price: \\1 $1\nprice: \\1 $1 $5\n");
}

TEST(CliConvert, GbkCrLfFolderToUtf8LfAndBack)
{
    TempDir dir;
    const lindquay::TextCodec gb("GB18030");
    const std::string text = "名称,数量\r\n苹果,3\r\n梨,12\r\n";
    const std::string one = dir.write("old/1.csv", gb.fromUtf8(text));
    const std::string two = dir.write("old/2.csv", gb.fromUtf8("第二个文件\r\n"));
    const CliRun detect =
        runCliIn(dir, {"-q", "convert", "--detect", "--folder", dir.file("old"), "--ext", "*.csv"});
    ASSERT_EQ(detect.status, 0) << detect.err;
    const std::string listed = one + "：GB18030，无 BOM，CR LF，无外来字节";
    EXPECT_NE(detect.out.find(listed), std::string::npos) << detect.out;
    EXPECT_NE(detect.out.find(two + "：GB18030"), std::string::npos) << detect.out;
    EXPECT_EQ(readFile(one), gb.fromUtf8(text)) << "--detect changes nothing";

    // No --encoding is given, so the source encoding has to be detected. -q is left out because
    // the summary is read below: 3 lines in 1.csv and 1 in 2.csv make 4.
    CliRun r = runCliIn(dir, {"--line-ending", "lf", "convert", "--to", "utf-8", "--folder", dir.file("old"),
                              "--ext", "*.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(one), "名称,数量\n苹果,3\n梨,12\n");
    EXPECT_EQ(readFile(two), "第二个文件\n");
    EXPECT_TRUE(completedWith(r.err.substr(r.err.find("处理完成！")),
                              "编码转换：处理 2 个文件，读取 4 行，写入 4 行，用时 "))
        << r.err;

    r = runCliIn(dir, {"-q", "--line-ending", "crlf", "convert", "--to", "gb18030", "--folder",
                       dir.file("old"), "--ext", "*.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(one), gb.fromUtf8(text));
    EXPECT_EQ(readFile(two), gb.fromUtf8("第二个文件\r\n"));
}

TEST(CliConvert, StopsAtBytesThatAreNoTextUnlessTheyAreReplaced)
{
    TempDir dir;
    const std::string f = dir.write("f.txt", "ok\nbad \xFF byte\n");
    CliRun r = runCliIn(dir, {"-q", "--encoding", "utf-8", "convert", "--to", "utf-16le", f});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("“" + f + "”第 2 行有不是 UTF-8 文本的字节（0xFF），该文件未作改动"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(f), "ok\nbad \xFF byte\n");
    r = runCliIn(dir, {"-q", "--encoding", "utf-8", "convert", "--to", "utf-8-bom", "--replace-invalid", f});
    ASSERT_EQ(r.status, 0) << r.err;
    // The escape \xBF ends at the "o", which is no hex digit; a digit or a letter from a to f
    // there would be drawn into the escape.
    EXPECT_EQ(readFile(f), "\xEF\xBB\xBFok\nbad \uFFFD byte\n");
}

} // namespace
