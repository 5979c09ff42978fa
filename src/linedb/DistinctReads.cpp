#include "linedb/LineDatabase.h"

#include "linedb/ReadStatements.h"
#include "linedb/Statement.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lindquay::linedb {

// The first copy of every line (or of every group of lines that differ only in case) is the one with the
// smallest rowid: the rows went in in file order. The sorted read finds those rows, a bitmap keeps them, and
// a read in rowid order writes them. The table holds one file's rows, so the first row is its first line.
void LineDatabase::writeDistinctInFileOrder(const TableRead& read, const NumberedLineSink& sink)
{
    sqlite3_int64 firstRow = 1;
    readRows("Select min(rowid) from lines", 0,
             [&](sqlite3_stmt* stmt) { firstRow = sqlite3_column_int64(stmt, 0); });
    sqlite3_int64 lastRow = 0;
    readRows("Select max(rowid) from lines", 0,
             [&](sqlite3_stmt* stmt) { lastRow = sqlite3_column_int64(stmt, 0); });
    if (lastRow <= 0)
        return;
    std::vector<std::uint64_t> first(static_cast<std::size_t>(lastRow / 64) + 1);
    auto mark = [&first](sqlite3_int64 row) {
        first[static_cast<std::size_t>(row) / 64] |= std::uint64_t{1} << (row % 64);
    };
    std::string current;
    sqlite3_int64 best = 0;
    bool any = false;
    readSorted(read.ignoreCase ? kFoldedRowRead : kLineRowRead, 0, false, read.encoding,
               [&](std::string_view key, sqlite3_int64 row, std::string_view) {
                   if (!any || key != current) {
                       if (any)
                           mark(best);
                       current.assign(key);
                       best = row;
                       any = true;
                   } else if (row < best) {
                       best = row;
                   }
               });
    if (any)
        mark(best);
    readRows(kRowsInFileOrderRead, 0, [&](sqlite3_stmt* stmt) {
        const sqlite3_int64 row = sqlite3_column_int64(stmt, 0);
        if (row > 0 && row <= lastRow && (first[static_cast<std::size_t>(row) / 64] >> (row % 64) & 1) != 0)
            sink(row - firstRow + 1, columnBytes(stmt, 1));
    });
}

// In the order of the folded key, the first copy of each group of lines that differ only in case.
void LineDatabase::writeDistinctByFoldedKey(const TableRead& read, const LineSink& sink,
                                            const LineNumberSink& rows)
{
    std::string group;
    std::string line;
    sqlite3_int64 best = 0;
    bool any = false;
    const auto give = [&] {
        if (rows)
            rows(best);
        sink(line);
    };
    readSorted(
        kNoCaseKeyRowRead, static_cast<int>(SortOrder::NoCase), false, read.encoding,
        [&](std::string_view key, sqlite3_int64 row, std::string_view rowLine) {
            const std::string_view folded = SortKeys::foldedPart(key);
            if (!any || folded != group) {
                if (any)
                    give();
                group.assign(folded);
                line.assign(rowLine);
                best = row;
                any = true;
            } else if (row < best) {
                line.assign(rowLine);
                best = row;
            }
        },
        SortOrder::NoCase);
    if (any)
        give();
}

} // namespace lindquay::linedb
