#include "linedb/LineDatabase.h"
#include "LineSamples.h"
#include "TestSupport.h"
#include "platform/ThreadGroup.h"
#include "textio/TextCodec.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

using namespace lindquay;
using namespace lindquay::linedb;
using lindquay::test::byteSorted;
using lindquay::test::mixedLines;
using lindquay::test::prefixOf;
using lindquay::test::TempDir;
using lindquay::test::utf8Line;

namespace fs = std::filesystem;

namespace {

class LineTable : public ::testing::Test
{
protected:
    void SetUp() override { db.open(dataDir(), quick()); }

    fs::path dataDir() const { return dir.path() / "data"; }
    // The columns of the table as the closed file holds them, read by the engine directly.
    std::vector<std::string> storedColumns()
    {
        db.close();
        sqlite3* raw = nullptr;
        std::vector<std::string> names;
        if (sqlite3_open((dataDir() / "sort.dll").c_str(), &raw) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT name FROM pragma_table_info('lines')", -1, &stmt, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(raw);
        return names;
    }
    static LineDatabase::Options quick()
    {
        LineDatabase::Options options;
        options.lockWait = std::chrono::milliseconds(200);
        return options;
    }

    void load(const std::vector<std::string>& lines) { test::loadIntoTable(db, lines, prefixOf(codec)); }

    template <typename Read> std::vector<std::string> read(Read how)
    {
        std::vector<std::string> out;
        db.writeLines(how, [&](std::string_view line) { out.emplace_back(line); });
        return out;
    }

    // As a job reads: long lines arrive in pieces.
    std::vector<std::string> readInPieces(TableRead how)
    {
        std::vector<std::string> out;
        std::string building;
        db.writeLines(
            how, [&](std::string_view line) { out.emplace_back(line); },
            [&](std::string_view piece, bool lineEnds) {
                building += piece;
                if (lineEnds)
                    out.push_back(std::move(building)), building.clear();
            });
        return out;
    }

    TempDir dir;
    TextCodec codec{"utf-8"};
    LineDatabase db;
};

std::vector<std::string> lengthSamples()
{
    std::vector<std::string> lines;
    for (std::size_t n : {0, 1, 126, 127, 128, 2666, 2667, 2668, 2800})
        for (int width : {1, 3})
            lines.push_back(utf8Line(n, width));
    for (std::size_t k = 1; k <= 21; ++k)
        lines.push_back(utf8Line(127 * k, 2));
    lines.push_back(std::string("nul\0inside\xff\xfe", 13));
    lines.push_back(std::string(126, 'a') + "\xe4\xb8");
    return lines;
}

TEST_F(LineTable, EveryLengthAndByteComesBackThroughTheDatabase)
{
    const auto lines = lengthSamples();
    load(lines);
    EXPECT_EQ(read(TableRead::Ascending), byteSorted(lines));
    // The statements as written give the same lines through RowToLine.
    auto all = read(kAscendingRead);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, byteSorted(lines));
}

TEST_F(LineTable, SortsInByteOrderBothWays)
{
    for (bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "valid UTF-8" : "with undecodable bytes");
        db.clearTable();
        const auto lines = mixedLines(valid ? 7 : 8, 3000, valid);
        load(lines);
        const auto sorted = byteSorted(lines);
        EXPECT_EQ(read(TableRead::Ascending), sorted);
        EXPECT_EQ(read(TableRead::Descending), std::vector<std::string>(sorted.rbegin(), sorted.rend()));
        EXPECT_EQ(sorted.front(), "") << "the empty line comes first";
    }
}

TEST_F(LineTable, ColumnOrderIsByteOrderForValidText)
{
    const auto lines = mixedLines(11, 3000, true);
    load(lines);
    const auto sorted = byteSorted(lines);
    EXPECT_EQ(read(kAscendingRead), sorted);
    EXPECT_EQ(read(kDescendingRead), std::vector<std::string>(sorted.rbegin(), sorted.rend()));
}

// A full first chunk ending in a stray lead byte is a byte prefix of the other line's first chunk, which
// continues that byte into a character: column by column the first line sorts first, byte by byte it does
// not.
TEST_F(LineTable, JobReadKeepsByteOrderWhereColumnOrderDoesNot)
{
    const std::string stem(126, 'a');
    const std::string stray = stem + "\xe4" + "\xe4\xb8\xad"; // 127th character: the lone byte E4
    const std::string whole = stem + "\xe4\xb8\xad";          // 127th character: E4 B8 AD
    load({stray, whole});
    EXPECT_EQ(read(kAscendingRead), (std::vector<std::string>{stray, whole}));
    EXPECT_EQ(read(TableRead::Ascending), (std::vector<std::string>{whole, stray}));
    EXPECT_EQ(read(TableRead::Ascending), byteSorted({stray, whole}));
}

TEST_F(LineTable, DistinctGivesEachLineOnceLikeTheDistinctStatement)
{
    auto lines = mixedLines(5, 3000, false);
    const std::string stem = utf8Line(2667, 3);
    lines.insert(lines.end(), {stem + "x", stem + "y", stem + "x", stem});
    load(lines);
    auto unique = byteSorted(lines);
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(read(TableRead::Distinct), unique);
    auto statement = read(kDistinctRead);
    std::sort(statement.begin(), statement.end());
    EXPECT_EQ(statement, unique);
}

// Lines longer than the sort key are sorted by their key and, where they share it, by reading them back:
// the order is still byte order, and the lines come back whole. Also when the table is sorted in ranges of
// rows at once, so that lines sharing a key come from different ranges.
TEST_F(LineTable, LongLinesThatShareTheirSortKeyComeBackInByteOrder)
{
    std::string key = utf8Line(kSortKeyBytes / 3 + 1, 3).substr(0, kSortKeyBytes); // ends inside a character
    const std::string far(2 << 20, 'z');                                           // beyond one piece
    auto lines = mixedLines(12, 500, false);
    lines.insert(lines.begin() + 100, {key + "b", key + far});
    lines.insert(lines.begin() + 300, {key, key + "a", key + far + "0"});
    // Lines too long for a loading batch are stored straight from the reader, two of them in a row here.
    const std::string huge(5 << 20, 'h');
    lines.insert(lines.begin() + 200, {key + huge, huge, "between"});
    lines.insert(lines.end(), {key + "a", key + far, key.substr(0, kSortKeyBytes - 1),
                               key.substr(0, kSortKeyBytes - 1) + "\xff",
                               key.substr(0, kSortKeyBytes - 1) + "\xff" + far});
    const auto sorted = byteSorted(lines);
    auto unique = sorted;
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    const std::vector<std::string> descending(sorted.rbegin(), sorted.rend());
    // One range; ranges of a table sorted in memory; ranges of one that is not.
    const std::pair<std::int64_t, int> layouts[] = {{250000, 96 * 1024}, {100, 96 * 1024}, {100, 0}};
    for (const auto& [rowsPerRange, sortMemoryKiB] : layouts) {
        SCOPED_TRACE(std::to_string(rowsPerRange) + " rows a range, " + std::to_string(sortMemoryKiB) +
                     " KiB");
        LineDatabase::Options options = quick();
        options.rowsPerRange = rowsPerRange;
        options.sortMemoryKiB = sortMemoryKiB;
        db.close();
        db.open(dataDir(), options);
        db.clearTable();
        load(lines);
        EXPECT_EQ(read(TableRead::Ascending), sorted);
        EXPECT_EQ(readInPieces(TableRead::Ascending), sorted);
        EXPECT_EQ(readInPieces(TableRead::Descending), descending);
        EXPECT_EQ(readInPieces(TableRead::Distinct), unique);
        EXPECT_EQ(read(TableRead::Distinct), unique);
    }
}

// Every read told to number its lines gives the lines it gives without, each with its own place in the file:
// a sort every place once, equal lines in file order; Remove duplicates its kept copy's, the first in the
// file. So in one range and in many.
TEST_F(LineTable, NumberedReadsTellEachLinesOwnPlace)
{
    const std::string key(kSortKeyBytes + 10, 'k');
    const std::vector<std::string> lines = {
        "b", "A",       "a,2", "b", "x10", " a",  "a", key + "2", "B",    "a", key + "1", "x9", "a,1",
        "",  key + "2", "b",   "A", "z,0", "ccc", "a", key + "1", "x100", "",  "a,2",     " a", "B"};
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // The copy a Distinct read keeps: the first line of the file that is the same line, or the same but for
    // case.
    const auto firstCopy = [&](const std::string& line, bool ignoreCase) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (ignoreCase ? lower(lines[i]) == lower(line) : lines[i] == line)
                return static_cast<std::int64_t>(i + 1);
        }
        return std::int64_t{0};
    };
    struct Case
    {
        const char* name;
        TableRead read;
        bool sorts;       // every line comes once
        bool firstCopies; // each kept copy is the first of its line (or of the line without case)
    };
    std::vector<Case> cases = {
        {"bytes", TableRead::Ascending, true, false},
        {"bytes descending", TableRead::Descending, true, false},
        {"nocase", TableRead::sorted(SortOrder::NoCase, false), true, false},
        {"natural descending", TableRead::sorted(SortOrder::Natural, true), true, false},
        {"length", TableRead::sorted(SortOrder::Length, false), true, false},
        {"distinct", TableRead::Distinct, false, true},
        {"distinct ignoring case", TableRead::distinct(false, true), false, true},
        {"distinct in file order", TableRead::distinct(true, false), false, true},
    };
    TableRead byField = TableRead::sorted(SortOrder::Bytes, false);
    byField.field.index = 2;
    byField.field.separator = FieldChoice::Separator::Comma;
    cases.push_back({"by field", byField, true, false});
    TableRead counted = TableRead::distinct(false, false);
    counted.count = true;
    cases.push_back({"distinct counted", counted, false, true});
    TableRead countedInOrder = TableRead::distinct(true, false);
    countedInOrder.count = true;
    cases.push_back({"distinct counted in file order", countedInOrder, false, true});
    TableRead unique = TableRead::distinct(false, false);
    unique.uniqueOnly = true;
    cases.push_back({"unique only", unique, false, true});
    TableRead blanks = TableRead::distinct(false, false);
    blanks.ignoreSpace = true;
    cases.push_back({"ignoring space", blanks, false, false});

    for (const std::int64_t rowsPerRange : {std::int64_t{250000}, std::int64_t{4}}) {
        LineDatabase::Options options = quick();
        options.rowsPerRange = rowsPerRange;
        db.close();
        db.open(dataDir(), options);
        db.clearTable();
        load(lines);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", rows per range " + std::to_string(rowsPerRange));
            const std::vector<std::string> plain = readInPieces(c.read);
            std::vector<std::string> given;
            std::vector<std::int64_t> numbers;
            std::string building;
            db.writeLines(
                c.read, [&](std::string_view line) { given.emplace_back(line); },
                [&](std::string_view piece, bool lineEnds) {
                    building += piece;
                    if (lineEnds)
                        given.push_back(std::move(building)), building.clear();
                },
                [&](std::int64_t number) { numbers.push_back(number); });
            EXPECT_EQ(given, plain);
            ASSERT_EQ(numbers.size(), given.size());
            std::vector<std::int64_t> places = numbers;
            std::sort(places.begin(), places.end());
            EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end()) << "a place told twice";
            for (std::size_t i = 0; i < given.size(); ++i) {
                ASSERT_GE(numbers[i], 1);
                ASSERT_LE(numbers[i], static_cast<std::int64_t>(lines.size()));
                const std::string& own = lines[static_cast<std::size_t>(numbers[i] - 1)];
                const std::string line = c.read.count ? given[i].substr(given[i].find('\t') + 1) : given[i];
                // Blanks looked past or not, the copy kept is as it was.
                EXPECT_EQ(own, line) << "line " << i + 1 << " of the read";
                if (c.firstCopies) {
                    EXPECT_EQ(numbers[i], firstCopy(own, c.read.ignoreCase)) << given[i];
                }
                if (c.sorts && i > 0 && given[i] == given[i - 1]) {
                    EXPECT_LT(numbers[i - 1], numbers[i]) << "equal lines out of file order";
                }
            }
            if (c.sorts) {
                EXPECT_EQ(places.size(), lines.size());
            }
        }
    }
    // A table in sorted runs keeps no places.
    db.clearTable();
    test::loadIntoTable(db, lines, prefixOf(codec), RowLayout::SortedRuns);
    EXPECT_THROW(db.writeLines(
                     TableRead::Ascending, [](std::string_view) {}, {}, [](std::int64_t) {}),
                 std::logic_error);
}

// Where threads cannot start, the load reads the lines on the job's thread, the ranges are sorted by the
// threads that did start or by the job's, and a range without a thread of its own is stepped where the ranges
// are merged: every read gives what it gives with all its threads.
TEST_F(LineTable, ReadsGiveTheSameLinesWhenThreadsCannotStart)
{
    const struct
    {
        const char* name;
        bool (*allow)(int start);
    } starts[] = {{"no_thread", [](int) { return false; }},
                  {"only_the_first", [](int n) { return n == 0; }},
                  {"not_the_first", [](int n) { return n > 0; }},
                  {"every_other", [](int n) { return n % 2 == 1; }}};
    LineDatabase::Options options = quick();
    options.rowsPerRange = 100;
    db.close();
    db.open(dataDir(), options);
    auto lines = mixedLines(21, 2000, false);
    // Too long for a loading batch: stored straight from the source, and sharing their sort key.
    const std::string huge(5 << 20, 'h');
    lines.insert(lines.begin() + 500, {huge + "b", huge + "a", "between"});
    const std::vector<TableRead> reads = {TableRead::Ascending,
                                          TableRead::Descending,
                                          TableRead::Distinct,
                                          TableRead::sorted(SortOrder::NoCase, false),
                                          TableRead::sorted(SortOrder::Natural, true),
                                          TableRead::distinct(true, true),
                                          TableRead::distinct(false, true)};
    db.clearTable();
    load(lines);
    std::vector<std::vector<std::string>> expected;
    for (const TableRead& how : reads)
        expected.push_back(readInPieces(how));
    EXPECT_EQ(expected[0], byteSorted(lines));

    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const platform::ThreadGroup::StartHook hook([&] { return c.allow(asked++); });
        db.clearTable();
        load(lines);
        for (std::size_t i = 0; i < reads.size(); ++i)
            EXPECT_EQ(readInPieces(reads[i]), expected[i]) << "read " << i;
        // The load's thread, and for each read the sorting of the ranges besides the job's and a feed for
        // each range (a table this small is sorted in memory, in memorySortRanges ranges).
        const int ranges = options.memorySortRanges;
        EXPECT_EQ(asked, 1 + (2 * ranges - 1) * static_cast<int>(reads.size()));
    }
}

TEST_F(LineTable, ClearEmptiesTheTableAndAnEmptyTableReadsNothing)
{
    load({"a", "b", ""});
    db.clearTable();
    EXPECT_TRUE(read(TableRead::Ascending).empty());
    EXPECT_TRUE(read(TableRead::Distinct).empty());
    EXPECT_TRUE(read(kDistinctRead).empty());
}

TEST_F(LineTable, TheTableHasExactlyTheTwentyTwoColumns)
{
    std::vector<std::string> expected;
    for (int k = 0; k <= 20; ++k)
        expected.push_back("A" + std::to_string(k));
    expected.push_back("Text");
    EXPECT_EQ(storedColumns(), expected);
}

// Short rows are records of one field, not 22, before and after a long line (which goes in whole and is cut
// into its columns in its place once the load is done); the table has its 22 columns once the load is done,
// and lines of every length come back as they went in, in their places.
TEST_F(LineTable, ShortLinesAreStoredCompactlyAndTheTableKeepsItsColumns)
{
    for (const std::size_t longEvery : {std::size_t{0}, std::size_t{1000}}) {
        SCOPED_TRACE(longEvery);
        std::vector<std::string> lines;
        std::size_t longBytes = 0;
        for (std::size_t i = 0; i < 100'000; ++i) {
            lines.push_back("line" + std::to_string(10'000 + i));
            if (longEvery > 0 && i % longEvery == 1) {
                lines.back() = std::string(3 * kChunkChars + i % 300, 'L') + lines.back();
                longBytes += lines.back().size();
            }
        }
        db.clearTable();
        load(lines);
        // A record naming all 22 columns would take some 37 bytes a row here.
        EXPECT_LT(fs::file_size(dataDir() / "sort.dll"), lines.size() * 25 + longBytes + longBytes / 4);
        EXPECT_EQ(read(TableRead::Ascending), byteSorted(lines));
        EXPECT_EQ(read(TableRead::reversed()), std::vector<std::string>(lines.rbegin(), lines.rend()));
    }

    const std::string longLine(3 * kChunkChars, 'L');
    const std::vector<std::string> mixed{"c", "a", longLine, "b", longLine + "x", ""};
    const std::vector<std::string> sorted = byteSorted(mixed);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        db.clearTable();
        load(mixed);
        EXPECT_EQ(read(TableRead::Ascending), sorted);
        EXPECT_EQ(readInPieces(TableRead::Descending),
                  std::vector<std::string>(sorted.rbegin(), sorted.rend()));
    }
    EXPECT_EQ(storedColumns().size(), kColumns);
}

// Small tables are emptied in place, large ones by starting a fresh file; either way the table is usable at
// once and the file is small after the job.
TEST_F(LineTable, ClearAndCloseLeaveTheFileSmall)
{
    for (std::size_t count : {20'000u, 100'000u}) {
        SCOPED_TRACE(count);
        db.clearTable();
        load(std::vector<std::string>(count, std::string(100, 'x')));
        EXPECT_GT(fs::file_size(dataDir() / "sort.dll"), count * 100);
        db.clearTable();
        EXPECT_TRUE(read(TableRead::Ascending).empty());
        load({"b", "a"});
        EXPECT_EQ(read(TableRead::Ascending), (std::vector<std::string>{"a", "b"}));
    }
    db.clearTable();
    db.close();
    EXPECT_LE(fs::file_size(dataDir() / "sort.dll"), 256u * 1024);
    // And the next job finds it in order.
    EXPECT_NO_THROW(db.open(dataDir(), quick()));
    EXPECT_TRUE(read(TableRead::Ascending).empty());
}

// The files that this process holds open in the data folder, the engine's deleted temporary files among
// them, with their modes. The lock file holds nothing and is left out.
std::map<std::string, fs::perms> openFileModes(const fs::path& folder)
{
    std::map<std::string, fs::perms> modes;
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(prefix) && !target.ends_with(".lock"))
            modes[target + " (fd " + fd.path().filename().string() + ")"] =
                fs::status(fd.path(), ec).permissions();
    }
    return modes;
}

// The table and the engine's temporary files (the sorter's runs, spilled once it holds some 16 MB) are the
// owner's alone, whatever the umask lets through.
TEST_F(LineTable, TheTableAndTheSortersFilesAreTheOwnersAlone)
{
    db.close();
    LineDatabase::Options options = quick();
    options.rowsPerRange = 1'000'000;
    options.cacheKiB = 1024;
    db.open(dataDir(), options);
    std::vector<std::string> lines;
    for (std::uint64_t i = 0; i < 300000; ++i)
        lines.push_back(std::to_string(i * 7919 % 300000) + std::string(100, 'x'));
    load(lines);
    std::map<std::string, fs::perms> modes;
    std::size_t taken = 0;
    db.writeLines(TableRead::Ascending, [&](std::string_view) {
        if (taken++ == 0)
            modes = openFileModes(dataDir());
    });
    EXPECT_EQ(taken, lines.size());
    const auto temporary = std::ranges::count_if(
        modes, [](const auto& m) { return m.first.find("(deleted)") != std::string::npos; });
    EXPECT_GE(temporary, 1) << "the sorter spilled its runs";
    for (const auto& [file, mode] : modes)
        EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << file << ": mode " << std::oct << static_cast<int>(mode);
}

// A table that an earlier version left readable by others is made anew, for the owner alone.
TEST_F(LineTable, ATableOthersMayReadIsMadeAnew)
{
    load({"a line of an earlier job"});
    db.clearTable();
    db.close();
    const fs::path table = dataDir() / "sort.dll";
    fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    db.open(dataDir(), quick());
    EXPECT_EQ(fs::status(table).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    load({"b", "a"});
    EXPECT_EQ(read(TableRead::Ascending), (std::vector<std::string>{"a", "b"}));
}

// Loaded in sorted runs, a table gives every byte order read the lines that the file order gives: runs of
// every size (one line, many runs, one run), short and long lines in any mix, long lines kept while a run is
// sorted and lines too long to keep, lines that share their first kSortKeyBytes, repeats and stray bytes.
struct RunsCase
{
    const char* name;
    std::size_t runBytes;
    std::function<std::vector<std::string>()> lines;
};

void PrintTo(const RunsCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineTableRuns : public ::testing::TestWithParam<RunsCase>
{
protected:
    TempDir dir;
    TextCodec codec{"utf-8"};
    LineDatabase db;
};

TEST_P(LineTableRuns, GiveTheSameLinesAsTheFileOrder)
{
    LineDatabase::Options options;
    options.runBytes = GetParam().runBytes;
    db.open(dir.path() / "data", options);
    const std::vector<std::string> lines = GetParam().lines();
    const std::vector<std::string> ascending = byteSorted(lines);
    std::vector<std::string> distinct = ascending;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Remove duplicates' copies counted and its lines without a copy, as uniq -c and uniq -u give them.
    std::vector<std::string> counted;
    std::vector<std::string> unique;
    for (std::size_t i = 0, j = 0; i < ascending.size(); i = j) {
        while (j < ascending.size() && ascending[j] == ascending[i])
            ++j;
        counted.push_back(std::to_string(j - i) + "\t" + ascending[i]);
        if (j - i == 1)
            unique.push_back(ascending[i]);
    }
    TableRead countRead = TableRead::distinct(false, false);
    countRead.count = true;
    TableRead uniqueRead = TableRead::distinct(false, false);
    uniqueRead.uniqueOnly = true;
    const std::vector<std::tuple<const char*, TableRead, std::vector<std::string>>> reads = {
        {"ascending", TableRead::Ascending, ascending},
        {"descending", TableRead::Descending, std::vector<std::string>(ascending.rbegin(), ascending.rend())},
        {"distinct", TableRead::Distinct, distinct},
        {"counted", countRead, counted},
        {"unique only", uniqueRead, unique},
    };
    for (const auto& [name, how, expected] : reads) {
        ASSERT_TRUE(how.inByteOrder()) << name;
        db.clearTable();
        test::loadIntoTable(db, lines, prefixOf(codec), RowLayout::SortedRuns);
        std::vector<std::string> out;
        std::string building;
        db.writeLines(
            how, [&](std::string_view line) { out.emplace_back(line); },
            [&](std::string_view piece, bool lineEnds) {
                building += piece;
                if (lineEnds)
                    out.push_back(std::move(building)), building.clear();
            });
        EXPECT_TRUE(out == expected) << "read " << name << ": " << out.size() << " lines, " << expected.size()
                                     << " expected";
        // The statements as written read the same table.
        std::vector<std::string> all;
        db.writeLines(kAscendingRead, [&](std::string_view line) { all.emplace_back(line); });
        std::sort(all.begin(), all.end());
        EXPECT_TRUE(all == ascending);
    }
    // A read that needs the file's order is refused rather than given the runs' order.
    if (!lines.empty()) {
        EXPECT_THROW(db.writeLines(TableRead::distinct(true, false), [](std::string_view) {}),
                     std::logic_error);
    }
}

std::vector<std::string> shortAndLong(std::size_t count, std::size_t longEvery)
{
    std::vector<std::string> lines = mixedLines(7, count, false);
    for (std::size_t i = 0; i < lines.size(); i += longEvery)
        lines[i] = utf8Line(130 + i % 3000, 1 + static_cast<int>(i % 3)) + lines[i];
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    LineTable, LineTableRuns,
    ::testing::Values(RunsCase{"every_length_one_run", 12u << 20, [] { return lengthSamples(); }},
                      RunsCase{"every_length_a_run_a_line", 1, [] { return lengthSamples(); }},
                      RunsCase{"mixed_many_runs", 4096, [] { return mixedLines(3, 20000, false); }},
                      RunsCase{"mixed_a_few_runs_with_copies", 256 * 1024,
                               [] {
                                   std::vector<std::string> lines = mixedLines(4, 15000, true);
                                   for (std::size_t i = 0; i < 15000; i += 3)
                                       lines.push_back(lines[i]);
                                   return lines;
                               }},
                      RunsCase{"short_and_long_a_few_runs", 512 * 1024,
                               [] { return shortAndLong(20000, 5); }},
                      RunsCase{"short_and_long_many_runs", 8192, [] { return shortAndLong(20000, 7); }},
                      RunsCase{"long_only", 8192, [] { return shortAndLong(3000, 1); }},
                      RunsCase{"repeats_across_runs", 512,
                               [] {
                                   std::vector<std::string> lines;
                                   for (int i = 0; i < 5000; ++i)
                                       lines.push_back("line " + std::to_string(i % 37));
                                   return lines;
                               }},
                      RunsCase{"too_long_to_keep_and_sharing_a_key", 4096,
                               [] {
                                   const std::string stem(kSortKeyBytes, 'k');
                                   std::vector<std::string> lines = mixedLines(5, 3000, true);
                                   for (std::size_t i = 0; i < lines.size(); i += 300) {
                                       lines[i] = stem + lines[i];
                                       lines[i + 1] = std::string(100 * 1024, 'h') + lines[i + 1];
                                   }
                                   lines.push_back(stem);
                                   lines.push_back(stem + "a");
                                   lines.push_back(stem + "a");
                                   return lines;
                               }},
                      RunsCase{"empty", 4096, [] { return std::vector<std::string>{}; }}),
    [](const auto& info) { return info.param.name; });

TEST_F(LineTable, InterruptStopsTheRead)
{
    load(std::vector<std::string>(20000, "line"));
    db.setInterrupt([] { return true; });
    EXPECT_THROW(read(TableRead::Ascending), Interrupted);
    db.setInterrupt(nullptr);
    EXPECT_EQ(read(TableRead::Distinct), std::vector<std::string>{"line"});
}

TEST_F(LineTable, ARangedReadStoppedPartWayLeavesTheTableUsable)
{
    LineDatabase::Options options = quick();
    options.rowsPerRange = 100;
    db.close();
    db.open(dataDir(), options);
    db.clearTable();
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i)
        lines.push_back("line " + std::to_string(i * 7919 % 20000));
    load(lines);

    // The output fails part way, as on a full disk: the read stops there, and the ranges with it.
    std::size_t taken = 0;
    EXPECT_THROW(db.writeLines(TableRead::Ascending,
                               [&](std::string_view) {
                                   if (++taken == 5000)
                                       throw std::runtime_error("disk full");
                               }),
                 std::runtime_error);
    EXPECT_EQ(taken, 5000u);

    // Cancelled half way through the checks a whole read makes, while the ranges are sorted or merged.
    std::atomic<int> checks{0};
    db.setInterrupt([&] { return ++checks < 0; });
    ASSERT_EQ(read(TableRead::Descending).size(), lines.size());
    const int half = checks / 2;
    ASSERT_GT(half, 0);
    checks = 0;
    db.setInterrupt([&] { return ++checks > half; });
    EXPECT_THROW(read(TableRead::Descending), Interrupted);
    db.setInterrupt(nullptr);

    EXPECT_EQ(read(TableRead::Ascending), byteSorted(lines));
}

TEST_F(LineTable, FailingSourceLeavesATableTheNextLoadCanUse)
{
    EXPECT_THROW(db.loadLines(
                     [n = 0](std::string_view& line) mutable {
                         if (++n > 100)
                             throw std::runtime_error("read failed");
                         line = "x";
                         return true;
                     },
                     prefixOf(codec)),
                 std::runtime_error);
    db.clearTable();
    // The failed load stopped before the table had all its columns; a long line needs them.
    const std::string longLine(2 * kChunkChars, 'L');
    load({"b", longLine, "a"});
    EXPECT_EQ(read(TableRead::Ascending), (std::vector<std::string>{longLine, "a", "b"}));
}

// What a previous job may have left in place of sort.dll.
struct LeftoverCase
{
    const char* name;
    void (*make)(const fs::path& file);
};

void garbage(const fs::path& file)
{
    TempDir scratch;
    fs::copy_file(scratch.write("g", std::string(5000, '\x5a') + "not a database"), file);
}

void wrongShape(const fs::path& file)
{
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_exec(raw, "CREATE TABLE lines (A0 TEXT, Id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

void emptyFile(const fs::path& file)
{
    TempDir scratch;
    fs::copy_file(scratch.write("e", ""), file);
}

// A job killed while it loaded: rows in the table, the file still marked in use.
void killedJob(const fs::path& file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        LineDatabase db;
        db.open(file.parent_path());
        db.clearTable();
        TextCodec codec("utf-8");
        int n = 0;
        db.loadLines(
            [&](std::string_view& line) {
                if (++n == 5000)
                    ::_exit(0); // as if killed mid-transaction: no commit, no close
                line = "left behind";
                return true;
            },
            prefixOf(codec));
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// A file closed in order and then damaged in the middle, as a write without a journal can leave it.
void damaged(const fs::path& file)
{
    {
        LineDatabase db;
        db.open(file.parent_path());
        TextCodec codec("utf-8");
        int n = 0;
        db.loadLines(
            [&](std::string_view& line) {
                line = "row";
                return ++n <= 20000;
            },
            prefixOf(codec));
        db.close();
    }
    // The page after the schema page (the page size is in the header's bytes 16 and 17).
    const std::string header = lindquay::test::readFile(file).substr(0, 100);
    const long pageSize =
        (static_cast<unsigned char>(header[16]) << 8 | static_cast<unsigned char>(header[17])) == 1
            ? 65536
            : (static_cast<unsigned char>(header[16]) << 8 | static_cast<unsigned char>(header[17]));
    ASSERT_GT(static_cast<long>(fs::file_size(file)), 2 * pageSize);
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, pageSize, SEEK_SET);
    const std::string junk(static_cast<std::size_t>(pageSize), '\x13');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
}

class LineTableLeftovers : public ::testing::TestWithParam<LeftoverCase>
{
};

TEST_P(LineTableLeftovers, OpeningStartsFromAFreshTable)
{
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    GetParam().make(data / "sort.dll");
    LineDatabase db;
    ASSERT_NO_THROW(db.open(data));
    TextCodec codec("utf-8");
    std::vector<std::string> out;
    db.writeLines(TableRead::Ascending, [&](std::string_view line) { out.emplace_back(line); });
    EXPECT_TRUE(out.empty()) << "no rows of an earlier job";
    std::vector<std::string> lines = {"b", "a"};
    std::size_t i = 0;
    db.loadLines(
        [&](std::string_view& line) {
            if (i == lines.size())
                return false;
            line = lines[i++];
            return true;
        },
        prefixOf(codec));
    db.writeLines(TableRead::Ascending, [&](std::string_view line) { out.emplace_back(line); });
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
    db.clearTable();
    EXPECT_NO_THROW(db.close());
}

INSTANTIATE_TEST_SUITE_P(LineTable, LineTableLeftovers,
                         ::testing::Values(LeftoverCase{"garbage", garbage},
                                           LeftoverCase{"wrong_shape", wrongShape},
                                           LeftoverCase{"empty_file", emptyFile},
                                           LeftoverCase{"killed_job", killedJob},
                                           LeftoverCase{"damaged", damaged}),
                         [](const auto& info) { return info.param.name; });

// A file of the table's shape made by another hand: the names of its columns decide whether it is kept.
struct ColumnNameCase
{
    const char* name;
    const char* columns;
    bool kept;
};

class LineTableColumnNames : public ::testing::TestWithParam<ColumnNameCase>
{
};

TEST_P(LineTableColumnNames, ATableIsKeptWhenItsNamesDifferOnlyInTheCaseOfASCIILetters)
{
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    const auto hasMarker = [&] {
        sqlite3* raw = nullptr;
        sqlite3_open((data / "sort.dll").c_str(), &raw);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_schema WHERE name = 'marker'", -1, &stmt, nullptr);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        return found;
    };
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((data / "sort.dll").c_str(), &raw), SQLITE_OK);
        const std::string sql =
            std::string("CREATE TABLE lines (") + GetParam().columns + "); CREATE TABLE marker (x)";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    // As the program makes its table: for the owner alone.
    fs::permissions(data / "sort.dll", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(hasMarker());
    LineDatabase db;
    db.open(data);
    db.close();
    EXPECT_EQ(hasMarker(), GetParam().kept) << "kept: the file is used as it is; else it is made anew";
}

std::string columnList(const char* first, const char* last)
{
    std::string list;
    for (int i = 0; i <= 20; ++i)
        list += first + std::to_string(i) + " BLOB, ";
    return list + last + " BLOB";
}

const std::string kLower = columnList("a", "text");
const std::string kUpper = columnList("A", "TEXT");
const std::string kOtherLetter = columnList("B", "Text");
// A Cyrillic е in place of the e: no case rule makes them one name.
const std::string kLookalike = columnList("A", "T\xd0\xb5xt");

INSTANTIATE_TEST_SUITE_P(LineTable, LineTableColumnNames,
                         ::testing::Values(ColumnNameCase{"lower_case", kLower.c_str(), true},
                                           ColumnNameCase{"upper_case", kUpper.c_str(), true},
                                           ColumnNameCase{"another_letter", kOtherLetter.c_str(), false},
                                           ColumnNameCase{"a_lookalike_letter", kLookalike.c_str(), false}),
                         [](const auto& info) { return info.param.name; });

// What the data folder holds, by path inside it: "folder", "link" or a file's size.
std::map<std::string, std::string> entriesOf(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            entries[name] = "link";
        else if (entry.is_directory())
            entries[name] = "folder";
        else
            entries[name] = std::to_string(entry.file_size()) + " bytes";
    }
    return entries;
}

// What a data folder may hold when the next job starts. A job still running is handed back, to hold the
// table while the discard looks.
struct AbandonedCase
{
    const char* name;
    std::unique_ptr<LineDatabase> (*make)(const fs::path& data);
    bool removed;
};

std::unique_ptr<LineDatabase> killedJobLeft(const fs::path& data)
{
    killedJob(data / "sort.dll");
    return nullptr;
}

std::unique_ptr<LineDatabase> killedJobBesideOtherThings(const fs::path& data)
{
    killedJob(data / "sort.dll");
    fs::create_directory(data / "sort.dll-wal");
    fs::create_symlink("somewhere", data / "sort.dll-shm");
    return nullptr;
}

std::unique_ptr<LineDatabase> closedInOrder(const fs::path& data)
{
    LineDatabase db;
    db.open(data);
    db.close();
    return nullptr;
}

std::unique_ptr<LineDatabase> jobRunning(const fs::path& data)
{
    auto db = std::make_unique<LineDatabase>();
    db->open(data);
    return db;
}

std::unique_ptr<LineDatabase> killedJobWithoutLockFile(const fs::path& data)
{
    killedJob(data / "sort.dll");
    fs::remove(data / "sort.dll.lock");
    return nullptr;
}

std::unique_ptr<LineDatabase> notADatabase(const fs::path& data)
{
    garbage(data / "sort.dll");
    TempDir scratch;
    fs::copy_file(scratch.write("lock", ""), data / "sort.dll.lock");
    return nullptr;
}

std::unique_ptr<LineDatabase> linkToAKilledJobsTable(const fs::path& data)
{
    fs::create_directories(data / "elsewhere");
    killedJob(data / "elsewhere" / "sort.dll");
    fs::create_symlink("elsewhere/sort.dll", data / "sort.dll");
    fs::copy_file(data / "elsewhere" / "sort.dll.lock", data / "sort.dll.lock");
    TempDir scratch;
    fs::copy_file(scratch.write("wal", "a file of the engine's names, beside a link"), data / "sort.dll-wal");
    return nullptr;
}

class LineTableAbandoned : public ::testing::TestWithParam<AbandonedCase>
{
};

TEST_P(LineTableAbandoned, OnlyATableLeftInUseWithItsLockFreeIsRemoved)
{
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    const std::unique_ptr<LineDatabase> running = GetParam().make(data);
    std::map<std::string, std::string> expected = entriesOf(data);
    ASSERT_TRUE(expected.contains("sort.dll"));
    if (GetParam().removed) {
        // The table's files go; the lock file and whatever is not a file (a folder, a link) stay.
        std::erase_if(expected, [](const auto& entry) {
            return entry.first.starts_with("sort.dll") && entry.first != "sort.dll.lock" &&
                   entry.second.ends_with(" bytes");
        });
    }
    LineDatabase::discardAbandonedTable(data);
    EXPECT_EQ(entriesOf(data), expected);
}

INSTANTIATE_TEST_SUITE_P(LineTable, LineTableAbandoned,
                         ::testing::Values(AbandonedCase{"killed_job", killedJobLeft, true},
                                           AbandonedCase{"killed_job_beside_other_things",
                                                         killedJobBesideOtherThings, true},
                                           AbandonedCase{"closed_in_order", closedInOrder, false},
                                           AbandonedCase{"job_running", jobRunning, false},
                                           AbandonedCase{"no_lock_file", killedJobWithoutLockFile, false},
                                           AbandonedCase{"not_a_database", notADatabase, false},
                                           AbandonedCase{"a_symlink", linkToAKilledJobsTable, false}),
                         [](const auto& info) { return info.param.name; });

TEST(LineTableFailures, AFolderInPlaceOfTheDatabaseIsAClearFailure)
{
    TempDir dir;
    fs::create_directories(dir.path() / "data" / "sort.dll");
    LineDatabase db;
    try {
        db.open(dir.path() / "data");
        FAIL() << "opened a folder as the database";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.path(), dir.path() / "data" / "sort.dll");
        EXPECT_FALSE(e.reason().empty());
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "sort.dll")) << "the folder is left alone";
}

TEST_F(LineTable, ASecondJobWaitsAndThenStopsNamingTheDatabase)
{
    load({"first job's row"});
    LineDatabase second;
    try {
        second.open(dataDir(), quick());
        FAIL() << "two jobs held the table at once";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.path(), dataDir() / "sort.dll");
        EXPECT_EQ(e.reason(), LineDatabase::kBusyReason);
        EXPECT_NE(std::string(e.what()).find("sort.dll"), std::string::npos);
    }
    EXPECT_EQ(read(TableRead::Ascending), std::vector<std::string>{"first job's row"});
    db.clearTable();
    db.close();
    EXPECT_NO_THROW(second.open(dataDir(), quick()));
}

TEST_F(LineTable, AnotherProcessIsKeptOutUntilTheJobCloses)
{
    auto tryOpen = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                LineDatabase other;
                other.open(dataDir(), quick());
                ::_exit(0);
            } catch (const DatabaseError& e) {
                ::_exit(e.reason() == LineDatabase::kBusyReason ? 3 : 4);
            } catch (...) {
                ::_exit(5);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(tryOpen(), 3);
    db.close();
    EXPECT_EQ(tryOpen(), 0);
}

} // namespace
