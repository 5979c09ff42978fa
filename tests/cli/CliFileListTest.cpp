// The file list as the command line takes it: every listed file checked before the first is touched, names
// read from a NUL-separated list, and the folder options refused without a folder.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::TempDir;

namespace {

namespace fs = std::filesystem;

// Each command with the options it needs; "@out" stands for a path it may write.
const std::vector<std::vector<std::string>> kCommands = {
    {"split", "--lines", "1", "--out", "@out"},
    {"merge", "--out", "@out"},
    {"delete", "--empty"},
    {"find", "--key", "a"},
    {"dedup"},
    {"sort"},
    {"headtail", "--tail", ";"},
};

// One path that cannot be read as text, with the two parts of the message expected for it: the
// operation goes before the quoted path and the reason after “失败：”.
struct BadEntry
{
    const char* name;
    const char* operation;
    const char* reason;
};

// Each command is run against each bad entry, with a good file listed ahead of it. A program that
// checked files as it reached them would have worked on the good one before failing, which the
// unchanged content and the absent output path rule out.
TEST(CliFileList, AnEntryThatIsNoRegularFileIsRefusedBeforeTheFirstFileIsTouched)
{
    TempDir dir;
    // Unsorted and with an empty line, so that sort or delete --empty would visibly change it.
    const std::string content = "b\n\na\n";
    const std::string first = dir.write("first.txt", content);
    const std::string fifo = dir.file("pipe.txt");
    // Nothing opens the other end of the pipe, so a plain open for reading would block the test
    // instead of failing; the entry has to be refused by its type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.txt"));
    const BadEntry entries[] = {
        {"missing.txt", "打开文件", "文件或文件夹不存在"},
        {"folder.txt", "读取文件", "这是一个文件夹，不是文本文件"},
        {"pipe.txt", "读取文件", "不是普通文件"},
    };
    for (const auto& command : kCommands) {
        for (const BadEntry& bad : entries) {
            SCOPED_TRACE(command.front() + " " + bad.name);
            // A copy, because the shared table must keep its "@out" for the next bad entry.
            std::vector<std::string> args = command;
            for (auto& a : args) {
                if (a == "@out")
                    a = dir.file("out");
            }
            args.push_back(first);
            args.push_back(dir.file(bad.name));
            const CliRun r = runCliIn(dir, args);
            EXPECT_EQ(r.status, 2) << r.err;
            // The whole of stderr is compared, so one message about the bad entry is all that may
            // appear there.
            EXPECT_EQ(r.err, "lindquay-cli: " + std::string(bad.operation) + "“" + dir.file(bad.name) +
                                 "”失败：" + bad.reason + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(readFile(first), content);
            // Matters for split and merge, which are given this path. The runs share one folder,
            // so output left by one would fail the later ones too.
            EXPECT_FALSE(fs::exists(dir.file("out")));
        }
    }
}

// Names as find -print0 writes them: any byte but NUL, a newline or a leading dash included.
TEST(CliFileList, Files0FromTakesEveryNameAsWritten)
{
    ::setenv("LC_ALL", "C.UTF-8", 1); // names go out as their bytes
    TempDir dir;
    // The name that starts with the bytes FF FE is not valid UTF-8, so it must pass through
    // without being converted.
    const std::vector<std::string> names = {"a b.txt", "line\nbreak.txt", "-dash.txt", "\xff\xfe odd.txt",
                                            "tab\there.txt"};
    std::string list;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < names.size(); ++i) {
        paths.push_back(dir.write(names[i], "z\nkey " + std::to_string(i) + "\nz\n"));
        list += paths.back();
        // The last name without its NUL, as a list written by hand may end.
        if (i + 1 < names.size())
            list.push_back('\0');
    }
    const std::string listFile = dir.write("list", list);
    for (const bool fromStdin : {false, true}) {
        SCOPED_TRACE(fromStdin ? "stdin" : "file");
        // Made anew for each pass, since a stream that has been read is at its end; env keeps only
        // its address, so it must outlive the run.
        std::istringstream in(list);
        lindquay::cli::CliEnvironment env;
        env.in = &in;
        const CliRun r =
            runCliIn(dir, {"-q", "find", "--key", "key", "--files0-from", fromStdin ? "-" : listFile}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expected;
        for (std::size_t i = 0; i < paths.size(); ++i)
            expected += "文件：" + paths[i] + " 第2行找到：key " + std::to_string(i) + "\n";
        EXPECT_EQ(r.out, expected);
    }
    // Listed files first, then the list's, each checked before any is touched.
    const std::string extra = dir.write("extra.txt", "c\nb\na\n");
    // Here the single name does end with its NUL, the other way a list may close.
    const std::string shortList = dir.write("short", paths[0] + std::string(1, '\0'));
    const CliRun sorted = runCliIn(dir, {"-q", "sort", extra, "--files0-from", shortList});
    EXPECT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_EQ(readFile(extra), "a\nb\nc\n");
    EXPECT_EQ(readFile(paths[0]), "key 0\nz\nz\n");
}

struct RefusedCase
{
    const char* name;
    std::vector<std::string> args;
    std::string err; // "@" stands for the test's folder
};

TEST(CliFileList, ListsAndFolderOptionsThatCannotBeTakenAreRefused)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "b\na\n");
    // Holds the names a, nothing, a: two NULs in a row enclose an empty second name, hence the 2
    // in the message.
    dir.write("empty-name", a + std::string(2, '\0') + a);
    // A good name comes first, so a.txt would be sorted if the list were not checked as a whole.
    dir.write("missing-entry", a + std::string(1, '\0') + dir.file("gone.txt"));
    const RefusedCase cases[] = {
        {"ext without folder", {"sort", "--ext", "*.log", a}, "lindquay-cli: --ext: only with --folder\n"},
        {"recursive without folder",
         {"sort", "--recursive", a},
         "lindquay-cli: --recursive: only with --folder\n"},
        {"empty name in the list",
         {"sort", "--files0-from", "@/empty-name"},
         "lindquay-cli: --files0-from: 第 2 个文件名是空的\n"},
        {"list that does not exist",
         {"sort", "--files0-from", "@/no-list"},
         "lindquay-cli: --files0-from: 打开文件“@/no-list”失败：文件或文件夹不存在\n"},
        {"missing file in the list",
         {"sort", "--files0-from", "@/missing-entry"},
         "lindquay-cli: 打开文件“@/gone.txt”失败：文件或文件夹不存在\n"},
        {"undo with a list",
         {"undo", "--files0-from", "@/empty-name"},
         "lindquay-cli: undo takes no files: it undoes the last job, whichever files it changed\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (auto& arg : args) {
            if (arg.rfind("@", 0) == 0)
                arg = dir.path().string() + arg.substr(1);
        }
        std::string expected = c.err;
        // Goes on until no "@" is left, so the folder's path must not contain one itself.
        for (std::size_t at; (at = expected.find("@")) != std::string::npos;)
            expected.replace(at, 1, dir.path().string());
        const CliRun r = runCliIn(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(readFile(a), "b\na\n");
    }
}

} // namespace
