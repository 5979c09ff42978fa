#include "linedb/LineDatabase.h"

#include "linedb/LineFeed.h"
#include "linedb/RowPipe.h"
#include "linedb/Statement.h"

#include <sqlite3.h>

#include <exception>
#include <optional>
#include <string>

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
// An empty table is loaded as a table of A0 alone, and its other columns are added once a long line needs
// them or the load is done: the engine then stores the short rows before that as records of one field, and
// reads the columns they lack as NULL. A record that names all 22 columns carries a header of 23 bytes, more
// than most short lines themselves. The table has its 22 columns again before anything reads it.
constexpr const char* kNarrowTable = "DROP TABLE lines; CREATE TABLE lines (A0 BLOB)";

} // namespace

void LineDatabase::loadLines(const LineSource& next, const PrefixBytes& prefixBytes)
{
    bool empty = true;
    readRows("Select 1 from lines limit 1", 0, [&empty](sqlite3_stmt*) { empty = false; });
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
    try {
        if (empty) {
            exec(kNarrowTable, "写入行表");
            columns = 1;
        }
        insertShort.emplace(db_, kInsertShort);
        if (insertShort->rc() != SQLITE_OK)
            fail("写入行表", insertShort->rc());
        RowPipe pipe(next, prefixBytes, path_);
        *feed_ = LineFeed{};
        feed_->pipe = &pipe;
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
        for (;;) {
            const int rc = sqlite3_step(insertShort->get());
            sqlite3_reset(insertShort->get());
            check(rc);
            if (feed_->eof)
                break;
            // A line longer than A0 holds.
            if (!insert) {
                addColumns();
                insert.emplace(db_, kInsert);
                if (insert->rc() != SQLITE_OK)
                    fail("写入行表", insert->rc());
            }
            sqlite3_stmt* stmt = insert->get();
            const Row& row = *feed_->longRow;
            for (std::size_t i = 0; i < kColumns; ++i) {
                const int param = static_cast<int>(i) + 1;
                if (!row[i])
                    sqlite3_bind_null(stmt, param);
                else
                    sqlite3_bind_blob(stmt, param, row[i]->empty() ? "" : row[i]->data(),
                                      static_cast<int>(row[i]->size()), SQLITE_STATIC);
            }
            const int longRc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            check(longRc);
            feed_->advance();
        }
        if (const std::exception_ptr error = pipe.error())
            std::rethrow_exception(error);
        insertShort.reset();
        insert.reset();
        addColumns();
        exec("COMMIT", "写入行表");
    } catch (...) {
        insertShort.reset();
        insert.reset();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace lindquay::linedb
