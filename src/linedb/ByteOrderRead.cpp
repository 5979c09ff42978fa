#include "linedb/LineDatabase.h"

#include "linedb/ReadStatements.h"
#include "linedb/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lindquay::linedb {

// The line of one row, read piece by piece: its chunks, then Text through an incremental blob handle.
class LineDatabase::StoredLine
{
public:
    StoredLine(LineDatabase& db, std::int64_t rowid) : db_(db)
    {
        if (!db.lineHead_) {
            const int rc = sqlite3_prepare_v2(
                db.db_,
                "Select "
                "A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,length(Text) "
                "from lines where rowid=?",
                -1, &db.lineHead_, nullptr);
            if (rc != SQLITE_OK)
                db.fail("读取行表", rc);
        }
        sqlite3_stmt* stmt = db.lineHead_;
        sqlite3_bind_int64(stmt, 1, rowid);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(stmt);
            db.fail("读取行表", rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
        }
        for (int i = 0; i < static_cast<int>(kChunkColumns); ++i) {
            if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
                head_ += columnBytes(stmt, i);
        }
        textSize_ = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, static_cast<int>(kChunkColumns)));
        sqlite3_reset(stmt);
        if (textSize_ > 0) {
            const int open = sqlite3_blob_open(db.db_, "main", "lines", "Text", rowid, 0, &text_);
            if (open != SQLITE_OK)
                db.fail("读取行表", open);
        }
    }
    ~StoredLine() { sqlite3_blob_close(text_); }
    StoredLine(const StoredLine&) = delete;
    StoredLine& operator=(const StoredLine&) = delete;

    // The bytes from offset on, at most buf.size() of them; empty at the end.
    std::string_view read(std::uint64_t offset, std::vector<char>& buf)
    {
        if (offset < head_.size())
            return std::string_view(head_).substr(static_cast<std::size_t>(offset), buf.size());
        const std::uint64_t at = offset - head_.size();
        if (at >= textSize_)
            return {};
        const auto n = static_cast<int>(std::min<std::uint64_t>(buf.size(), textSize_ - at));
        const int rc = sqlite3_blob_read(text_, buf.data(), n, static_cast<int>(at));
        if (rc != SQLITE_OK)
            db_.fail("读取行表", rc);
        return std::string_view(buf.data(), static_cast<std::size_t>(n));
    }

private:
    LineDatabase& db_;
    std::string head_;
    std::uint64_t textSize_ = 0;
    sqlite3_blob* text_ = nullptr;
};

namespace {
constexpr std::size_t kPieceBytes = 1 << 20;
// Each run read on a thread holds up to three batches of rows (some 3 MB) and a page cache of its own.
constexpr std::size_t kThreadedRuns = 32;
} // namespace

// Compares the lines of two rows whose first kSortKeyBytes bytes are the same.
int LineDatabase::compareFromKey(std::int64_t a, std::int64_t b)
{
    if (interrupt_ && interrupt_())
        throw Interrupted();
    StoredLine left(*this, a), right(*this, b);
    std::vector<char> leftBuf(kPieceBytes), rightBuf(kPieceBytes);
    std::uint64_t at = kSortKeyBytes;
    std::string_view l, r;
    for (;;) {
        if (l.empty())
            l = left.read(at, leftBuf);
        if (r.empty())
            r = right.read(at, rightBuf);
        if (l.empty() || r.empty())
            return l.empty() ? (r.empty() ? 0 : -1) : 1;
        const std::size_t n = std::min(l.size(), r.size());
        if (const int c = std::memcmp(l.data(), r.data(), n))
            return c < 0 ? -1 : 1;
        l.remove_prefix(n);
        r.remove_prefix(n);
        at += n;
    }
}

// Writes the long lines that share one key, in order.
void LineDatabase::writeGroup(std::vector<std::int64_t>& group, bool descending, bool distinct,
                              const LineSink& sink, const LinePieceSink& pieces, const LineNumberSink& rows)
{
    if (group.size() > 1)
        std::stable_sort(group.begin(), group.end(), [&](std::int64_t a, std::int64_t b) {
            const int c = compareFromKey(a, b);
            return descending ? c > 0 : c < 0;
        });
    std::vector<char> buf(kPieceBytes);
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (distinct && i > 0 && compareFromKey(group[i - 1], group[i]) == 0)
            continue;
        if (rows)
            rows(group[i]);
        StoredLine line(*this, group[i]);
        std::string whole;
        for (std::uint64_t at = 0;;) {
            const std::string_view piece = line.read(at, buf);
            if (piece.empty())
                break;
            at += piece.size();
            if (pieces)
                pieces(piece, false);
            else
                whole += piece;
        }
        if (pieces)
            pieces({}, true);
        else
            sink(whole);
    }
}

// Byte order, and Distinct in it. The sorter orders each line by its key (the line, or its first
// kSortKeyBytes bytes): where keys differ, so do the lines, in the same order; the long lines that share a
// whole key come one after another and are put in order here.
void LineDatabase::writeInByteOrder(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces,
                                    const LineNumberSink& rows)
{
    const bool distinct = read.kind == TableRead::Kind::Distinct;
    const bool descending = !distinct && read.descending;
    std::string previous; // Distinct: the last line given, when it was held whole
    bool havePrevious = false;
    std::string groupKey; // the key that the long lines in group share
    std::vector<std::int64_t> group;
    auto endGroup = [&] {
        if (group.empty())
            return;
        writeGroup(group, descending, distinct, sink, pieces, rows);
        group.clear();
        havePrevious = false;
    };
    const auto take = [&](std::string_view key, sqlite3_int64 rowid) {
        // A key of full length may be cut short: the line is read back from its row.
        if (key.size() == kSortKeyBytes && rowid != 0) {
            if (!group.empty() && key != groupKey)
                endGroup();
            if (group.empty())
                groupKey.assign(key);
            group.push_back(rowid);
            return;
        }
        endGroup();
        if (distinct) {
            if (havePrevious && key == previous)
                return;
            previous.assign(key);
            havePrevious = true;
        }
        if (rows)
            rows(rowid);
        sink(key);
    };
    // Told the rows, the read gives every row's rowid and equal lines in file order: the first of them is
    // the copy Distinct keeps. A line without Text is shorter than a key of full length, so a rowid does not
    // make it one of the long lines.
    const char* sql = rows ? (descending ? kLineKeyRowDescendingRead : kLineKeyRowAscendingRead)
                           : (descending ? kLineKeyDescendingRead : kLineKeyAscendingRead);
    if (!runs_.empty() || longRows_ > 0)
        readRuns(descending, take);
    else
        readSorted(sql, 0, descending, read.encoding,
                   [&](std::string_view key, sqlite3_int64 rowid, std::string_view) { take(key, rowid); });
    endGroup();
}

void LineDatabase::readRuns(bool descending,
                            const std::function<void(std::string_view key, std::int64_t rowid)>& row)
{
    // The long lines, in file order below rowid 0, are sorted by the engine like a whole table; the runs are
    // read in the order they were stored.
    std::vector<RangeRead> reads;
    if (longRows_ > 0)
        reads.push_back({descending ? kLineKeyDescendingRead : kLineKeyAscendingRead, -longRows_, -1});
    for (const Run& run : runs_)
        reads.push_back({descending ? kRunDescendingRead : kRunAscendingRead, run.first, run.last});
    // Up to kThreadedRuns, each run is read on a connection and a thread of its own, beside the merge.
    if (reads.size() <= kThreadedRuns) {
        readRanges(reads, 0, descending, {},
                   [&](std::string_view key, std::int64_t rowid, std::string_view) { row(key, rowid); });
        return;
    }
    // Beyond that, every run is read on its own statement of this connection; the merge always takes the run
    // whose row comes first. A key stays valid until its statement steps on, which is only after the key was
    // taken.
    std::vector<std::unique_ptr<Statement>> sources;
    for (const RangeRead& read : reads) {
        auto statement = std::make_unique<Statement>(db_, read.sql);
        if (statement->rc() != SQLITE_OK)
            fail("读取行表", statement->rc());
        sqlite3_bind_int64(statement->get(), 2, read.first);
        sqlite3_bind_int64(statement->get(), 3, read.last);
        if (stepRead(statement->get()))
            sources.push_back(std::move(statement));
    }
    const auto key = [&](std::size_t i) { return columnBytes(sources[i]->get(), 0); };
    // A heap with the run that comes first on top.
    const auto after = [&](std::size_t a, std::size_t b) {
        return descending ? key(a) < key(b) : key(b) < key(a);
    };
    std::vector<std::size_t> heap(sources.size());
    for (std::size_t i = 0; i < heap.size(); ++i)
        heap[i] = i;
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        sqlite3_stmt* stmt = sources[heap.back()]->get();
        row(columnBytes(stmt, 0), sqlite3_column_int64(stmt, 1));
        if (stepRead(stmt))
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
}

} // namespace lindquay::linedb
