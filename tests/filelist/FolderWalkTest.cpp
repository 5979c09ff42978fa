/*
 * Checks file-name endings, pattern matching, natural sorting and folder walks, the last of these
 * on real files in a temporary directory. The walk tests build a small tree, let a FolderWalk
 * append to a list the test owns, and cut the directory's prefix off the results with relative()
 * so that they compare with fixed strings. Comparisons are on whole vectors, so a wrong order
 * fails just as a missing or extra file does. The tree holds folders and links that a careless
 * walk would list or follow, and the last test covers files reachable under several names.
 */
#include "filelist/FolderWalk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

using namespace lindquay;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// A name without a dot comes back whole, so "txt" gives "txt" while "a.txt" gives ".txt"; the
// leading dot is what tells the two apart.
TEST(FolderWalk, FileExtensionRunsFromTheLastDot)
{
    EXPECT_EQ(fileExtension("a.txt"), ".txt");
    EXPECT_EQ(fileExtension("a.tar.gz"), ".gz");
    EXPECT_EQ(fileExtension("txt"), "txt");
    EXPECT_EQ(fileExtension(".bashrc"), ".bashrc");
    EXPECT_EQ(fileExtension("a."), ".");
}

// One row of the matching table. The name becomes part of the test's own name, so it has to be
// unique and made of letters, digits and underscores.
struct MatchCase
{
    const char* name;
    std::vector<std::string> patterns;
    std::string file;
    bool matches;
};

// GoogleTest finds this through the argument's namespace and uses it in messages; without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtensionMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(ExtensionMatch, TakesTheNamesThatEndInAPatternsEnding)
{
    const auto& c = GetParam();
    EXPECT_EQ(NamePatterns(c.patterns).matches(c.file), c.matches);
}

// The star stands for at least one character: ".txt" alone fails "*.txt", while ".notes.txt"
// passes with ".notes" before the ending. What follows the star is taken literally, so "*.*" takes
// "a.*" but not "a.txt", and "*.tar.gz" needs both parts. Names shorter than the ending, such as
// "t", have their own rows because a comparison from the back could run past their start.
INSTANTIATE_TEST_SUITE_P(
    FolderWalk, ExtensionMatch,
    ::testing::Values(
        MatchCase{"plain", {"*.txt"}, "a.txt", true}, MatchCase{"case_is_ignored", {"*.txt"}, "B.TXT", true},
        MatchCase{"later_extension_wins", {"*.txt"}, "a.txt.bak", false},
        MatchCase{"shorter_extension", {"*.txt"}, "a.tx", false},
        MatchCase{"longer_extension", {"*.txt"}, "a.txtx", false},
        MatchCase{"name_without_dot", {"*.txt"}, "txt", false},
        MatchCase{"part_of_the_ending", {"*.txt"}, "xt", false},
        MatchCase{"one_letter", {"*.txt"}, "t", false},
        MatchCase{"one_letter_of_another_pattern", {"*.log"}, "g", false},
        MatchCase{"the_ending_alone", {"*.txt"}, ".txt", false},
        MatchCase{"hidden_file_with_the_ending", {"*.txt"}, ".notes.txt", true},
        MatchCase{"star_dot_star_is_no_wildcard", {"*.*"}, "a.txt", false},
        MatchCase{"star_dot_star_takes_its_own_ending", {"*.*"}, "a.*", true},
        MatchCase{"double_extension_pattern_takes_only_that_ending", {"*.tar.gz"}, "a.gz", false},
        MatchCase{"double_extension_pattern", {"*.tar.gz"}, "src.TAR.gz", true},
        MatchCase{"double_extension_not_at_the_end", {"*.tar.gz"}, "a.tar.gz.part", false},
        MatchCase{"second_pattern", {"*.txt", "*.log"}, "c.LOG", true},
        MatchCase{"non_ascii_case", {"*.ÄÖ"}, "x.äö", true},
        MatchCase{"chinese_name", {"*.txt"}, "日志.txt", true}, MatchCase{"no_patterns", {}, "a.txt", false}),
    [](const auto& info) { return info.param.name; });

TEST(FolderWalk, NaturalOrderComparesNumbersAsNumbersAndLettersWithoutCaseFirst)
{
    // In the order a file manager shows them.
    const std::vector<std::string> ordered{"a.txt",     "B.txt",     "c.txt",     "s-1.txt",
                                           "s-2.txt",   "s-9.txt",   "s-10.txt",  "s-11.txt",
                                           "s-100.txt", "文件2.txt", "文件10.txt"};
    // Byte order would put "s-10.txt" before "s-9.txt", since '1' sorts below '9', and "B.txt"
    // before "a.txt".
    const NaturalOrder order;
    std::vector<std::string> names = ordered;
    // The fixed seed gives the same shuffles on each run with a given library, so a failure can be
    // repeated.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(names.begin(), names.end(), shuffle);
        // std::sort takes its comparator by value; the reference wrapper makes it use this one
        // object instead of copies.
        std::sort(names.begin(), names.end(), std::cref(order));
        EXPECT_EQ(names, ordered);
    }
    // Names that the order sees as equal still come in one order, whichever way they are compared.
    EXPECT_TRUE(order("a.txt", "A.txt") != order("A.txt", "a.txt"));
    // 01 and 1 are the same number, so a tie-break has to decide. The inequality asks that exactly
    // one of the two directions is true, without saying which.
    EXPECT_TRUE(order("x01.txt", "x1.txt") != order("x1.txt", "x01.txt"));
    // A strict order must not put a name before itself; std::sort relies on that.
    EXPECT_FALSE(order("a.txt", "a.txt"));
    // Bytes that are no UTF-8 have a place too.
    EXPECT_TRUE(order("a\xff.txt", "a\xfe.txt") != order("a\xfe.txt", "a\xff.txt"));
}

// Each path must lie below dir. The extra 1 drops the separator: with dir "/tmp/x" the cut is at
// 7, and "/tmp/x/data/a.txt" becomes "data/a.txt". A path shorter than the cut makes substr throw.
std::vector<std::string> relative(const std::vector<std::string>& paths, const TempDir& dir)
{
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(p.substr(dir.path().string().size() + 1));
    return out;
}

// GoogleTest makes a new fixture object for each test, so each one gets its own directory and
// tree.
class FolderTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write("data/a.txt", "");
        dir.write("data/B.TXT", "");
        dir.write("data/c.log", "");
        dir.write("data/.hidden.txt", "");
        dir.write("data/sub/d.txt", "");
        dir.write("data/sub/deeper/e.txt", "");
        dir.write("data/other/f.txt", "");
        dir.write("elsewhere/g.txt", "");
        // A folder whose name fits "*.txt": a walk that went by names alone would list it.
        // create_directory makes no parents, so the writes above have to come first.
        fs::create_directory(dir.path() / "data/folder.txt");
        // Following this link would bring g.txt into the results from outside the walked folder.
        fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "data/link");
        // This link points back to a folder above it, so a walk that followed it would go round in
        // a circle.
        fs::create_directory_symlink(dir.path() / "data", dir.path() / "data/sub/loop");
    }

    // Uses a fresh list and a fresh walk per call, so neither earlier results nor files already
    // seen carry over.
    std::vector<std::string> walked(const std::string& folder, bool recursive,
                                    const std::vector<std::string>& patterns = {"*.txt"}) const
    {
        std::vector<std::string> list;
        FolderWalk walk(patterns, list);
        if (recursive)
            walk.recursive(dir.file(folder));
        else
            walk.flat(dir.file(folder));
        return relative(list, dir);
    }

    TempDir dir;
};

TEST_F(FolderTree, FlatWalkTakesTheFolderOwnFilesOnlyInNaturalOrder)
{
    // The walk must append, not replace. This entry is no path below dir, which is why the
    // comparison further down starts at the second element.
    std::vector<std::string> list{"already listed"};
    FolderWalk(std::vector<std::string>{"*.txt"}, list).flat(dir.file("data"));
    ASSERT_EQ(list.front(), "already listed");
    EXPECT_EQ(relative({list.begin() + 1, list.end()}, dir),
              (std::vector<std::string>{"data/.hidden.txt", "data/a.txt", "data/B.TXT"}));
}

TEST_F(FolderTree, TrailingSeparatorMakesNoDifference)
{
    for (const bool recursive : {false, true}) {
        std::vector<std::string> withSlash, without;
        FolderWalk slashed({"*.txt"}, withSlash), plain({"*.txt"}, without);
        if (recursive) {
            slashed.recursive(dir.file("data") + "/");
            plain.recursive(dir.file("data"));
        } else {
            slashed.flat(dir.file("data") + "/");
            plain.flat(dir.file("data"));
        }
        EXPECT_EQ(withSlash, without) << "recursive: " << recursive;
        // Two empty lists would also be equal, and front() below needs an element.
        ASSERT_FALSE(withSlash.empty());
        // Plain joining of "data/" with another separator and a name would leave "//" in the path.
        EXPECT_EQ(withSlash.front().find("//"), std::string::npos);
    }
}

TEST_F(FolderTree, RecursiveWalkListsOwnFilesBeforeSubfoldersAndFollowsNoLinks)
{
    // Each folder's own files in natural order, then its subfolders in natural order, depth first.
    EXPECT_EQ(walked("data", true),
              (std::vector<std::string>{"data/.hidden.txt", "data/a.txt", "data/B.TXT", "data/other/f.txt",
                                        "data/sub/d.txt", "data/sub/deeper/e.txt"}));
    // c.log stands with its folder's own files, ahead of data/other/f.txt; walking the tree once
    // per pattern would put it last.
    EXPECT_EQ(walked("data", true, {"*.txt", "*.log"}),
              (std::vector<std::string>{"data/.hidden.txt", "data/a.txt", "data/B.TXT", "data/c.log",
                                        "data/other/f.txt", "data/sub/d.txt", "data/sub/deeper/e.txt"}));
}

TEST_F(FolderTree, MissingOrUnlistableFolderContributesNothing)
{
    std::vector<std::string> list;
    FolderWalk walk({"*.txt"}, list);
    walk.recursive(dir.file("no-such-folder"));
    walk.flat(dir.file("no-such-folder"));
    // A plain file given as the folder. Its own name fits the pattern, yet it must not be listed.
    walk.flat(dir.file("data/a.txt"));
    EXPECT_TRUE(list.empty());
}

TEST(FolderWalk, NumberedNamesComeInTheOrderOfTheirNumbers)
{
    // With 25 files the numbers go from one digit to two, where byte order would give 1, 10, 11
    // and so on before 2.
    TempDir dir;
    std::vector<std::string> expected;
    // Made in a shuffled order, so that the folder's own order is no help.
    std::vector<int> numbers;
    for (int i = 1; i <= 25; ++i)
        numbers.push_back(i);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(3));
    for (const int i : numbers)
        dir.write("pieces/文件" + std::to_string(i) + ".txt", "");
    for (int i = 1; i <= 25; ++i)
        expected.push_back("pieces/文件" + std::to_string(i) + ".txt");
    std::vector<std::string> list;
    FolderWalk({"*.txt"}, list).flat(dir.file("pieces"));
    EXPECT_EQ(relative(list, dir), expected);
}

// A file that a walk reaches twice is listed once, where it was reached first.
TEST(FolderWalk, AFileReachedTwiceIsListedOnceAtItsFirstPlace)
{
    TempDir dir;
    dir.write("data/a.txt", "");
    dir.write("data/c.txt", "");
    dir.write("data/sub/d.txt", "");
    // A relative target is resolved from the link's own folder. Natural order reaches b.txt before
    // c.txt, so the link is listed and the file it points to is dropped.
    fs::create_symlink("c.txt", dir.path() / "data/b.txt"); // a link beside its file
    fs::create_symlink("a.txt", dir.path() / "data/z.txt"); // the same, after it
    // A hard link has no target to resolve, so only the identity of the file itself shows that
    // y.txt is a.txt again.
    fs::create_hard_link(dir.path() / "data/a.txt", dir.path() / "data/y.txt");
    fs::create_symlink("../a.txt", dir.path() / "data/sub/e.txt"); // in a subfolder
    dir.write("elsewhere/x.txt", "");
    fs::create_symlink(dir.path() / "elsewhere/x.txt", dir.path() / "data/x.txt"); // another file: listed

    std::vector<std::string> flat;
    FolderWalk(std::vector<std::string>{"*.txt"}, flat).flat(dir.file("data"));
    // Of the six names, c.txt repeats b.txt, and y.txt and z.txt repeat a.txt, which leaves three.
    EXPECT_EQ(relative(flat, dir), (std::vector<std::string>{"data/a.txt", "data/b.txt", "data/x.txt"}));

    std::vector<std::string> deep;
    FolderWalk(std::vector<std::string>{"*.txt"}, deep).recursive(dir.file("data"));
    EXPECT_EQ(relative(deep, dir),
              (std::vector<std::string>{"data/a.txt", "data/b.txt", "data/x.txt", "data/sub/d.txt"}));

    // One walk over a folder and another spelling of it, or over a folder and its subfolder.
    std::vector<std::string> twice{dir.file("data/a.txt")};
    FolderWalk walk({"*.txt"}, twice);
    // The entry put in beforehand does not count as seen, so this call lists a.txt a second time.
    walk.flat(dir.file("data"));
    // Resolves to data again and adds nothing: the walk remembers its files from one call to the
    // next.
    walk.flat(dir.file("data/sub/../"));
    // Adds only d.txt, because e.txt leads to a.txt, which the first call has listed.
    walk.recursive(dir.file("data/sub"));
    EXPECT_EQ(relative(twice, dir), (std::vector<std::string>{"data/a.txt", "data/a.txt", "data/b.txt",
                                                              "data/x.txt", "data/sub/d.txt"}))
        << "what the list held before stays; the walk's own files come once";
}

} // namespace
