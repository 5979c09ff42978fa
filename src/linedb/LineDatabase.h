#pragma once

#include "linedb/DatabaseError.h"
#include "linedb/LineRow.h"
#include "linedb/SortKeys.h"
#include "linedb/TableRead.h"
#include "platform/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lindquay::linedb {

struct LineFeed;

// Gives the next line, which stays valid until the next call; false at the end.
using LineSource = std::function<bool(std::string_view& line)>;
// Takes one line read back from the table.
using LineSink = std::function<void(std::string_view line)>;
// Takes one line read back in file order, with its place in the file (1 for the file's first line).
using NumberedLineSink = std::function<void(std::int64_t number, std::string_view line)>;
// Takes a line too long to be held whole, piece by piece; lineEnds is true after its last piece.
using LinePieceSink = std::function<void(std::string_view piece, bool lineEnds)>;
// Told the place in the file (1 for the first line) of the line a read gives next, just before the line or
// its first piece.
using LineNumberSink = std::function<void(std::int64_t number)>;

// How loadLines lays the rows out. FileOrder keeps the file's order in the rowids, which every read needs
// that looks at that order (Distinct keeping it) or sorts by a key other than the bytes. SortedRuns serves
// the reads in byte order alone (TableRead::inByteOrder): the lines are stored in runs that the engine sorted
// while loading, which the read merges without sorting the table again, so that no second copy of the lines
// is made on disk.
enum class RowLayout { FileOrder, SortedRuns };

// The line database: the file sort.dll in the data folder with the table lines. Calling order within a job:
// open once; per file clearTable, loadLines, writeLines, clearTable;
// close once. From open to close (or destruction) the job holds the
// database alone; another job waits up to lockWait and then fails with a DatabaseError.
class LineDatabase
{
public:
    // An SQLite database, named as the original Windows program named its line database: users' data
    // folders and scripts know the file by that name, so it keeps it.
    static constexpr const char* kFileName = "sort.dll";
    static constexpr int kPageSize = 65536;
    static constexpr const char* kBusyReason = "另一个 Lindquay 作业正在使用它，请等它结束后再试";
    // A full disk is reported on the data folder, which holds the table and the engine's temporary files.
    static constexpr const char* kDiskFullReason =
        "磁盘空间不足（行数据库和排序用的临时文件都放在这个数据文件夹里）";

    struct Options
    {
        std::chrono::milliseconds lockWait{3000};
        // A table of more rows than this is sorted in up to sortRanges ranges of rows at once, on connections
        // of their own, and the sorted ranges are merged. Each range costs memory of its own (some 40 MB at
        // 10 million lines).
        std::int64_t rowsPerRange = 100000;
        int sortRanges = 4;
        // The engine's own sorter threads, shared among the ranges. None by default: with them, the engine
        // merges its sorted runs through further temporary files, which takes about twice the disk (2.6 times
        // the rows' bytes instead of once) for little speed; the ranges sort side by side instead.
        int sorterThreads = 0;
        // The page cache, which also sizes the sorter's runs.
        int cacheKiB = 16384;
        // A table of at most this size is sorted in memory by its ranges, which then use up to twice as much.
        int sortMemoryKiB = 96 * 1024;
        // The ranges of such a table.
        int memorySortRanges = 8;
        // RowLayout::SortedRuns: the bytes of one run, and the sorter's threads that sort it. The sorter
        // sorts some 16 MB at a time (250 of the table's pages) on each thread and merges them through
        // temporary files, which a run's size bounds. Runs of 256 MB on 8 threads load a file of 10 million
        // lines some 20% faster than runs of 64 MB on 4, with the same peak on disk and within 220 MB of
        // memory.
        std::size_t runBytes = std::size_t(256) << 20;
        int runSorterThreads = 8;
    };

    LineDatabase();
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    // Opens (creating or re-creating when it is missing, damaged or of another shape) dataDir/sort.dll.
    void open(const std::filesystem::path& dataDir, const Options& options);
    void open(const std::filesystem::path& dataDir) { open(dataDir, Options{}); }
    void clearTable();
    // Stores every line that next gives as one row, in one transaction. next runs on a thread of its own
    // while the engine stores the lines before (on the caller's, between the engine's batches, when no thread
    // can be started); what it throws is thrown here.
    void loadLines(const LineSource& next, const PrefixBytes& prefixBytes,
                   RowLayout layout = RowLayout::FileOrder);
    // Runs a read statement and hands each line to sink. A statement giving the 22 columns has each row
    // rebuilt with RowToLine; one giving a single column is taken to give the line itself.
    void writeLines(const char* readStatement, const LineSink& sink);
    // The lines in the order read asks for. In byte order a line longer than kSortKeyBytes goes to pieces
    // when it is given, else it is put together and handed to sink.
    void writeLines(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces = {});
    // The same with each line's place in the file told to numbers, so that the caller can give the line what
    // it had beside it (its line end). Lines equal under the read's order come in file order, and the copy a
    // Distinct read keeps is the first in file order. Only for a table loaded in FileOrder; Reversed and
    // Shuffled tell no numbers.
    void writeLines(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces,
                    const LineNumberSink& numbers);
    // The same for a read in file order (Distinct keeping it, on a table loaded in FileOrder), each line
    // with its number in the file, so that the caller can give it what it had beside the line (its line end).
    void writeLines(const TableRead& read, const NumberedLineSink& sink);
    // Leaves the file small and marked as closed in order.
    void close();
    // After a cancel or a failure: closes and removes the table's files, lines and space with them (the next
    // job makes the table anew). Never throws.
    void discard() noexcept;

    // A table left full by a job that was killed (its file still marked in use, its lock free) is removed, so
    // that it does not keep its lines on disk until the next sort. Never throws.
    static void discardAbandonedTable(const std::filesystem::path& dataDir) noexcept;

    // Polled while the engine works; returning true stops the statement, which then throws Interrupted.
    void setInterrupt(std::function<bool()> interrupt);

    bool isOpen() const { return db_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    // LineDatabase.cpp: the file, its lock and its connection.
    void lock(const std::filesystem::path& dataDir, std::chrono::milliseconds wait);
    bool openExisting(std::chrono::milliseconds wait);
    void create();
    void configure(const Options& options);
    void exec(const char* sql, const char* operation);
    [[noreturn]] void fail(const char* operation, int rc);
    void release();
    void finalizeStatements();
    int pageCount();

    // TableReads.cpp
    // One step of a read: true at a row, false at the end; a cancel or a failure throws.
    bool stepRead(sqlite3_stmt* stmt);
    // Runs a statement (?1 bound to order when it has parameters) and hands each row's columns to row.
    void readRows(const char* sql, int order, const std::function<void(sqlite3_stmt*)>& row);

    // SortedRanges.cpp
    // Runs a sorted range read (column 0 the sort key, column 1 if any a rowid) over the whole table and
    // hands each row to row in the order of column 0, as one statement without the range would. With
    // lineOrder, each row also brings the line rebuilt from its key under that order (SortKeys::lineOfKey),
    // rebuilt beside the other ranges' rather than where they are merged.
    void readSorted(
        const char* sql, int order, bool descending, const std::string& encoding,
        const std::function<void(std::string_view key, std::int64_t rowid, std::string_view line)>& row,
        std::optional<SortOrder> lineOrder = std::nullopt);
    // Whether the table is small enough for its ranges to sort it in memory (Options::sortMemoryKiB).
    bool sortsInMemory();
    // One statement of a sorted read and the rows it reads (?2 to ?3).
    struct RangeRead
    {
        const char* sql;
        std::int64_t first;
        std::int64_t last;
    };
    // The ranges read side by side, each on a connection and a thread of its own, and merged by column 0.
    void readRanges(
        const std::vector<RangeRead>& reads, int order, bool descending, const std::string& encoding,
        const std::function<void(std::string_view key, std::int64_t rowid, std::string_view line)>& row,
        std::optional<SortOrder> lineOrder = std::nullopt);

    // DistinctReads.cpp
    void writeDistinctInFileOrder(const TableRead& read, const NumberedLineSink& sink);
    void writeDistinctByFoldedKey(const TableRead& read, const LineSink& sink, const LineNumberSink& rows);

    // FieldReads.cpp
    // rows, where given, is told each line's rowid before the line.
    void writeByField(const TableRead& read, const LineSink& sink, const LineNumberSink& rows);
    void writeShuffled(const TableRead& read, const LineSink& sink);
    void writeGroupsInFileOrder(const TableRead& read, const LineSink& sink, const LineNumberSink& rows);
    void writeGroupsSorted(const TableRead& read, const LineSink& sink, const LineNumberSink& rows);

    // ByteOrderRead.cpp
    class StoredLine;
    int compareFromKey(std::int64_t a, std::int64_t b);
    void writeGroup(std::vector<std::int64_t>& group, bool descending, bool distinct, const LineSink& sink,
                    const LinePieceSink& pieces, const LineNumberSink& rows);
    void writeInByteOrder(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces,
                          const LineNumberSink& rows);
    // The sorted runs of a table loaded as RowLayout::SortedRuns, merged, and its long lines sorted: each
    // row's key as the byte order read gives it, with the rowid of a line whose key may be cut short.
    void readRuns(bool descending, const std::function<void(std::string_view key, std::int64_t rowid)>& row);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* lineHead_ = nullptr; // a long line's chunks, by rowid
    FileDescriptor lock_;              // the flock on sort.dll.lock, held from open to close
    std::filesystem::path path_;
    std::filesystem::path dataDir_;
    std::function<bool()> interrupt_;
    Options options_;
    // The keys of the read in progress; the engine's SortKey and CaseFoldKey functions use them.
    std::unique_ptr<SortKeys> keys_;
    std::unique_ptr<LineFeed> feed_;
    // RowLayout::SortedRuns: the rowids of each sorted run, and how many long lines lie below rowid 0.
    struct Run
    {
        std::int64_t first;
        std::int64_t last;
    };
    std::vector<Run> runs_;
    std::int64_t longRows_ = 0;
};

// The version of SQLite the program runs with, e.g. "3.40.1".
std::string sqliteVersion();

} // namespace lindquay::linedb
