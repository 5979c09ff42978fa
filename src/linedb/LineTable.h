#pragma once

#include "platform/FileDescriptor.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "linedb/SortKey.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lindquay::linedb {

struct LineFeed;

// A line is cut into chunks of 127 characters in the columns A0 to A20; the rest of a line of more than
// 2666 characters goes into Text.
inline constexpr std::size_t kChunkChars = 127;
inline constexpr std::size_t kChunkColumns = 21;
inline constexpr std::size_t kColumns = kChunkColumns + 1;
inline constexpr std::size_t kTextColumn = kChunkColumns;
inline constexpr std::size_t kLongLineChars = kChunkColumns * kChunkChars - 1;

// Bytes taken by the first n characters of s in the file's encoding (all of s when it has fewer).
using PrefixBytes = std::function<std::size_t(std::string_view s, std::size_t n)>;
// Gives the next line, which stays valid until the next call; false at the end.
using LineSource = std::function<bool(std::string_view& line)>;
// Takes one line read back from the table.
using LineSink = std::function<void(std::string_view line)>;
// Takes a line too long to be held whole, piece by piece; lineEnds is true after its last piece.
using LinePieceSink = std::function<void(std::string_view piece, bool lineEnds)>;

// In byte order a line longer than kSortKeyBytes is sorted by its first kSortKeyBytes bytes (every such key
// has that length, so the order of keys is the order of the lines wherever they differ); the few lines that
// share a whole key are put in order by reading them back piece by piece. So neither the sorter nor the job
// holds a long line whole. Longer than any line without Text (2666 characters of at most 4 bytes), so only
// lines with Text are cut.
inline constexpr std::size_t kSortKeyBytes = 16 * 1024;

// The values of one row, A0 .. A20 and Text; nullopt is NULL.
using Row = std::array<std::optional<std::string_view>, kColumns>;

// The row of a line; the values are views into line.
Row LineToRow(std::string_view line, const PrefixBytes& prefixBytes);
// The line of a row, into line (replacing its content).
void RowToLine(const Row& row, std::string& line);
std::string RowToLine(const Row& row);

// The read statements as the table is meant to be read.
inline constexpr const char* kDistinctRead = "Select distinct * from lines ";
inline constexpr const char* kAscendingRead =
    "Select * from lines Order by "
    "A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text ASC";
inline constexpr const char* kDescendingRead =
    "Select * from lines Order by A0 DESC,A1 DESC,A2 DESC,A3 DESC,A4 DESC,A5 DESC,A6 DESC,A7 DESC,A8 DESC,"
    "A9 DESC,A10 DESC,A11 DESC,A12 DESC,A13 DESC,A14 DESC,A15 DESC,A16 DESC,A17 DESC,A18 DESC,A19 DESC,"
    "A20 DESC,Text DESC";

// What a job reads back. The job does not run the statements above as they stand but ones that give the same
// lines faster: each row's line is rebuilt once inside the engine (by RowToLine) and the engine sorts the
// whole lines on its threaded sorter, as text under the BINARY collation (which compares bytes; its sorter
// compares single text keys without decoding records, unlike BLOBs). That is exactly byte order, which the
// column-wise order is not when a full chunk ends in a byte that is not a whole character and another line's
// chunk continues it. Distinct reads the ascending order and drops every line equal to the one before it: the
// same lines as the distinct read, without the engine storing each line twice for its grouping.
//
// The other orders sort the line's key (SortKeys) in the same way: a deterministic SQL function turns each
// line into its key inside the engine, and the line is taken back out of the sorted key.
struct TableRead
{
    enum class Kind { Sorted, Distinct };
    Kind kind = Kind::Sorted;
    SortOrder order = SortOrder::Bytes; // Sorted
    bool descending = false;            // Sorted
    bool keepOrder = false; // Distinct: the first copy of each line stays where it was, in file order
    bool ignoreCase =
        false; // Distinct: lines that differ only in letter case are one; the first copy is kept
    std::string encoding = "utf-8"; // the TextCodec name of the lines' encoding, for the keys

    static TableRead sorted(SortOrder order, bool descending, std::string encoding = "utf-8")
    {
        TableRead r;
        r.order = order;
        r.descending = descending;
        r.encoding = std::move(encoding);
        return r;
    }
    static TableRead distinct(bool keepOrder, bool ignoreCase, std::string encoding = "utf-8")
    {
        TableRead r;
        r.kind = Kind::Distinct;
        r.keepOrder = keepOrder;
        r.ignoreCase = ignoreCase;
        r.encoding = std::move(encoding);
        return r;
    }
    static const TableRead Ascending;
    static const TableRead Descending;
    static const TableRead Distinct;
};
inline const TableRead TableRead::Ascending = TableRead::sorted(SortOrder::Bytes, false);
inline const TableRead TableRead::Descending = TableRead::sorted(SortOrder::Bytes, true);
inline const TableRead TableRead::Distinct = TableRead::distinct(false, false);

// A row whose A1 and Text are NULL is a line of at most 127 characters, held whole in A0.
#define LINDQUAY_ROW_LINE                                                                                    \
    "(Case when A1 is null and Text is null then cast(A0 as text) else "                                     \
    "RowToLine(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) end)"
// The sorted reads run over a range of rows (?2 to ?3), several ranges at once on connections of their own,
// and the sorted ranges are merged (LineDatabase::readSorted). ?1 is the SortOrder where a key is made.
#define LINDQUAY_RANGE " from lines where rowid between ?2 and ?3 Order by "
inline constexpr const char* kLineAscendingRead =
    "Select " LINDQUAY_ROW_LINE " as line" LINDQUAY_RANGE "line";
inline constexpr const char* kLineDescendingRead =
    "Select " LINDQUAY_ROW_LINE " as line" LINDQUAY_RANGE "line DESC";
// Byte order as the job reads it: each line's key (see kSortKeyBytes), and the row of those whose key may be
// cut short.
#define LINDQUAY_ROW_KEY                                                                                     \
    "(Case when A1 is null and Text is null then cast(A0 as text) when Text is null then "                   \
    "RowToLine(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) else "        \
    "LineKey(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) end) as line, " \
    "(Case when Text is not null then rowid end) as id"
inline constexpr const char* kLineKeyAscendingRead = "Select " LINDQUAY_ROW_KEY LINDQUAY_RANGE "line";
inline constexpr const char* kLineKeyDescendingRead = "Select " LINDQUAY_ROW_KEY LINDQUAY_RANGE "line DESC";
#undef LINDQUAY_ROW_KEY
inline constexpr const char* kKeyAscendingRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k" LINDQUAY_RANGE "k";
inline constexpr const char* kKeyDescendingRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k" LINDQUAY_RANGE "k DESC";
// Distinct by the folded key: each key with its row, so that the first copy of every group is known.
inline constexpr const char* kNoCaseKeyRowRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k";
// Keeping the order: first the row of the first copy of every line (or every folded line), then the lines in
// file order.
inline constexpr const char* kLineRowRead =
    "Select " LINDQUAY_ROW_LINE " as line, rowid" LINDQUAY_RANGE "line";
inline constexpr const char* kFoldedRowRead =
    "Select CaseFoldKey(" LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k";
inline constexpr const char* kRowsInFileOrderRead =
    "Select rowid, " LINDQUAY_ROW_LINE " from lines Order by rowid";
#undef LINDQUAY_RANGE
#undef LINDQUAY_ROW_LINE

// A failed database operation: what was attempted, on which file, and the engine's reason.
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(std::string operation, std::filesystem::path path, std::string reason);

    const std::string& operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string operation_;
    std::filesystem::path path_;
    std::string reason_;
};

// The engine stopped because the interrupt callback asked it to.
class Interrupted : public std::exception
{
public:
    const char* what() const noexcept override { return "interrupted"; }
};

// The line database: the file sort.dll in the data folder with the table lines. Calling order within a job:
// OpenLineDatabase once; per file ClearLineTable, LoadLinesIntoTable, WriteTableLines, ClearLineTable;
// CloseLineDatabase once. From OpenLineDatabase to CloseLineDatabase (or destruction) the job holds the
// database alone; another job waits up to lockWait and then fails with a DatabaseError.
class LineDatabase
{
public:
    static constexpr const char* kFileName = "sort.dll";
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
    };

    LineDatabase();
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    // Opens (creating or re-creating when it is missing, damaged or of another shape) dataDir/sort.dll.
    void OpenLineDatabase(const std::filesystem::path& dataDir, const Options& options);
    void OpenLineDatabase(const std::filesystem::path& dataDir) { OpenLineDatabase(dataDir, Options{}); }
    void ClearLineTable();
    // Stores every line that next gives as one row, in one transaction. next runs on a thread of its own
    // while the engine stores the lines before; what it throws is thrown here.
    void LoadLinesIntoTable(const LineSource& next, const PrefixBytes& prefixBytes);
    // Runs a read statement and hands each line to sink. A statement giving the 22 columns has each row
    // rebuilt with RowToLine; one giving a single column is taken to give the line itself.
    void WriteTableLines(const char* readStatement, const LineSink& sink);
    // The lines in the order read asks for. In byte order a line longer than kSortKeyBytes goes to pieces
    // when it is given, else it is put together and handed to sink.
    void WriteTableLines(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces = {});
    // Leaves the file small and marked as closed in order.
    void CloseLineDatabase();
    // After a cancel or a failure: empties the table and closes, or, when even that fails, removes the file
    // (the next job makes it anew). Never throws.
    void discard() noexcept;

    // A table left full by a job that was killed (its file still marked in use, its lock free) is removed, so
    // that it does not keep its lines on disk until the next sort. Never throws.
    static void discardAbandonedTable(const std::filesystem::path& dataDir) noexcept;

    // Polled while the engine works; returning true stops the statement, which then throws Interrupted.
    void setInterrupt(std::function<bool()> interrupt);

    bool isOpen() const { return db_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    void lock(const std::filesystem::path& dataDir, std::chrono::milliseconds wait);
    bool openExisting(std::chrono::milliseconds wait);
    void create();
    void configure(const Options& options);
    void exec(const char* sql, const char* operation);
    [[noreturn]] void fail(const char* operation, int rc);
    // One step of a read: true at a row, false at the end; a cancel or a failure throws.
    bool stepRead(sqlite3_stmt* stmt);
    // Runs a statement (?1 bound to order when it has parameters) and hands each row's columns to row.
    void readRows(const char* sql, int order, const std::function<void(sqlite3_stmt*)>& row);
    // Runs a sorted range read (column 0 the sort key, column 1 if any a rowid) over the whole table and
    // hands each row to row in the order of column 0, as one statement without the range would. With
    // lineOrder, each row also brings the line rebuilt from its key under that order (SortKeys::lineOfKey),
    // rebuilt beside the other ranges' rather than where they are merged.
    void readSorted(
        const char* sql, int order, bool descending, const std::string& encoding,
        const std::function<void(std::string_view key, std::int64_t rowid, std::string_view line)>& row,
        std::optional<SortOrder> lineOrder = std::nullopt);
    void writeDistinctInFileOrder(const TableRead& read, const LineSink& sink);
    void writeDistinctByFoldedKey(const TableRead& read, const LineSink& sink);
    void release();
    void finalizeStatements();
    class StoredLine;
    int compareFromKey(std::int64_t a, std::int64_t b);
    void writeGroup(std::vector<std::int64_t>& group, bool descending, bool distinct, const LineSink& sink,
                    const LinePieceSink& pieces);
    void writeInByteOrder(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces);
    int pageCount();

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
};

} // namespace lindquay::linedb
