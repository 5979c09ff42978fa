#include "filelist/FolderWalk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace lindquay;
using lindquay::test::TempDir;

namespace {

TEST(FolderWalk, FileExtensionRunsFromTheLastDot)
{
    EXPECT_EQ(fileExtension("a.txt"), ".txt");
    EXPECT_EQ(fileExtension("a.tar.gz"), ".gz");
    EXPECT_EQ(fileExtension("txt"), "txt");
    EXPECT_EQ(fileExtension(".bashrc"), ".bashrc");
    EXPECT_EQ(fileExtension("a."), ".");
}

struct MatchCase
{
    const char* name;
    std::vector<std::string> patterns;
    std::string file;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtensionMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(ExtensionMatch, FollowsTheExtensionString)
{
    const auto& c = GetParam();
    EXPECT_EQ(matchesExtension(c.file, extensionString(c.patterns)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(FolderWalk, ExtensionMatch,
                         ::testing::Values(MatchCase{"plain", {"*.txt"}, "a.txt", true},
                                           MatchCase{"case_is_ignored", {"*.txt"}, "B.TXT", true},
                                           MatchCase{"later_extension_wins", {"*.txt"}, "a.txt.bak", false},
                                           MatchCase{"shorter_extension", {"*.txt"}, "a.tx", false},
                                           MatchCase{
                                               "name_without_dot_matches_the_ending", {"*.txt"}, "txt", true},
                                           MatchCase{"star_dot_star_is_no_wildcard", {"*.*"}, "a.txt", false},
                                           MatchCase{"double_extension_pattern", {"*.tar.gz"}, "a.gz", true},
                                           MatchCase{"second_pattern", {"*.txt", "*.log"}, "c.LOG", true},
                                           MatchCase{"non_ascii_case", {"*.ÄÖ"}, "x.äö", true},
                                           MatchCase{"no_patterns", {}, "a.txt", false}),
                         [](const auto& info) { return info.param.name; });

std::vector<std::string> relative(const std::vector<std::string>& paths, const TempDir& dir)
{
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(p.substr(dir.path().string().size() + 1));
    return out;
}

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
        std::filesystem::create_directory(dir.path() / "data/folder.txt");
        std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "data/link");
        std::filesystem::create_directory_symlink(dir.path() / "data", dir.path() / "data/sub/loop");
    }
    TempDir dir;
    const std::string ext = extensionString({"*.txt"});
};

TEST_F(FolderTree, FlatWalkTakesTheFolderOwnFilesOnly)
{
    std::vector<std::string> list{"already listed"};
    flatWalk(dir.file("data"), ext, list);
    ASSERT_EQ(list.front(), "already listed");
    std::vector<std::string> got = relative({list.begin() + 1, list.end()}, dir);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"data/.hidden.txt", "data/B.TXT", "data/a.txt"}));
}

TEST_F(FolderTree, TrailingSeparatorMakesNoDifference)
{
    std::vector<std::string> withSlash, without;
    flatWalk(dir.file("data") + "/", ext, withSlash);
    flatWalk(dir.file("data"), ext, without);
    EXPECT_EQ(withSlash, without);
    EXPECT_EQ(withSlash.front().find("//"), std::string::npos);
}

TEST_F(FolderTree, RecursiveWalkListsOwnFilesBeforeSubfoldersAndFollowsNoLinks)
{
    std::vector<std::string> list;
    recursiveWalk(dir.file("data"), ext, list);
    std::vector<std::string> withSlash;
    recursiveWalk(dir.file("data") + "/", ext, withSlash);
    EXPECT_EQ(withSlash, list) << "one separator between the folder and its files, with or without a final /";
    EXPECT_EQ(list.front().find("//"), std::string::npos);
    const std::vector<std::string> got = relative(list, dir);
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"data/.hidden.txt", "data/B.TXT", "data/a.txt", "data/other/f.txt",
                                        "data/sub/d.txt", "data/sub/deeper/e.txt"}));
    auto pos = [&](const std::string& p) { return std::find(got.begin(), got.end(), p) - got.begin(); };
    for (const char* own : {"data/a.txt", "data/B.TXT", "data/.hidden.txt"}) {
        EXPECT_LT(pos(own), pos("data/sub/d.txt"));
        EXPECT_LT(pos(own), pos("data/other/f.txt"));
    }
    EXPECT_LT(pos("data/sub/d.txt"), pos("data/sub/deeper/e.txt"))
        << "a folder's files before its subfolders'";
}

TEST_F(FolderTree, MissingOrUnlistableFolderContributesNothing)
{
    std::vector<std::string> list;
    recursiveWalk(dir.file("no-such-folder"), ext, list);
    flatWalk(dir.file("no-such-folder"), ext, list);
    flatWalk(dir.file("data/a.txt"), ext, list);
    EXPECT_TRUE(list.empty());
}

} // namespace
