#pragma once

#include "linedb/LineRow.h"
#include "linedb/RowPipe.h"

#include <sqlite3.h>

#include <memory>
#include <string_view>

namespace lindquay::linedb {

// The rows that loadLines is storing: the line next in turn, taken from the pipe but not stored yet.
// The virtual table line_feed gives them to the engine, one statement for a whole run of lines that fit in
// A0.
struct LineFeed
{
    RowPipe* pipe = nullptr;
    std::string_view a0;
    const Row* longRow = nullptr;
    bool fetched = false; // a0 and longRow (or eof) hold the line next in turn
    bool eof = false;
    sqlite3_int64 rowNumber = 0;

    bool isLong() const { return longRow != nullptr; }
    // The short statement stops before a line that does not fit in A0.
    bool shortRunEnds() const { return eof || isLong(); }

    void advance()
    {
        fetched = true;
        if (pipe->next(a0, longRow))
            ++rowNumber;
        else
            eof = true;
    }
};

// Makes the eponymous virtual table line_feed (one column, A0) known to db: its rows are those of the feed
// that feed holds when a statement reads it.
int registerLineFeed(sqlite3* db, std::unique_ptr<LineFeed>* feed);

} // namespace lindquay::linedb
