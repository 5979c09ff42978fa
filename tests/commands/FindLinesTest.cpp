/*
 * Runs the line search through runJob on small files in a temporary directory and compares what is
 * left in the result box, or the exact UI calls where a panel is refused. Panels are built by
 * findPanel and, for the listings of names, counts or context, by listing and withNul. RecordingUi
 * logs the calls as strings, and resultBox replays that log into the final text. Tests that run
 * several jobs on one fixture depend on run clearing the log first. Expected texts are exact down
 * to the CR LF after an entry, whatever line end the searched file has, unless the panel's
 * entryForm says otherwise.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// The count is text, as typed into its box, so that cases can pass a blank, "1x" or "2147483648".
// Fields not set here keep the defaults of FindPanel.
FindPanel findPanel(std::string key, std::string count = "1", bool ignoreCase = false)
{
    FindPanel p;
    p.key = std::move(key);
    p.minCount = std::move(count);
    p.ignoreCase = ignoreCase;
    return p;
}

// The result box's text after the calls the branch made.
std::string resultBox(const RecordingUi& ui)
{
    std::string box;
    const std::string set = "set:SearchResult=";
    const std::string append = "append:SearchResult=";
    for (const auto& call : ui.calls) {
        // rfind from position 0 can match only at the start, so this is a prefix test. A set
        // replaces the box's text and an append adds to it: set "a", append "b", set "c" leaves
        // "c". Calls for other controls are skipped.
        if (call.rfind(set, 0) == 0)
            box = call.substr(set.size());
        else if (call.rfind(append, 0) == 0)
            box += call.substr(append.size());
    }
    return box;
}

// Each test gets its own directory with a.txt and b.txt in it. The member encoding is read at
// every run, so a test that needs another one sets it before calling run.
class FindLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        a = dir.write("a.txt", "red apple\r\ngreen pear\r\napple apple\r\n");
        b = dir.write("b.txt", "no fruit here\n");
    }

    // The outcome is checked with EXPECT, not ASSERT, because ASSERT cannot be used in a function
    // that returns a value. After a wrong outcome the text is still returned and compared.
    std::string run(const FindPanel& panel, std::vector<std::string> files,
                    JobOutcome expected = JobOutcome::Completed)
    {
        JobContext context = test::makeContext(dir, std::move(files));
        context.encoding = encoding;
        // Without this the calls of an earlier run would stay at the front, and a test reading
        // ui.calls.front() would look at the wrong job.
        ui.calls.clear();
        EXPECT_EQ(runJob(panel, context, ui).outcome, expected);
        return resultBox(ui);
    }

    TempDir dir;
    std::string a, b;
    std::string encoding = "UTF-8";
    RecordingUi ui;
};

TEST_F(FindLines, WorkedExample)
{
    const std::string first = "文件：" + a + " 第1行找到：red apple\r\n";
    const std::string third = "文件：" + a + " 第3行找到：apple apple\r\n";
    EXPECT_EQ(run(findPanel("apple"), {a, b}), first + third);
    // The log holds only the run just above. The busy pointer comes first, then the box is set to
    // an empty text, so entries of an earlier search cannot remain in front of the new ones.
    EXPECT_EQ(ui.calls.front(), "busy:1");
    EXPECT_EQ(ui.calls[1], "set:SearchResult=");
    EXPECT_EQ(run(findPanel("apple", "2"), {a, b}), third);
    // Case matters unless ignoreCase is set: the same key finds nothing here and both lines in the
    // next run.
    EXPECT_EQ(run(findPanel("APPLE"), {a, b}), "");
    EXPECT_EQ(run(findPanel("APPLE", "1", true), {a, b}), first + third);
}

// c.txt is listed before and after a.txt and gets its entry both times, so the results are neither
// sorted by path nor freed of duplicates.
TEST_F(FindLines, EntriesFollowListOrderAndRepeatForRepeatedFiles)
{
    const std::string c = dir.write("c.txt", "pear\n");
    EXPECT_EQ(run(findPanel("pear"), {c, a, c}), "文件：" + c + " 第1行找到：pear\r\n" + "文件：" + a +
                                                     " 第2行找到：green pear\r\n" + "文件：" + c +
                                                     " 第1行找到：pear\r\n");
}

TEST_F(FindLines, KeyOfOneSpaceFindsLinesWithASpace)
{
    const std::string c = dir.write("c.txt", "ab\na b\n\n");
    EXPECT_EQ(run(findPanel(" "), {c}), "文件：" + c + " 第2行找到：a b\r\n");
}

// "ababa" holds "aba" at offsets 0 and 2, the two sharing the middle "a". A count that went on
// after the end of each match would give 1 and miss the minimum of 2. "abab" holds it once and is
// left out.
TEST_F(FindLines, OverlappingOccurrencesCount)
{
    const std::string c = dir.write("c.txt", "ababa\nabab\n");
    EXPECT_EQ(run(findPanel("aba", "2"), {c}), "文件：" + c + " 第1行找到：ababa\r\n");
}

TEST_F(FindLines, LargeLineNumbersHaveNoGrouping)
{
    std::string content;
    // Only the last line differs, so there is one entry and its number is the line count. 12345
    // has five digits, so a thousands separator, as in 12,345, would show.
    for (int i = 1; i <= 12345; ++i)
        content += i == 12345 ? "needle\n" : "hay\n";
    const std::string c = dir.write("c.txt", content);
    EXPECT_EQ(run(findPanel("needle"), {c}), "文件：" + c + " 第12345行找到：needle\r\n");
}

TEST_F(FindLines, LinesAreShownAsUtf8FromTheFilesEncoding)
{
    encoding = "gb18030";
    // 中文 in GB18030, then a letter that is only the second byte of 乁 (81 41).
    const std::string c = dir.write("c.txt", "\xd6\xd0\xce\xc4 A\r\n\x81\x41\r\n");
    EXPECT_EQ(run(findPanel("a", "1", true), {c}), "文件：" + c + " 第1行找到：中文 A\r\n");
}

TEST_F(FindLines, ListedFilesAreNotTouched)
{
    // The word struct is needed, since the function stat hides the type of the same name.
    struct stat before
    {
    };
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    run(findPanel("apple"), {a});
    struct stat after
    {
    };
    ASSERT_EQ(::stat(a.c_str(), &after), 0);
    EXPECT_EQ(readFile(a), "red apple\r\ngreen pear\r\napple apple\r\n");
    // Equal bytes alone would not show that a file had been written back unchanged, so the
    // modification time is compared as well, down to the nanoseconds.
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // Only the two files from SetUp may be listed, so a further one left behind by the job would
    // fail here.
    EXPECT_EQ(test::userFiles(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
}

struct FindCheckCase
{
    const char* name;
    FindPanel panel;
    JobOutcome outcome;
    // The complete list of UI calls in order, so that one call too many, such as busy:1 or an
    // emptied result box, fails the case too.
    std::vector<std::string> calls;
};

// googletest finds this function by argument-dependent lookup and prints the name for a failed
// case instead of the raw bytes of the struct.
void PrintTo(const FindCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindCheckCases : public ::testing::TestWithParam<FindCheckCase>
{
};

// The file does hold "apple", so an early end is due to the panel and not to a search without
// matches. No set:SearchResult is expected, which means a refused search leaves the previous
// result standing.
TEST_P(FindCheckCases, EndBeforeTheResultBoxIsCleared)
{
    TempDir dir;
    const auto& c = GetParam();
    JobContext context = test::makeContext(dir, {dir.write("a.txt", "apple\n")});
    RecordingUi ui;
    EXPECT_EQ(runJob(c.panel, context, ui).outcome, c.outcome);
    EXPECT_EQ(ui.calls, c.calls);
}

// The key is checked before the count: the two key cases that also carry the count "0" must give
// the key's message alone. 2147483648 is one more than the largest count allowed, so it tests the
// upper limit just as 0 tests the lower one. The names become part of the test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FindLines, FindCheckCases,
    ::testing::Values(FindCheckCase{"empty_key",
                                    findPanel(""),
                                    JobOutcome::Refused,
                                    {"message:请输入要查询的内容！", "focus:SearchKey", "busy:0"}},
                      FindCheckCase{"key_checked_before_count",
                                    findPanel("", "0"),
                                    JobOutcome::Refused,
                                    {"message:请输入要查询的内容！", "focus:SearchKey", "busy:0"}},
                      // No line can hold a line break; checked before the count.
                      FindCheckCase{"key_with_a_line_break",
                                    findPanel("apple\r\npie", "0"),
                                    JobOutcome::Refused,
                                    {"message:“查找关键字”中含有换行符，而一行之中不会有换行符，请重新输入！",
                                     "focus:SearchKey", "busy:0"}},
                      // Every line holds the key at least 0 times: refused as in Delete lines.
                      FindCheckCase{"count_zero",
                                    findPanel("apple", "0"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}},
                      FindCheckCase{"negative_count",
                                    findPanel("apple", "-1"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}},
                      FindCheckCase{"count_not_a_number",
                                    findPanel("apple", "1x"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}},
                      FindCheckCase{"count_beyond_32_bits",
                                    findPanel("apple", "2147483648"),
                                    JobOutcome::Refused,
                                    {"message:“出现…次的行”中应填写 1 至 2147483647 之间的整数，请重新输入！",
                                     "focus:SearchCount", "busy:0"}}),
    [](const auto& info) { return info.param.name; });

// As in Delete lines, a blank count box is given 1, which the box then shows.
TEST_F(FindLines, BlankCountBoxIsFilledWithOne)
{
    EXPECT_EQ(run(findPanel("apple", " "), {a}),
              "文件：" + a + " 第1行找到：red apple\r\n文件：" + a + " 第3行找到：apple apple\r\n");
    // The box is filled in before anything else happens; in WorkedExample, where the count is
    // given, busy:1 is the first call.
    EXPECT_EQ(ui.calls.front(), "set:SearchCount=1");
}

// 只列出文件名, 只统计行数 and 显示上下文 over three files: x holds the key on lines 1, 4, 5 and 9 of ten, y
// nowhere, z on its last line, which has no line end. Expected texts name the files {x}, {y}, {z}.
struct ListingCase
{
    const char* name;
    std::vector<char> files; // 'x', 'y', 'z' in list order
    FindPanel panel;
    // The placeholders are needed because the cases are built before any test has its directory,
    // when the real paths are not yet known.
    std::string expected;
};

void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.name;
}

FindPanel listing(std::string key, bool names, bool counts, std::string context = "", std::string count = "1")
{
    FindPanel p = findPanel(std::move(key), std::move(count));
    p.filesWithMatches = names;
    p.countLines = counts;
    // An empty context text leaves the option off, while "0" turns it on with no lines around a
    // match. The two differ in their result: with "0", groups are still set off by "--".
    p.showContext = !context.empty();
    p.contextLines = context;
    return p;
}

// Puts a NUL after the file name and LF instead of CR LF at the end of a line. In a list of names
// nothing follows the name, so the NUL alone ends each entry; in a count it stands between name
// and text.
FindPanel withNul(FindPanel p)
{
    p.entryForm.afterName = '\0';
    p.entryForm.lineEnd = "\n";
    return p;
}

// x's entries: "m" a line found, "c" a line around one.
std::string xEntries(std::initializer_list<std::pair<int, char>> lines)
{
    // Indexed by line number from 1, so the entry at 0 is only a filler. The texts must stay equal
    // to the lines of x.txt in ListWhatWasAskedFor.
    static const char* const texts[] = {"",  "needle a", "b", "c",        "needle d", "needle e",
                                        "f", "g",        "h", "needle i", "j"};
    std::string out;
    for (const auto& [n, kind] : lines) {
        // Line number 0 stands for the separator between two groups; its kind is not looked at.
        if (n == 0) {
            out += "--\r\n";
            continue;
        }
        // The pair {4, 'm'} gives "文件：{x} 第4行找到：needle d", and {2, 'c'} gives "文件：{x} 第2行：b".
        out += "文件：{x} 第" + std::to_string(n) + (kind == 'm' ? "行找到：" : "行：") + texts[n] + "\r\n";
    }
    return out;
}

class FindListings : public ::testing::TestWithParam<ListingCase>
{
};

TEST_P(FindListings, ListWhatWasAskedFor)
{
    const ListingCase& c = GetParam();
    TempDir dir;
    // x.txt ends its lines in LF, y.txt in CR LF, and z.txt has no end after its last line; the
    // expected entries end alike for all of them.
    std::map<char, std::string> paths = {
        {'x', dir.write("x.txt", "needle a\nb\nc\nneedle d\nneedle e\nf\ng\nh\nneedle i\nj\n")},
        {'y', dir.write("y.txt", "nothing\r\nhere\r\n")},
        {'z', dir.write("z.txt", "k\nneedle z")}};
    std::vector<std::string> files;
    for (char f : c.files)
        files.push_back(paths[f]);
    std::string expected = c.expected;
    for (const auto& [f, path] : paths) {
        const std::string name = std::string("{") + f + "}";
        // Replaces every occurrence, since a file may be listed twice. The search starts from the
        // front each time, so the loop ends only if no path contains such a placeholder itself.
        for (std::size_t at; (at = expected.find(name)) != std::string::npos;)
            expected.replace(at, name.size(), path);
    }
    // One file at a time and several at once give the same result.
    for (unsigned jobs : {1u, 3u}) {
        // Adds the number of jobs to a failure message, as both rounds run through the same lines.
        SCOPED_TRACE(jobs);
        JobContext context = test::makeContext(dir, files);
        context.jobs = jobs;
        RecordingUi ui;
        EXPECT_EQ(runJob(c.panel, context, ui).outcome, JobOutcome::Completed);
        EXPECT_EQ(resultBox(ui), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FindLines, FindListings,
    ::testing::Values(
        ListingCase{"names_in_list_order_once_each",
                    {'z', 'y', 'x', 'z'},
                    listing("needle", true, false),
                    "{z}\r\n{x}\r\n{z}\r\n"},
        ListingCase{"names_none_found", {'y'}, listing("needle", true, false), ""},
        ListingCase{"names_end_in_nul",
                    {'x', 'y', 'z'},
                    withNul(listing("needle", true, false)),
                    std::string("{x}\0{z}\0", 8)},
        ListingCase{"names_keep_the_count_box", {'x', 'z'}, listing("e", true, false, "", "4"), "{x}\r\n"},
        ListingCase{"counts_of_every_file",
                    {'x', 'y', 'z'},
                    listing("needle", false, true),
                    "文件：{x} 找到4行\r\n文件：{y} 找到0行\r\n文件：{z} 找到1行\r\n"},
        ListingCase{"counts_keep_the_count_box",
                    {'x', 'z'},
                    listing("e", false, true, "", "4"),
                    "文件：{x} 找到1行\r\n文件：{z} 找到0行\r\n"},
        ListingCase{"counts_with_nul",
                    {'z'},
                    withNul(listing("needle", false, true)),
                    "文件：{z}" + std::string(1, '\0') + "找到1行\n"},
        // Groups that touch or overlap are one group; the others are set off by "--".
        ListingCase{"context_one_line",
                    {'x'},
                    listing("needle", false, false, "1"),
                    xEntries({{1, 'm'},
                              {2, 'c'},
                              {3, 'c'},
                              {4, 'm'},
                              {5, 'm'},
                              {6, 'c'},
                              {0, 0},
                              {8, 'c'},
                              {9, 'm'},
                              {10, 'c'}})},
        ListingCase{"context_zero_separates_only",
                    {'x'},
                    listing("needle", false, false, "0"),
                    xEntries({{1, 'm'}, {0, 0}, {4, 'm'}, {5, 'm'}, {0, 0}, {9, 'm'}})},
        ListingCase{"context_beyond_both_file_ends",
                    {'x'},
                    listing("needle", false, false, "20"),
                    xEntries({{1, 'm'},
                              {2, 'c'},
                              {3, 'c'},
                              {4, 'm'},
                              {5, 'm'},
                              {6, 'c'},
                              {7, 'c'},
                              {8, 'c'},
                              {9, 'm'},
                              {10, 'c'}})},
        // Each file's first group is set off from the file before, but the job's first group is not.
        ListingCase{"context_across_files",
                    {'y', 'z', 'x'},
                    listing("needle", false, false, "2"),
                    "文件：{z} 第1行：k\r\n文件：{z} 第2行找到：needle z\r\n--\r\n" + xEntries({{1, 'm'},
                                                                                                {2, 'c'},
                                                                                                {3, 'c'},
                                                                                                {4, 'm'},
                                                                                                {5, 'm'},
                                                                                                {6, 'c'},
                                                                                                {7, 'c'},
                                                                                                {8, 'c'},
                                                                                                {9, 'm'},
                                                                                                {10, 'c'}})},
        ListingCase{"context_keeps_the_count_box",
                    {'x'},
                    listing("e", false, false, "1", "4"),
                    "文件：{x} 第4行：needle d\r\n文件：{x} 第5行找到：needle e\r\n文件：{x} 第6行：f\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindListingChecks, OneListingAtATime)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "needle\n");
    const struct
    {
        FindPanel panel;
        std::string message;
    } cases[] = {
        {listing("needle", true, true), "“只列出文件名”与“只统计行数”只能选一项！"},
        {listing("needle", true, false, "1"),
         "“显示上下文”只用于列出找到的行，不能与“只列出文件名”或“只统计行数”同时选用！"},
        {listing("needle", false, true, "1"),
         "“显示上下文”只用于列出找到的行，不能与“只列出文件名”或“只统计行数”同时选用！"},
    };
    for (const auto& c : cases) {
        JobContext context = test::makeContext(dir, {a});
        RecordingUi ui;
        EXPECT_EQ(runJob(c.panel, context, ui).outcome, JobOutcome::Refused);
        // Unlike a wrong key or count, these refusals move the focus nowhere, as the fault lies in
        // a combination of options.
        EXPECT_EQ(ui.calls, (std::vector<std::string>{"message:" + c.message, "busy:0"}));
    }
}

TEST(FindListingChecks, BinaryFilesAreNamedAndCountedAsGrepDoes)
{
    TempDir dir;
    // The length is passed because of the NUL inside: 6 + 1 + 1 + 6 + 1 = 15 bytes. That NUL makes
    // the file count as binary. Both lines hold the key, hence the count of 2 further down.
    const std::string bin = dir.write("b.bin", std::string("needle\0\nneedle\n", 15));
    JobContext context = test::makeContext(dir, {bin});
    RecordingUi ui;
    ASSERT_EQ(runJob(listing("needle", true, false), context, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(resultBox(ui), bin + "\r\n");
    // The same ui records all three jobs and is not cleared between them. resultBox still returns
    // only the latest text, because every job sets the box anew.
    JobContext counted = test::makeContext(dir, {bin});
    ASSERT_EQ(runJob(listing("needle", false, true), counted, ui).outcome, JobOutcome::Completed);
    EXPECT_EQ(resultBox(ui), "文件：" + bin + " 找到2行\r\n");
    // Lines of a binary file are not shown, with their context or without.
    JobContext around = test::makeContext(dir, {bin});
    ASSERT_EQ(runJob(listing("needle", false, false, "1"), around, ui).outcome, JobOutcome::Completed);
    // A single entry stands for the whole file, although two of its lines match.
    EXPECT_EQ(resultBox(ui), "二进制文件 " + bin + " 匹配\r\n");
}

} // namespace
