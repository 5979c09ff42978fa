#include "linedb/LineDatabase.h"

#include "linedb/SqlFunctions.h"
#include "linedb/Statement.h"
#include "platform/Paths.h"
#include "platform/ThreadGroup.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lindquay::linedb {

namespace {

// One range of a sorted read on a read-only connection of its own, with its own keys and functions.
struct SortedRange
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::unique_ptr<SortKeys> keys;
    int rc = SQLITE_OK; // of the last step
    ~SortedRange()
    {
        sqlite3_finalize(stmt);
        if (db)
            sqlite3_close_v2(db);
    }
};

std::string_view keyOf(sqlite3_stmt* stmt)
{
    return columnBytes(stmt, 0);
}

sqlite3_int64 rowOf(sqlite3_stmt* stmt)
{
    return sqlite3_column_count(stmt) > 1 ? sqlite3_column_int64(stmt, 1) : sqlite3_int64{0};
}

// The rows of one sorted range, stepped on a thread of its own: the engine's merge of the range's sorted runs
// and the copying out of each row go on beside the other ranges', and the merge of the ranges takes them in
// batches. At most two batches wait, so memory stays bounded. When no thread can be started for it, the range
// is stepped where the ranges are merged, a batch at a time.
class RangeFeed
{
public:
    RangeFeed(SortedRange& part, std::optional<SortOrder> lineOrder) : part_(part), lineOrder_(lineOrder) {}
    ~RangeFeed() { stop(); }
    RangeFeed(const RangeFeed&) = delete;
    RangeFeed& operator=(const RangeFeed&) = delete;

    void start()
    {
        if (thread_.start([this] { run(); }))
            return;
        threaded_ = false;
        // The first step, which sorted the range, was taken already.
        rc_ = part_.rc;
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Whether a row is there to take; waits for the thread when the batch in hand is used up. Once the range
    // is done, part.rc holds its last step's result.
    bool hasRow()
    {
        if (current_.at < current_.ends.size())
            return true;
        if (done_)
            return false;
        if (!threaded_) {
            current_.clear();
            fill(current_, rc_, scratch_);
            if (current_.ends.empty()) {
                part_.rc = rc_;
                done_ = true;
                return false;
            }
            return true;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            done_ = true;
            return false;
        }
        current_ = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return true;
    }
    std::string_view key() const { return current_.piece(current_.keys, current_.ends); }
    sqlite3_int64 row() const { return current_.rows[current_.at]; }
    // The line of the row's key, when the feed was made with a lineOrder.
    std::string_view line() const
    {
        return current_.lineEnds.empty() ? std::string_view()
                                         : current_.piece(current_.lines, current_.lineEnds);
    }
    void advance() { ++current_.at; }

private:
    struct Batch
    {
        std::string keys; // one after another
        std::vector<std::size_t> ends;
        std::vector<sqlite3_int64> rows;
        std::string lines; // with a lineOrder, one after another
        std::vector<std::size_t> lineEnds;
        std::size_t at = 0;
        // The row at's piece of pieces that end at ends.
        std::string_view piece(const std::string& pieces, const std::vector<std::size_t>& ends) const
        {
            const std::size_t begin = at == 0 ? 0 : ends[at - 1];
            return std::string_view(pieces).substr(begin, ends[at] - begin);
        }
        void clear()
        {
            keys.clear();
            ends.clear();
            rows.clear();
            lines.clear();
            lineEnds.clear();
            at = 0;
        }
    };
    static constexpr std::size_t kBatchBytes = std::size_t(1) << 20;
    static constexpr std::size_t kBatchRows = 8192;

    // Steps the range into batch until the batch is full or the range has ended; rc is the last step's
    // result.
    void fill(Batch& batch, int& rc, std::string& scratch)
    {
        while (rc == SQLITE_ROW && batch.keys.size() + batch.lines.size() < kBatchBytes &&
               batch.ends.size() < kBatchRows) {
            const std::string_view key = keyOf(part_.stmt);
            batch.keys += key;
            batch.ends.push_back(batch.keys.size());
            batch.rows.push_back(rowOf(part_.stmt));
            if (lineOrder_) {
                batch.lines += SortKeys::lineOfKey(*lineOrder_, key, scratch);
                batch.lineEnds.push_back(batch.lines.size());
            }
            rc = sqlite3_step(part_.stmt);
        }
    }

    // The thread's state stays on its own stack, off the lines of memory that the merge reads for every row.
    void run()
    {
        // The first step, which sorted the range, was taken already.
        int rc = part_.rc;
        std::string scratch;
        while (rc == SQLITE_ROW) {
            Batch batch;
            fill(batch, rc, scratch);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || ready_.size() < 2; });
            if (stopping_)
                return;
            ready_.push_back(std::move(batch));
            lock.unlock();
            changed_.notify_all();
        }
        {
            const std::lock_guard lock(mutex_);
            part_.rc = rc;
            finished_ = true;
        }
        changed_.notify_all();
    }

    SortedRange& part_;
    const std::optional<SortOrder> lineOrder_;
    Batch current_;
    bool done_ = false; // seen finished, with nothing left
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    bool finished_ = false;
    bool stopping_ = false;
    // Without a thread, the merge steps the range with these.
    bool threaded_ = true;
    int rc_ = SQLITE_OK;
    std::string scratch_;
    platform::ThreadGroup thread_;
};

} // namespace

bool LineDatabase::sortsInMemory()
{
    return static_cast<std::int64_t>(pageCount()) * (kPageSize / 1024) <= options_.sortMemoryKiB;
}

void LineDatabase::readSorted(
    const char* sql, int order, bool descending, const std::string& encoding,
    const std::function<void(std::string_view key, std::int64_t rowid, std::string_view line)>& row,
    std::optional<SortOrder> lineOrder)
{
    sqlite3_int64 lastRow = 0;
    readRows("Select max(rowid) from lines", 0,
             [&](sqlite3_stmt* stmt) { lastRow = sqlite3_column_int64(stmt, 0); });
    if (lastRow <= 0)
        return;
    // A table sorted in memory takes no more of it in more ranges, which sort side by side.
    const int most = sortsInMemory() ? options_.memorySortRanges : options_.sortRanges;
    const int ranges = static_cast<int>(std::clamp<sqlite3_int64>(
        lastRow / std::max<std::int64_t>(1, options_.rowsPerRange), 1, std::max(1, most)));
    if (ranges == 1) {
        Statement read(db_, sql);
        if (read.rc() != SQLITE_OK)
            fail("读取行表", read.rc());
        sqlite3_bind_int(read.get(), 1, order);
        sqlite3_bind_int64(read.get(), 2, 0);
        sqlite3_bind_int64(read.get(), 3, lastRow);
        std::string scratch;
        while (stepRead(read.get())) {
            const std::string_view key = keyOf(read.get());
            row(key, rowOf(read.get()),
                lineOrder ? SortKeys::lineOfKey(*lineOrder, key, scratch) : std::string_view());
        }
        return;
    }
    std::vector<RangeRead> parts;
    for (int i = 0; i < ranges; ++i)
        parts.push_back({sql, lastRow * i / ranges + 1, lastRow * (i + 1) / ranges});
    readRanges(parts, order, descending, encoding, row, lineOrder);
}

void LineDatabase::readRanges(
    const std::vector<RangeRead>& reads, int order, bool descending, const std::string& encoding,
    const std::function<void(std::string_view key, std::int64_t rowid, std::string_view line)>& row,
    std::optional<SortOrder> lineOrder)
{
    if (reads.empty())
        return;
    const int ranges = static_cast<int>(reads.size());
    // The ranges are read on connections of their own, each sorting on threads of its own; this connection
    // lets go of its exclusive lock for that time (the job's lock still keeps other jobs out).
    exec("PRAGMA locking_mode=NORMAL", "读取行表");
    readRows("Select count(*) from (Select 1 from lines limit 1)", 0, [](sqlite3_stmt*) {});
    struct Relock
    {
        LineDatabase& db;
        ~Relock() { sqlite3_exec(db.db_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr); }
    } relock{*this};

    std::vector<SortedRange> parts(static_cast<std::size_t>(ranges));
    const int threads = options_.sorterThreads / ranges;
    // A table that fits in the sorting memory is sorted by each range in memory, so no temporary file holds a
    // second copy of its lines; the ranges' caches then hold up to the table's pages besides.
    int cacheKiB = std::max(1024, options_.cacheKiB / ranges);
    if (sortsInMemory())
        cacheKiB = std::max(cacheKiB, options_.sortMemoryKiB / ranges);
    for (int i = 0; i < ranges; ++i) {
        SortedRange& part = parts[static_cast<std::size_t>(i)];
        int rc = sqlite3_open_v2(platform::textOf(path_).c_str(), &part.db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            fail("读取行表", rc);
        // On Windows a reader takes the engine's pending lock for a moment to get its shared one, so readers
        // opened together can meet: each waits as the job's own connection does.
        sqlite3_busy_timeout(part.db, static_cast<int>(options_.lockWait.count()));
        const char* sql = reads[static_cast<std::size_t>(i)].sql;
        if (order != static_cast<int>(SortOrder::Bytes) || std::strstr(sql, "CaseFoldKey") ||
            std::strstr(sql, "FramedKey") || std::strstr(sql, "GroupKey")) {
            try {
                part.keys = std::make_unique<SortKeys>(encoding);
            } catch (const std::exception& e) {
                throw DatabaseError("读取行表", path_, e.what());
            }
        }
        sqlite3_exec(part.db, "PRAGMA temp_store=FILE", nullptr, nullptr, nullptr);
        sqlite3_exec(part.db, ("PRAGMA cache_size=-" + std::to_string(cacheKiB)).c_str(), nullptr, nullptr,
                     nullptr);
        sqlite3_limit(part.db, SQLITE_LIMIT_WORKER_THREADS, threads);
        rc = registerSqlFunctions(part.db, &part.keys);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(part.db, sql, -1, &part.stmt, nullptr);
        if (rc != SQLITE_OK)
            fail("读取行表", rc);
        pollInterrupt(part.db, &interrupt_);
        sqlite3_bind_int(part.stmt, 1, order);
        sqlite3_bind_int64(part.stmt, 2, reads[static_cast<std::size_t>(i)].first);
        sqlite3_bind_int64(part.stmt, 3, reads[static_cast<std::size_t>(i)].last);
    }
    // The first step of each range scans and sorts it; the ranges do that at the same time.
    platform::ThreadGroup::runEach(parts.size(),
                                   [&](std::size_t i) { parts[i].rc = sqlite3_step(parts[i].stmt); });
    auto check = [&](const SortedRange& part) {
        if (part.rc == SQLITE_INTERRUPT)
            throw Interrupted();
        if (part.rc != SQLITE_ROW && part.rc != SQLITE_DONE)
            fail("读取行表", part.rc);
    };
    for (const SortedRange& part : parts)
        check(part);
    // Declared after parts: the feeds' threads are stopped before the connections close.
    std::vector<std::unique_ptr<RangeFeed>> feeds;
    feeds.reserve(parts.size());
    for (SortedRange& part : parts)
        feeds.push_back(std::make_unique<RangeFeed>(part, lineOrder));
    for (auto& feed : feeds)
        feed->start();
    // Merge: always the range whose row comes first, from a heap of the ranges that have rows left; equal
    // keys from several ranges come in the ranges' order, one after another.
    const auto after = [&](std::size_t a, std::size_t b) {
        const std::string_view ka = feeds[a]->key();
        const std::string_view kb = feeds[b]->key();
        if (ka == kb)
            return a > b;
        return descending ? ka < kb : kb < ka;
    };
    std::vector<std::size_t> heap;
    heap.reserve(feeds.size());
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        if (feeds[i]->hasRow())
            heap.push_back(i);
        else
            check(parts[i]);
    }
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        RangeFeed& next = *feeds[heap.back()];
        row(next.key(), next.row(), next.line());
        next.advance();
        if (next.hasRow()) {
            std::push_heap(heap.begin(), heap.end(), after);
        } else {
            check(parts[heap.back()]);
            heap.pop_back();
        }
    }
}

} // namespace lindquay::linedb
