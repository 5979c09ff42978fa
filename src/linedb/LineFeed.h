#pragma once

#include "linedb/LineRow.h"
#include "linedb/RowPipe.h"

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay::linedb {

// The rows that loadLines is storing: the line next in turn, taken from the pipe but not stored yet.
// The virtual table line_feed gives them to the engine, one statement for a whole run of lines that fit in
// A0.
struct LineFeed
{
    // A row longer than A0 holds, copied so that it outlives the pipe's batch.
    using KeptRow = std::array<std::optional<std::string>, kColumns>;
    // Longer rows are never copied: they end the statement and go in from the pipe's buffer.
    static constexpr std::size_t kKeptRowBytes = 64 * 1024;

    RowPipe* pipe = nullptr;
    std::string_view a0;
    const Row* longRow = nullptr;
    bool fetched = false; // a0 and longRow (or eof) hold the line next in turn
    bool eof = false;
    sqlite3_int64 rowNumber = 0;
    // For sorted runs: a statement ends once it has taken runBudget bytes (0: no end), and the long rows it
    // meets until then wait in kept rather than end it.
    std::size_t runBudget = 0;
    std::size_t runBytes = 0;
    std::vector<KeptRow> kept;

    bool isLong() const { return longRow != nullptr; }
    // The short statement stops before a line that does not fit in A0, or once its run is full.
    bool shortRunEnds() const { return eof || isLong() || (runBudget > 0 && runBytes >= runBudget); }

    void advance()
    {
        fetched = true;
        for (;;) {
            if (!pipe->next(a0, longRow)) {
                eof = true;
                return;
            }
            ++rowNumber;
            if (!longRow || runBudget == 0 || !keep(*longRow))
                return;
            longRow = nullptr;
        }
    }

private:
    bool keep(const Row& row)
    {
        if (runBytes >= runBudget)
            return false;
        std::size_t bytes = 0;
        for (const auto& value : row)
            bytes += value ? value->size() : 0;
        if (bytes > kKeptRowBytes)
            return false;
        KeptRow& copy = kept.emplace_back();
        for (std::size_t i = 0; i < kColumns; ++i) {
            if (row[i])
                copy[i].emplace(*row[i]);
        }
        runBytes += bytes;
        return true;
    }
};

// Makes the eponymous virtual table line_feed (one column, A0) known to db: its rows are those of the feed
// that feed holds when a statement reads it.
int registerLineFeed(sqlite3* db, std::unique_ptr<LineFeed>* feed);

} // namespace lindquay::linedb
