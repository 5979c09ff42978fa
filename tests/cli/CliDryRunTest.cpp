// lindquay-cli --dry-run: the diff of what the job would do, held against diff -u of what the job does, and
// nothing written.
#include "../commands/FormFixtures.h"
#include "CliRunner.h"
#include "TestSupport.h"
#include "cli/DryRun.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

using namespace lindquay;
using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runCliIn;
using lindquay::test::runProgram;
using lindquay::test::TempDir;
namespace forms = lindquay::test::forms;

namespace {

bool haveTools()
{
    return std::filesystem::exists("/usr/bin/diff") && std::filesystem::exists("/usr/bin/patch");
}

// A unified diff without its two header lines, which name the files.
std::string hunksOf(const std::string& diff)
{
    std::size_t at = 0;
    for (int i = 0; i < 2 && at != std::string::npos; ++i) {
        at = diff.find('\n', at);
        if (at != std::string::npos)
            ++at;
    }
    return at == std::string::npos ? std::string() : diff.substr(at);
}

// diff -u --text of two files, its hunks.
std::string diffOf(const std::string& before, const std::string& after)
{
    const CliRun r = runProgram("/usr/bin/diff", {"-u", "--text", before, after});
    EXPECT_LE(r.status, 1) << r.err;
    return hunksOf(r.out);
}

// The file's bytes once diff (naming it) is applied to a copy of it.
std::string patched(const TempDir& dir, const std::string& file, const std::string& diff)
{
    const std::string copy = dir.write("patched/copy.txt", readFile(file));
    const std::string patch = dir.write("patched/change.diff", diff);
    const CliRun r =
        runProgram("/usr/bin/patch", {"-s", "-o", dir.file("patched/out.txt"), copy, "-i", patch});
    EXPECT_EQ(r.status, 0) << r.out << r.err << diff;
    return readFile(dir.file("patched/out.txt"));
}

struct Command
{
    const char* name;
    std::vector<std::string> args;
    // Its change cut the way diff -u cuts it: diff's own output is the one to match. Otherwise (lines
    // paired by place) the diff only has to apply.
    bool asDiffCuts = true;
};

std::vector<Command> commands()
{
    return {
        {"delete_key", {"delete", "--key", "中文"}},
        {"delete_range", {"delete", "--from", "3", "--to", "4"}},
        {"delete_empty", {"delete", "--empty"}},
        {"keep_matching", {"delete", "--key", "行", "--keep-matching"}},
        {"replace", {"replace", "--key", "行", "--with", "line"}},
        {"replace_nothing", {"replace", "--key", "absent", "--with", "x"}},
        {"replace_line_end_lf", {"--line-ending", "lf", "replace", "--key", "abc", "--with", "ABC"}},
        {"headtail_tail", {"headtail", "--tail", ";"}},
        {"headtail_trim", {"headtail", "--trim-start", "--trim-end"}},
        {"headtail_number", {"headtail", "--number", "tab"}},
        {"convert_utf8_lf", {"convert", "--to", "utf-8", "--line-ending", "lf"}},
        {"convert_gb18030", {"convert", "--to", "gb18030"}},
        {"convert_utf16be", {"convert", "--to", "utf-16be"}},
        {"dedup_in_order", {"dedup", "--keep-order"}},
        {"dedup_sorted", {"dedup"}, false},
        {"sort", {"sort"}, false},
        {"sort_descending", {"sort", "--descending"}, false},
        {"sort_natural", {"sort", "--order", "natural"}, false},
        {"dedup_counting", {"dedup", "--count"}, false},
    };
}

struct Case
{
    Command command;
    forms::Fixture fixture;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.command.name << "/" << c.fixture.name;
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Command& command : commands()) {
        for (const forms::Fixture& fixture : forms::fixtures())
            all.push_back({command, fixture});
    }
    return all;
}

class DryRunForms : public ::testing::TestWithParam<Case>
{
};

TEST_P(DryRunForms, PrintsTheDiffOfWhatTheJobDoesAndWritesNothing)
{
    if (!haveTools())
        GTEST_SKIP() << "diff and patch are not installed";
    const Case& c = GetParam();
    TempDir dir;
    const std::string bytes = forms::originalBytes(c.fixture);
    const std::string previewed = dir.write("preview/f.txt", bytes);
    const std::string done = dir.write("job/f.txt", bytes);

    std::vector<std::string> args = c.command.args;
    args.insert(args.end(), {"-q", "--dry-run", previewed});
    const CliRun preview = runCliIn(dir, args);
    args.back() = done;
    args.erase(std::find(args.begin(), args.end(), "--dry-run"));
    const CliRun job = runCliIn(dir, args);
    ASSERT_EQ(job.status, 0) << job.err;

    // Nothing written beside the file, nor kept for undo.
    EXPECT_EQ(readFile(previewed), bytes);
    EXPECT_EQ(test::listFolder(dir.path() / "preview"), std::vector<std::string>{"f.txt"});

    const bool changed = readFile(done) != bytes;
    EXPECT_EQ(preview.status, changed ? 0 : 1) << preview.err;
    if (!changed) {
        EXPECT_EQ(preview.out, "");
        return;
    }
    EXPECT_EQ(preview.out.rfind("--- " + previewed + "\n+++ " + previewed + "\n", 0), 0) << preview.out;
    // Where the byte order mark moves to another line, several shortest diffs hold the change, and which of
    // them diff prints is its own choice: then the diff only has to apply.
    const std::string bom = c.fixture.bom ? forms::bomOf(c.fixture.encoding) : std::string();
    const bool bomMoves = !bom.empty() && preview.out.find("\n+" + bom) != std::string::npos &&
                          preview.out.find("\n-" + bom) != std::string::npos;
    // From UTF-16LE to UTF-16BE an ASCII line, cut where diff cuts, keeps its bytes by chance: 00 61 00 0D
    // 00 0A either way. The job changes every line; diff sees some alike.
    const bool byteOrderSwapped =
        c.fixture.encoding == "UTF-16LE" && std::string(c.command.name) == "convert_utf16be";
    if (c.command.asDiffCuts && !bomMoves && !byteOrderSwapped) {
        EXPECT_EQ(hunksOf(preview.out), diffOf(previewed, done));
    }
    EXPECT_EQ(patched(dir, previewed, preview.out), readFile(done));
}

INSTANTIATE_TEST_SUITE_P(Cli, DryRunForms, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.command.name) + "_" + info.param.fixture.name;
                         });

// Distinct lines, so that only one shortest diff exists: diff -u must print what the writer prints, hunks cut
// and merged at the same places, for every way the changes may fall.
TEST(DryRunWriter, CutsHunksAsDiffDoes)
{
    if (!haveTools())
        GTEST_SKIP() << "diff and patch are not installed";
    std::mt19937 random(20261226);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        std::string before, after;
        std::ostringstream out;
        {
            FileForm form;
            form.lineEnding = LineEnding::Lf;
            cli::DryRunWriter writer(out, cli::DryRunWriter::Mode::Diff, {"f.txt"});
            FileChanges changes(writer, 0, "f.txt", form, form, {});
            const int lines = 1 + static_cast<int>(random() % 40);
            for (int i = 0; i < lines; ++i) {
                const std::string old = "old " + std::to_string(i);
                const std::string made = "new " + std::to_string(i);
                // Mostly kept, so that the gaps between changes are of every length around the context's.
                const unsigned what = random() % 10;
                const bool last = i + 1 == lines && random() % 3 == 0;
                const Terminator end = last ? Terminator::None : Terminator::Lf;
                const std::string ending = last ? "" : "\n";
                if (what < 6) {
                    changes.kept(old, end);
                    before += old + ending;
                    after += old + ending;
                } else if (what == 6) {
                    changes.removed(old, end);
                    before += old + ending;
                } else if (what == 7) {
                    changes.added(made, end);
                    after += made + ending;
                } else {
                    changes.changed(old, end, made, end);
                    before += old + ending;
                    after += made + ending;
                }
            }
            changes.finish();
            writer.finish();
            EXPECT_EQ(writer.anyChange(), before != after);
        }
        const std::string a = dir.write("a.txt", before);
        const std::string b = dir.write("b.txt", after);
        EXPECT_EQ(hunksOf(out.str()), diffOf(a, b)) << out.str();
    }
}

TEST(DryRunWriter, StatCountsEachFilesLinesAsGitDiffStatDoes)
{
    std::ostringstream out;
    FileForm form;
    cli::DryRunWriter writer(out, cli::DryRunWriter::Mode::Stat, {"first.txt", "second.txt", "same.txt"});
    {
        FileChanges changes(writer, 1, "second.txt", form, form, {});
        changes.removed("a", Terminator::CrLf);
        changes.finish();
    }
    {
        FileChanges changes(writer, 0, "first.txt", form, form, {});
        changes.kept("a", Terminator::CrLf);
        changes.changed("b", Terminator::CrLf, "B", Terminator::CrLf);
        changes.added("c", Terminator::CrLf);
        changes.finish();
    }
    {
        FileChanges changes(writer, 2, "same.txt", form, form, {});
        changes.kept("a", Terminator::CrLf);
        changes.finish();
    }
    writer.finish();
    EXPECT_EQ(out.str(), " first.txt  | 3 ++-\n"
                         " second.txt | 1 -\n"
                         " 2 files changed, 2 insertions(+), 2 deletions(-)\n");
    EXPECT_EQ(writer.summary(),
              "预览：2 个文件将被修改（删除 1 行，修改 1 行，新增 1 行），1 个文件无变化。未写入任何文件。");
}

// The statuses: 0 something would change, 1 nothing would, 2 refused or failed.
TEST(CliDryRun, AnswersWhetherAnythingWouldChange)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", "a\nb\n");
    EXPECT_EQ(runCliIn(dir, {"delete", "--key", "a", "--dry-run", file}).status, 0);
    EXPECT_EQ(runCliIn(dir, {"delete", "--key", "z", "--dry-run", file}).status, 1);
    const CliRun refused = runCliIn(dir, {"delete", "--from", "5", "--to", "2", "--dry-run", file});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    const CliRun missing = runCliIn(dir, {"delete", "--key", "a", "--dry-run", dir.file("none.txt")});
    EXPECT_EQ(missing.status, 2);
    // stat answers the same.
    EXPECT_EQ(runCliIn(dir, {"sort", "--dry-run=stat", file}).status, 1);
    const std::string unsorted = dir.write("u.txt", "b\na\n");
    const CliRun stat = runCliIn(dir, {"sort", "--dry-run=stat", unsorted});
    EXPECT_EQ(stat.status, 0);
    EXPECT_EQ(stat.out, " " + unsorted + " | 4 ++--\n 1 file changed, 2 insertions(+), 2 deletions(-)\n");
    EXPECT_EQ(readFile(file), "a\nb\n");
    EXPECT_EQ(readFile(unsorted), "b\na\n");
}

TEST(CliDryRun, KeepsNothingForUndoAndLeavesTheLastRecordAsItWas)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", "a\nb\n");
    // Nothing recorded: nothing to undo.
    ASSERT_EQ(runCliIn(dir, {"delete", "--key", "a", "--dry-run", file}).status, 0);
    EXPECT_EQ(runCliIn(dir, {"undo", "--dry-run"}).status, 2);
    // A job's record stays the last one through a preview.
    ASSERT_EQ(runCliIn(dir, {"-q", "delete", "--key", "a", file}).status, 0);
    ASSERT_EQ(runCliIn(dir, {"delete", "--key", "b", "--dry-run", file}).status, 0);
    ASSERT_EQ(runCliIn(dir, {"-q", "undo"}).status, 0);
    EXPECT_EQ(readFile(file), "a\nb\n");
    EXPECT_EQ(test::workLeftovers(dir), std::vector<std::string>{});
}

// Split and Merge name the files they would write, with the sizes the job then gives them.
TEST(CliDryRun, SplitAndMergeNameTheFilesTheyWouldWriteAndTheirSizes)
{
    TempDir dir;
    const std::string file = dir.write("in/book.txt", "title\r\n一\r\n二\r\n三\r\n");
    const std::string out = dir.file("pieces");
    const CliRun split =
        runCliIn(dir, {"-q", "split", "--lines", "2", "--title-lines", "1", "--out", out, "--dry-run", file});
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_EQ(runCliIn(dir, {"-q", "split", "--lines", "2", "--title-lines", "1", "--out", out, file}).status,
              0);
    std::string expected;
    for (const std::string name : {"book-1.txt", "book-2.txt"}) {
        const std::string piece = platform::textOf(std::filesystem::path(out) / name);
        const std::string bytes = readFile(piece);
        const auto lines = std::count(bytes.begin(), bytes.end(), '\n');
        expected += "将创建 " + piece + "（" + std::to_string(bytes.size()) + " 字节，" +
                    std::to_string(lines) + " 行）\n";
    }
    EXPECT_EQ(split.out, expected);

    const std::string second = dir.write("in/more.txt", "四\n");
    const std::string merged = dir.file("merged.txt");
    const CliRun merge = runCliIn(dir, {"-q", "merge", "--out", merged, "--dry-run", file, second});
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_FALSE(std::filesystem::exists(merged));
    ASSERT_EQ(runCliIn(dir, {"-q", "merge", "--out", merged, file, second}).status, 0);
    EXPECT_EQ(merge.out,
              "将创建 " + merged + "（" + std::to_string(readFile(merged).size()) + " 字节，5 行）\n");
}

} // namespace
