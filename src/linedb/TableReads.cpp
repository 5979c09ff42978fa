/*
 * Reads lines back out of the SQLite table in the order a TableRead asks for and hands them to the
 * caller's sink. The writeLines overload that takes a number sink chooses the path: byte order
 * first, then reversed, and the remaining kinds only once keys_ has been built. Both plain loops
 * here, over lines and over raw rows, advance through stepRead, which turns SQLite's result codes
 * into a row, an end or an exception. A non-empty runs_ or a positive longRows_ rules out line
 * numbers and the reads that need keys_.
 */
#include "linedb/LineDatabase.h"

#include "linedb/ReadStatements.h"
#include "linedb/Statement.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace lindquay::linedb {

namespace {

// The sort keys of the read's encoding, which the statements' functions use, for as long as the read lasts.
class KeysForRead
{
public:
    KeysForRead(std::unique_ptr<SortKeys>& keys, const TableRead& read, const std::filesystem::path& path)
        : keys_(keys)
    {
        try {
            keys_ = std::make_unique<SortKeys>(read.encoding);
        } catch (const std::exception& e) {
            // If building the keys throws, the destructor does not run, but the assignment has not
            // happened either, so keys_ is left as it was.
            throw DatabaseError("读取行表", path, e.what());
        }
    }
    ~KeysForRead() { keys_.reset(); }
    KeysForRead(const KeysForRead&) = delete;
    KeysForRead& operator=(const KeysForRead&) = delete;

private:
    std::unique_ptr<SortKeys>& keys_;
};

} // namespace

void LineDatabase::writeLines(const char* readStatement, const LineSink& sink)
{
    Statement read(db_, readStatement);
    if (read.rc() != SQLITE_OK)
        fail("读取行表", read.rc());
    sqlite3_stmt* stmt = read.get();
    const int columns = sqlite3_column_count(stmt);
    // One column is a line ready to pass on; kColumns columns are the parts RowToLine joins again.
    if (columns != 1 && columns != static_cast<int>(kColumns))
        throw DatabaseError("读取行表", path_, "读取语句的列数不对");
    Row row{};
    std::string line;
    while (stepRead(stmt)) {
        if (columns == 1) {
            sink(columnBytes(stmt, 0));
            continue;
        }
        // row is reused from one step to the next, so a NULL has to clear its slot or the previous
        // row's value would end up in this line.
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                row[static_cast<std::size_t>(i)].reset();
            else
                row[static_cast<std::size_t>(i)] = columnBytes(stmt, i);
        }
        RowToLine(row, line);
        sink(line);
    }
}

void LineDatabase::readRows(const char* sql, int order, const std::function<void(sqlite3_stmt*)>& row)
{
    Statement read(db_, sql);
    if (read.rc() != SQLITE_OK)
        fail("读取行表", read.rc());
    sqlite3_stmt* stmt = read.get();
    // A statement without parameters ignores order, as the min(rowid) query does with its 0.
    if (sqlite3_bind_parameter_count(stmt) > 0)
        sqlite3_bind_int(stmt, 1, order);
    while (stepRead(stmt))
        row(stmt);
}

bool LineDatabase::stepRead(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        return false;
    // An interrupt gets its own exception type, so that callers can tell a stopped read from a
    // failed one.
    if (rc == SQLITE_INTERRUPT)
        throw Interrupted();
    if (rc != SQLITE_ROW)
        fail("读取行表", rc);
    return true;
}

void LineDatabase::writeLines(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces)
{
    // An empty number sink turns numbering off.
    writeLines(read, sink, pieces, LineNumberSink());
}

void LineDatabase::writeLines(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces,
                              const LineNumberSink& numbers)
{
    const bool numbered = static_cast<bool>(numbers);
    if (numbered && (!runs_.empty() || longRows_ > 0))
        throw std::logic_error("a table loaded in sorted runs keeps no line numbers");
    // The rows went in in file order, the first line's rowid first.
    sqlite3_int64 firstRow = 1;
    if (numbered)
        readRows("Select min(rowid) from lines", 0,
                 [&](sqlite3_stmt* stmt) { firstRow = sqlite3_column_int64(stmt, 0); });
    LineNumberSink rows;
    if (numbered)
        rows = [&](std::int64_t rowid) { numbers(rowid - firstRow + 1); };
    // This comes before the check for sorted runs because such tables are read here. Only
    // writeInByteOrder receives pieces; the other paths use sink alone.
    if (read.inByteOrder()) {
        if (read.kind == TableRead::Kind::Distinct && read.groupsBeyondCase())
            writeGroupsSorted(read, sink, rows);
        else
            writeInByteOrder(read, sink, pieces, rows);
        return;
    }
    if (read.kind == TableRead::Kind::Reversed) {
        writeLines(kRowsReversedRead, sink);
        return;
    }
    if (!runs_.empty() || longRows_ > 0)
        throw std::logic_error("a table loaded in sorted runs is read in byte order only");
    // Lives until this function returns or throws, so keys_ covers every read below.
    const KeysForRead keys(keys_, read, path_);
    if (read.kind == TableRead::Kind::Shuffled) {
        writeShuffled(read, sink);
        return;
    }
    if (read.kind == TableRead::Kind::Distinct && read.groupsBeyondCase()) {
        if (read.keepOrder)
            writeGroupsInFileOrder(read, sink, rows);
        else
            writeGroupsSorted(read, sink, rows);
        return;
    }
    if (!read.field.wholeLine()) {
        writeByField(read, sink, rows);
        return;
    }
    if (read.kind == TableRead::Kind::Distinct) {
        if (read.keepOrder)
            writeDistinctInFileOrder(read, [&](std::int64_t number, std::string_view line) {
                // The number comes before its line and is passed on as it is, without the shift
                // from rowid that rows applies.
                if (numbered)
                    numbers(number);
                sink(line);
            });
        else
            writeDistinctByFoldedKey(read, sink, rows);
        return;
    }
    // The statement's direction and the flag given to readSorted both come from read.descending
    // and must agree. The rowid variants are used only when numbers are wanted.
    const char* sql = numbered ? (read.descending ? kKeyRowDescendingRead : kKeyRowAscendingRead)
                               : (read.descending ? kKeyDescendingRead : kKeyAscendingRead);
    readSorted(
        sql, static_cast<int>(read.order), read.descending, read.encoding,
        [&](std::string_view, sqlite3_int64 rowid, std::string_view line) {
            if (numbered)
                rows(rowid);
            sink(line);
        },
        read.order);
}

void LineDatabase::writeLines(const TableRead& read, const NumberedLineSink& sink)
{
    if (read.kind != TableRead::Kind::Distinct || !read.keepOrder)
        throw std::logic_error("only Distinct keeping the file's order reads the lines with their numbers");
    if (!runs_.empty() || longRows_ > 0)
        throw std::logic_error("a table loaded in sorted runs is read in byte order only");
    // This overload does not pass through the one above, so it sets up the keys itself.
    const KeysForRead keys(keys_, read, path_);
    writeDistinctInFileOrder(read, sink);
}

} // namespace lindquay::linedb
