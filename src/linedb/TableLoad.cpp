#include "linedb/LineDatabase.h"

#include "linedb/LineFeed.h"
#include "linedb/RowPipe.h"
#include "linedb/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace lindquay::linedb {

namespace {

// The rows of a file come from the virtual table line_feed, which reads them from the file as the engine asks
// for them: one statement for a whole run of lines that fit in A0, instead of one per line. A longer line
// stops that statement and goes in through the statement that names every column; the short one then goes
// on with the next line. The rows keep the file's order in their rowids.
constexpr const char* kInsertShort = "INSERT INTO lines (A0) SELECT A0 FROM line_feed";
constexpr const char* kInsert =
    "INSERT INTO lines (A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Sorted runs (RowLayout::SortedRuns): each statement sorts a run of short lines in the engine's sorter, in
// memory, and stores it in that order; the long lines go below rowid 0, in file order, for the read to sort.
constexpr const char* kInsertShortSorted = "INSERT INTO lines (A0) SELECT A0 FROM line_feed ORDER BY A0";
constexpr const char* kInsertLong =
    "INSERT INTO lines "
    "(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text,rowid) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// An empty table is loaded as a table of A0 alone, and its other columns are added once the load is done: the
// engine then stores the short rows as records of one field, and reads the columns they lack as NULL. A
// record that names all 22 columns carries a header of 23 bytes, more than most short lines themselves. The
// table has its 22 columns again before anything reads it.
constexpr const char* kNarrowTable = "DROP TABLE lines; CREATE TABLE lines (A0 BLOB)";
// The long lines of a narrow table go in as records of one field too, the whole line in A0, so that the short
// rows after them need not name the 22 columns; once the load is done and the table has its columns again,
// each is cut into its columns in place. The line goes in with kWholePad bytes after it, more than the 22
// columns' record header takes beyond a single field's, so that its row only shrinks when it is cut: a row
// that grew would split its page, which the load leaves full.
constexpr std::size_t kWholePad = 48;
constexpr std::size_t kWholeBytes = std::size_t(1) << 20;
constexpr const char* kInsertWhole = "INSERT INTO lines (A0) VALUES (?)";
constexpr const char* kInsertWholeAt = "INSERT INTO lines (A0,rowid) VALUES (?,?)";
constexpr const char* kReadWhole = "SELECT A0 FROM lines WHERE rowid=?";
constexpr const char* kCutWhole =
    "UPDATE lines SET A0=?1,A1=?2,A2=?3,A3=?4,A4=?5,A5=?6,A6=?7,A7=?8,A8=?9,A9=?10,A10=?11,A11=?12,A12=?13,"
    "A13=?14,A14=?15,A15=?16,A16=?17,A17=?18,A18=?19,A19=?20,A20=?21,Text=?22 WHERE rowid=?23";

} // namespace

void LineDatabase::loadLines(const LineSource& next, const PrefixBytes& prefixBytes, RowLayout layout)
{
    bool empty = true;
    readRows("Select 1 from lines limit 1", 0, [&empty](sqlite3_stmt*) { empty = false; });
    // Runs are only runs of a table that holds nothing else.
    const bool runs = layout == RowLayout::SortedRuns && empty;
    runs_.clear();
    longRows_ = 0;
    // Fewer than all when a load that failed left the table narrow.
    std::size_t columns = kColumns;
    readRows("Select count(*) from pragma_table_info('lines')", 0, [&columns](sqlite3_stmt* stmt) {
        columns = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
    });
    exec("BEGIN", "写入行表");
    const auto addColumns = [&] {
        for (; columns < kColumns; ++columns)
            exec(("ALTER TABLE lines ADD COLUMN " + columnName(columns) + " BLOB").c_str(), "写入行表");
    };
    // The statement that names every column, prepared at the first long line, once the table has them all.
    std::optional<Statement> insert;
    std::optional<Statement> insertShort;
    // A narrow table's long lines, held whole until the load is done.
    std::optional<Statement> insertWhole;
    std::vector<sqlite3_int64> wholeRows;
    std::string whole;
    try {
        if (empty) {
            exec(kNarrowTable, "写入行表");
            columns = 1;
        }
        bool narrow = columns < kColumns;
        sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS,
                      runs ? options_.runSorterThreads : options_.sorterThreads);
        insertShort.emplace(db_, runs ? kInsertShortSorted : kInsertShort);
        if (insertShort->rc() != SQLITE_OK)
            fail("写入行表", insertShort->rc());
        RowPipe pipe(next, prefixBytes, path_);
        *feed_ = LineFeed{};
        feed_->pipe = &pipe;
        feed_->runBudget = runs ? std::max<std::size_t>(1, options_.runBytes) : 0;
        struct Detach
        {
            LineFeed& feed;
            ~Detach() { feed = LineFeed{}; }
        } detach{*feed_};
        auto check = [&](int rc) {
            if (rc == SQLITE_INTERRUPT)
                throw Interrupted();
            if (rc != SQLITE_DONE)
                fail("写入行表", rc);
        };
        const auto bindColumn = [&](sqlite3_stmt* stmt, int param, const Row& row, std::size_t i) {
            const char* data = row[i] && !row[i]->empty() ? row[i]->data() : "";
            const int size = row[i] ? static_cast<int>(row[i]->size()) : 0;
            // In sorted runs the chunks are text as the runs' lines are, so that every statement orders them
            // alike; Text stays a blob, which is read back piece by piece.
            if (!row[i])
                sqlite3_bind_null(stmt, param);
            else if (runs && i != kTextColumn)
                sqlite3_bind_text(stmt, param, data, size, SQLITE_STATIC);
            else
                sqlite3_bind_blob(stmt, param, data, size, SQLITE_STATIC);
        };
        const auto prepare = [&](std::optional<Statement>& statement, const char* sql) {
            if (statement)
                return;
            statement.emplace(db_, sql);
            if (statement->rc() != SQLITE_OK)
                fail("写入行表", statement->rc());
        };
        const auto step = [&](sqlite3_stmt* stmt) {
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            check(rc);
        };
        const auto insertRow = [&](const Row& row) {
            // A line too long to be copied whole gives the table its columns, as the rows after it then name.
            std::size_t bytes = 0;
            for (const auto& value : row)
                bytes += value ? value->size() : 0;
            if (narrow && bytes > kWholeBytes) {
                addColumns();
                narrow = false;
            }
            if (narrow) {
                prepare(insertWhole, runs ? kInsertWholeAt : kInsertWhole);
                RowToLine(row, whole);
                whole.append(kWholePad, '\0');
                sqlite3_bind_blob(insertWhole->get(), 1, whole.data(), static_cast<int>(whole.size()),
                                  SQLITE_STATIC);
                if (runs)
                    sqlite3_bind_int64(insertWhole->get(), 2, -(++longRows_));
                step(insertWhole->get());
                wholeRows.push_back(sqlite3_last_insert_rowid(db_));
                return;
            }
            prepare(insert, runs ? kInsertLong : kInsert);
            sqlite3_stmt* stmt = insert->get();
            for (std::size_t i = 0; i < kColumns; ++i)
                bindColumn(stmt, static_cast<int>(i) + 1, row, i);
            if (runs)
                sqlite3_bind_int64(stmt, static_cast<int>(kColumns) + 1, -(++longRows_));
            step(stmt);
        };
        for (;;) {
            feed_->runBytes = 0;
            const int rc = sqlite3_step(insertShort->get());
            sqlite3_reset(insertShort->get());
            check(rc);
            if (runs) {
                const sqlite3_int64 added = sqlite3_changes64(db_);
                if (added > 0) {
                    const sqlite3_int64 last = sqlite3_last_insert_rowid(db_);
                    runs_.push_back({last - added + 1, last});
                }
                for (const LineFeed::KeptRow& kept : feed_->kept) {
                    Row row{};
                    for (std::size_t i = 0; i < kColumns; ++i) {
                        if (kept[i])
                            row[i] = *kept[i];
                    }
                    insertRow(row);
                }
                feed_->kept.clear();
            }
            if (feed_->eof)
                break;
            // A line longer than A0 holds.
            if (feed_->isLong()) {
                insertRow(*feed_->longRow);
                feed_->advance();
            }
        }
        if (const std::exception_ptr error = pipe.error())
            std::rethrow_exception(error);
        insertShort.reset();
        insert.reset();
        insertWhole.reset();
        addColumns();
        if (!wholeRows.empty()) {
            Statement read(db_, kReadWhole);
            Statement cut(db_, kCutWhole);
            if (read.rc() != SQLITE_OK || cut.rc() != SQLITE_OK)
                fail("写入行表", read.rc() != SQLITE_OK ? read.rc() : cut.rc());
            for (const sqlite3_int64 rowid : wholeRows) {
                sqlite3_bind_int64(read.get(), 1, rowid);
                const int rc = sqlite3_step(read.get());
                if (rc != SQLITE_ROW) {
                    sqlite3_reset(read.get());
                    fail("写入行表", rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
                }
                const std::string_view stored = columnBytes(read.get(), 0);
                whole.assign(stored.substr(0, stored.size() - std::min(kWholePad, stored.size())));
                sqlite3_reset(read.get());
                const Row row = LineToRow(whole, prefixBytes);
                for (std::size_t i = 0; i < kColumns; ++i)
                    bindColumn(cut.get(), static_cast<int>(i) + 1, row, i);
                sqlite3_bind_int64(cut.get(), static_cast<int>(kColumns) + 1, rowid);
                step(cut.get());
            }
        }
        exec("COMMIT", "写入行表");
        sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS, options_.sorterThreads);
    } catch (...) {
        runs_.clear();
        longRows_ = 0;
        insertShort.reset();
        insert.reset();
        insertWhole.reset();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS, options_.sorterThreads);
        throw;
    }
}

} // namespace lindquay::linedb
