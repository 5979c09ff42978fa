#include "linedb/LineTable.h"

#include "textio/FileError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <strings.h>
#include <thread>
#include <vector>

namespace lindquay::linedb {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCreateTable = "CREATE TABLE lines (A0 BLOB, A1 BLOB, A2 BLOB, A3 BLOB, A4 BLOB, A5 "
                                     "BLOB, A6 BLOB, A7 BLOB, A8 BLOB, A9 BLOB, "
                                     "A10 BLOB, A11 BLOB, A12 BLOB, A13 BLOB, A14 BLOB, A15 BLOB, A16 BLOB, "
                                     "A17 BLOB, A18 BLOB, A19 BLOB, A20 BLOB, "
                                     "Text BLOB)";
// The rows of a file come from the virtual table line_feed, which reads them from the file as the engine asks
// for them: one statement for a whole run of lines that fit in A0, instead of one per line. A longer line
// stops that statement and goes in through the statement that names every column; the short one then goes
// on with the next line. The rows keep the file's order in their rowids.
constexpr const char* kInsertShort = "INSERT INTO lines (A0) SELECT A0 FROM line_feed";
constexpr const char* kInsert =
    "INSERT INTO lines (A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char* kFeedSchema = "CREATE TABLE x(A0)";
// An empty table is loaded as a table of A0 alone, and its other columns are added once a long line needs
// them or the load is done: the engine then stores the short rows before that as records of one field, and
// reads the columns they lack as NULL. A record that names all 22 columns carries a header of 23 bytes, more
// than most short lines themselves. The table has its 22 columns again before anything reads it.
constexpr const char* kNarrowTable = "DROP TABLE lines; CREATE TABLE lines (A0 BLOB)";
constexpr const char* kClear = "Delete from Lines";
// user_version is 1 while a job works on the file and 0 once it has closed it in order. A job that was killed
// (journal_mode=OFF cannot roll back) leaves 1, and the next job starts from a fresh file.
constexpr const char* kMarkInUse = "PRAGMA user_version=1";
constexpr const char* kMarkClosed = "PRAGMA user_version=0";
// Up to this many pages (of 64 KiB) the table is emptied in place.
constexpr int kSmallFilePages = 64;

std::string columnName(std::size_t index)
{
    if (index == kTextColumn)
        return "Text";
    std::string name = "A";
    name += std::to_string(index);
    return name;
}

std::string_view valueBytes(sqlite3_value* value)
{
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    // An empty value has no data pointer; hand on a view that still points somewhere.
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view("", 0);
}

std::string_view columnBytes(sqlite3_stmt* stmt, int column)
{
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view("", 0);
}

// RowToLine inside the engine, so that the engine de-duplicates and sorts whole lines.
void rowToLineFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    bool single = true;
    for (int i = 1; i < argc && single; ++i)
        single = sqlite3_value_type(argv[i]) == SQLITE_NULL;
    if (single) {
        const std::string_view a0 = valueBytes(argv[0]);
        sqlite3_result_text(context, a0.data(), static_cast<int>(a0.size()), SQLITE_TRANSIENT);
        return;
    }
    Row row{};
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            row[static_cast<std::size_t>(i)] = valueBytes(argv[i]);
    }
    thread_local std::string line;
    RowToLine(row, line);
    if (line.size() > static_cast<std::size_t>(INT32_MAX)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    sqlite3_result_text(context, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
}

SortKeys* keysOf(sqlite3_context* context)
{
    return static_cast<std::unique_ptr<SortKeys>*>(sqlite3_user_data(context))->get();
}

void resultKey(sqlite3_context* context, const std::string& key)
{
    if (key.size() > static_cast<std::size_t>(INT32_MAX)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    // Text under the BINARY collation: the sorter compares it with memcmp.
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// SortKey(order, line): the line's key under the SortOrder of that number.
void sortKeyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    SortKeys* keys = keysOf(context);
    const int order = sqlite3_value_int(argv[0]);
    if (!keys || order < static_cast<int>(SortOrder::Bytes) || order > static_cast<int>(SortOrder::Stroke)) {
        sqlite3_result_error(context, "SortKey: no keys for this read", -1);
        return;
    }
    thread_local std::string key;
    try {
        keys->key(static_cast<SortOrder>(order), valueBytes(argv[1]), key);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
        return;
    }
    resultKey(context, key);
}

// CaseFoldKey(line): what lines that differ only in letter case have in common.
void caseFoldKeyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    SortKeys* keys = keysOf(context);
    if (!keys) {
        sqlite3_result_error(context, "CaseFoldKey: no keys for this read", -1);
        return;
    }
    thread_local std::string key;
    try {
        keys->key(SortOrder::NoCase, valueBytes(argv[0]), key);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
        return;
    }
    key.resize(SortKeys::foldedPart(key).size());
    resultKey(context, key);
}

// The first kSortKeyBytes bytes of a long row's line (all of it when it is shorter). Only the key is made, so
// a long line is never put together whole.
void lineKeyFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    std::string key;
    key.reserve(kSortKeyBytes);
    for (int i = 0; i < argc && key.size() < kSortKeyBytes; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            key.append(valueBytes(argv[i]).substr(0, kSortKeyBytes - key.size()));
    }
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

int progressCallback(void* self)
{
    const auto& interrupt = *static_cast<const std::function<bool()>*>(self);
    return interrupt && interrupt() ? 1 : 0;
}

class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : rc_(sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

void configureLibrary()
{
    static std::once_flag once;
    // Memory statistics cost a global mutex on every allocation; nothing here reads them.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The engine's temporary files (the sorter's spills, the vacuum's copy) go into the data folder, so that the
// data folder decides all the disk a job uses. The setting is the library's, one for the process; it is set
// while the table's lock is held, when no other connection of ours is at work.
void useTemporaryFolder(const fs::path& folder)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (sqlite3_temp_directory && folder == sqlite3_temp_directory)
        return;
    char* previous = sqlite3_temp_directory;
    sqlite3_temp_directory = sqlite3_mprintf("%s", folder.c_str());
    sqlite3_free(previous);
}

// user_version, big-endian at this offset of the database header: 1 while a job has the file open.
constexpr off_t kUserVersionOffset = 60;

bool isBusy(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace

namespace {

// Reads the lines and cuts them into rows on a thread of its own, a batch at a time, while the engine stores
// the rows of the batch before. A failure there (of the line source, or a line too long) ends the rows and is
// kept for the engine's side.
class RowPipe
{
public:
    RowPipe(const LineSource& next, const PrefixBytes& prefixBytes, const fs::path& path)
        : next_(next), prefixBytes_(prefixBytes), path_(path), thread_([this] { produce(); })
    {
    }

    ~RowPipe()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;

    // The next line's A0 and, for a line longer than A0 holds, its whole row; both stay valid until the next
    // call. False at the end of the lines or after a failure.
    bool next(std::string_view& a0, const Row*& longRow)
    {
        while (!current_ || at_ == current_->entries.size()) {
            if (current_)
                recycle(std::move(current_));
            current_ = take();
            at_ = 0;
            if (!current_)
                return false;
        }
        const Entry& e = current_->entries[at_++];
        a0 = current_->text().substr(e.offset, e.size);
        longRow = e.longRow < 0 ? nullptr : &current_->longRows[static_cast<std::size_t>(e.longRow)];
        if (longRow)
            a0 = *(*longRow)[0];
        return true;
    }

    std::exception_ptr error()
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    struct Entry
    {
        std::size_t offset;
        std::size_t size;
        std::ptrdiff_t longRow; // index into longRows, or -1
    };
    struct Batch
    {
        std::string bytes;
        // A line too long to copy stands alone in its batch: a view into the source's buffer, which the
        // producer leaves alone until the engine has stored the line.
        std::string_view external;
        std::vector<Entry> entries;
        std::vector<Row> longRows;

        std::string_view text() const { return external.data() ? external : std::string_view(bytes); }
    };
    static constexpr std::size_t kBatchLines = 8192;
    static constexpr std::size_t kBatchBytes = 4 << 20;
    static constexpr std::size_t kBatchesAhead = 4;

    void produce()
    {
        try {
            std::vector<std::size_t> longs;
            for (bool more = true; more;) {
                std::unique_ptr<Batch> batch = fresh();
                if (!batch)
                    return;
                longs.clear();
                std::string_view line;
                while (batch->entries.size() < kBatchLines && batch->bytes.size() < kBatchBytes) {
                    if (!next_(line)) {
                        more = false;
                        break;
                    }
                    if (line.size() > static_cast<std::size_t>(INT32_MAX))
                        throw DatabaseError("写入行表", path_, "行太长");
                    if (line.size() > kBatchBytes) {
                        // Not copied: the lines before it go first, then it alone, and the source is read on
                        // only once the engine has stored it. So a long line is held once here, not twice.
                        if (!batch->entries.empty()) {
                            cutRows(*batch, longs);
                            if (!give(std::move(batch), false) || !(batch = fresh()))
                                return;
                        }
                        batch->external = line;
                        batch->entries.push_back({0, line.size(), 0});
                        batch->longRows.push_back(LineToRow(line, prefixBytes_));
                        if (!give(std::move(batch), true) || !(batch = fresh()))
                            return;
                        continue;
                    }
                    // A line fits in A0 unless it has more than 127 characters.
                    if (line.size() > kChunkChars && prefixBytes_(line, kChunkChars) < line.size())
                        longs.push_back(batch->entries.size());
                    batch->entries.push_back({batch->bytes.size(), line.size(), -1});
                    batch->bytes.append(line);
                }
                cutRows(*batch, longs);
                if (!batch->entries.empty() && !give(std::move(batch), false))
                    return;
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

    // The bytes stay where they are from here on, so rows can point into them.
    void cutRows(Batch& batch, std::vector<std::size_t>& longs)
    {
        for (const std::size_t i : longs) {
            Entry& e = batch.entries[i];
            e.longRow = static_cast<std::ptrdiff_t>(batch.longRows.size());
            batch.longRows.push_back(
                LineToRow(std::string_view(batch.bytes).substr(e.offset, e.size), prefixBytes_));
        }
        longs.clear();
    }

    std::unique_ptr<Batch> fresh()
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return nullptr;
        std::unique_ptr<Batch> batch;
        if (spare_.empty()) {
            batch = std::make_unique<Batch>();
            batch->bytes.reserve(kBatchBytes + 4096);
            batch->entries.reserve(kBatchLines);
        } else {
            batch = std::move(spare_.back());
            spare_.pop_back();
            batch->bytes.clear();
            batch->external = {};
            batch->entries.clear();
            batch->longRows.clear();
        }
        return batch;
    }

    // With untilStored, returns only once the engine is done with the batch.
    bool give(std::unique_ptr<Batch> batch, bool untilStored)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || full_.size() < kBatchesAhead; });
        if (stop_)
            return false;
        if (untilStored)
            awaited_ = batch.get();
        full_.push_back(std::move(batch));
        lock.unlock();
        changed_.notify_all();
        if (!untilStored)
            return true;
        lock.lock();
        changed_.wait(lock, [this] { return stop_ || !awaited_; });
        return !stop_;
    }

    std::unique_ptr<Batch> take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || done_; });
        if (full_.empty())
            return nullptr;
        std::unique_ptr<Batch> batch = std::move(full_.front());
        full_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return batch;
    }

    void recycle(std::unique_ptr<Batch> batch)
    {
        {
            std::lock_guard lock(mutex_);
            if (batch.get() == awaited_)
                awaited_ = nullptr;
            spare_.push_back(std::move(batch));
        }
        changed_.notify_all();
    }

    const LineSource& next_;
    const PrefixBytes& prefixBytes_;
    const fs::path& path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> spare_;
    bool done_ = false;
    bool stop_ = false;
    const Batch* awaited_ = nullptr; // given with untilStored, not yet recycled
    std::exception_ptr error_;
    std::unique_ptr<Batch> current_; // the engine's side only
    std::size_t at_ = 0;
    std::thread thread_; // last: starts once everything above is ready
};

} // namespace

// The rows that LoadLinesIntoTable is storing: the line next in turn, taken from the pipe but not stored yet.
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

namespace {

struct FeedTable
{
    sqlite3_vtab base;
    LineFeed* feed;
};

struct FeedCursor
{
    sqlite3_vtab_cursor base;
};

LineFeed* feedOf(sqlite3_vtab_cursor* cursor)
{
    return reinterpret_cast<FeedTable*>(cursor->pVtab)->feed;
}

int feedConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** table, char**)
{
    const int rc = sqlite3_declare_vtab(db, kFeedSchema);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* t = static_cast<FeedTable*>(sqlite3_malloc(sizeof(FeedTable)));
    if (!t)
        return SQLITE_NOMEM;
    std::memset(t, 0, sizeof *t);
    t->feed = static_cast<std::unique_ptr<LineFeed>*>(aux)->get();
    *table = &t->base;
    return SQLITE_OK;
}

int feedDisconnect(sqlite3_vtab* table)
{
    sqlite3_free(table);
    return SQLITE_OK;
}

int feedBestIndex(sqlite3_vtab*, sqlite3_index_info* info)
{
    info->estimatedCost = 1e9;
    return SQLITE_OK;
}

int feedOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cursor)
{
    auto* c = static_cast<FeedCursor*>(sqlite3_malloc(sizeof(FeedCursor)));
    if (!c)
        return SQLITE_NOMEM;
    std::memset(c, 0, sizeof *c);
    *cursor = &c->base;
    return SQLITE_OK;
}

int feedClose(sqlite3_vtab_cursor* cursor)
{
    sqlite3_free(cursor);
    return SQLITE_OK;
}

int feedStep(sqlite3_vtab_cursor* cursor)
{
    LineFeed* feed = feedOf(cursor);
    if (!feed || !feed->pipe) {
        cursor->pVtab->zErrMsg = sqlite3_mprintf("line_feed: nothing to read");
        return SQLITE_ERROR;
    }
    feed->advance();
    return SQLITE_OK;
}

// A new run starts with the line next in turn, which a run before may have left.
int feedFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**)
{
    const LineFeed* feed = feedOf(cursor);
    return feed && feed->fetched ? SQLITE_OK : feedStep(cursor);
}

int feedEof(sqlite3_vtab_cursor* cursor)
{
    const LineFeed* feed = feedOf(cursor);
    return !feed || feed->shortRunEnds();
}

int feedColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int)
{
    const std::string_view value = feedOf(cursor)->a0;
    // A blob: the engine stores the bytes as they are. The view stays valid until the next step, and the
    // engine has built the row's record by then.
    sqlite3_result_blob(context, value.empty() ? "" : value.data(), static_cast<int>(value.size()),
                        SQLITE_STATIC);
    return SQLITE_OK;
}

int feedRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid)
{
    *rowid = feedOf(cursor)->rowNumber;
    return SQLITE_OK;
}

sqlite3_module makeFeedModule()
{
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = nullptr; // eponymous only: no CREATE VIRTUAL TABLE needed or allowed
    m.xConnect = feedConnect;
    m.xBestIndex = feedBestIndex;
    m.xDisconnect = feedDisconnect;
    m.xOpen = feedOpen;
    m.xClose = feedClose;
    m.xFilter = feedFilter;
    m.xNext = feedStep;
    m.xEof = feedEof;
    m.xColumn = feedColumn;
    m.xRowid = feedRowid;
    return m;
}

const sqlite3_module kFeedModule = makeFeedModule();

} // namespace

DatabaseError::DatabaseError(std::string operation, fs::path path, std::string reason)
    : std::runtime_error(operation + "“" + path.string() + "”失败：" + reason),
      operation_(std::move(operation)), path_(std::move(path)), reason_(std::move(reason))
{
}

LineDatabase::LineDatabase() = default;

LineDatabase::~LineDatabase()
{
    release();
}

void LineDatabase::finalizeStatements()
{
    sqlite3_finalize(lineHead_);
    lineHead_ = nullptr;
}

void LineDatabase::release()
{
    finalizeStatements();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    lock_.reset(); // closing the descriptor releases the flock
}

void LineDatabase::fail(const char* operation, int rc)
{
    // The table and the engine's own temporary files share the data folder, so that folder is what is full.
    if ((rc & 0xFF) == SQLITE_FULL)
        throw DatabaseError(operation, dataDir_, std::string(kDiskFullReason));
    std::string reason = isBusy(rc) ? kBusyReason : (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    throw DatabaseError(operation, path_, std::move(reason));
}

void LineDatabase::exec(const char* sql, const char* operation)
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_INTERRUPT)
        throw Interrupted();
    if (rc != SQLITE_OK)
        fail(operation, rc);
}

// Every job of every instance goes through this lock, so two jobs never share the table. The lock file is
// separate from sort.dll because a damaged sort.dll is replaced while the lock is held.
void LineDatabase::lock(const fs::path& dataDir, std::chrono::milliseconds wait)
{
    const fs::path lockPath = dataDir / (std::string(kFileName) + ".lock");
    lock_ = FileDescriptor::open(lockPath, O_RDWR | O_CREAT, 0666);
    if (!lock_)
        throw DatabaseError("打开行数据库", path_, systemErrorText(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0)
            return;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK) {
            release();
            throw DatabaseError("打开行数据库", path_, systemErrorText(err));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            release();
            throw DatabaseError("打开行数据库", path_, kBusyReason);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// True when path_ is a database of ours, closed in order, with the table of the right shape. A file that
// another program holds locked is reported, never replaced.
bool LineDatabase::openExisting(std::chrono::milliseconds wait)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path_, ec)))
        return false;
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return false;
    // A file that cannot be written is no use for a table that is filled and emptied by every job.
    if (sqlite3_db_readonly(db_, "main") != 0)
        return false;
    sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
    std::vector<std::string> names;
    {
        Statement info(db_, "SELECT name FROM pragma_table_info('lines')");
        rc = info.rc();
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            rc = sqlite3_step(info.get());
            if (rc == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
        }
    }
    if (isBusy(rc))
        fail("打开行数据库", rc);
    if (rc != SQLITE_DONE || names.size() != kColumns)
        return false;
    for (std::size_t i = 0; i < kColumns; ++i) {
        if (strcasecmp(names[i].c_str(), columnName(i).c_str()) != 0)
            return false;
    }
    int version = -1;
    {
        Statement user(db_, "PRAGMA user_version");
        rc = user.rc() == SQLITE_OK ? sqlite3_step(user.get()) : user.rc();
        if (rc == SQLITE_ROW)
            version = sqlite3_column_int(user.get(), 0);
    }
    if (isBusy(rc))
        fail("打开行数据库", rc);
    if (version != 0)
        return false;
    // A file closed in order is a few pages (CloseLineDatabase vacuums it), so checking it costs nothing.
    Statement check(db_, "PRAGMA quick_check");
    rc = check.rc() == SQLITE_OK ? sqlite3_step(check.get()) : check.rc();
    if (isBusy(rc))
        fail("打开行数据库", rc);
    const auto* verdict = rc == SQLITE_ROW ? sqlite3_column_text(check.get(), 0) : nullptr;
    return verdict && std::string_view(reinterpret_cast<const char*>(verdict)) == "ok";
}

void LineDatabase::create()
{
    finalizeStatements();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path file = path_.string() + suffix;
        std::error_code ec;
        // Only files are replaced; a folder of that name is the user's.
        if (fs::is_directory(fs::symlink_status(file, ec)))
            throw DatabaseError("创建行数据库", file, "同名的文件夹挡住了数据库文件");
        fs::remove(file, ec);
        if (ec)
            throw DatabaseError("重新创建行数据库", file, systemErrorText(ec));
    }
    const int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        fail("创建行数据库", rc);
    // Large pages: fewer of them to free when the table is emptied after a file of a million lines.
    exec("PRAGMA page_size=65536", "创建行数据库");
    exec(kCreateTable, "创建行数据库");
}

void LineDatabase::configure(const Options& options)
{
    sqlite3_busy_timeout(db_, static_cast<int>(options.lockWait.count()));
    // A scratch table: its content is worthless after a crash (the user's file is replaced only once its new
    // content is complete), so no journal and no syncing. The sorter spills to files rather than memory,
    // which keeps memory bounded and, unlike temp_store=MEMORY, keeps its worker threads.
    exec("PRAGMA locking_mode=EXCLUSIVE", "打开行数据库");
    exec("PRAGMA journal_mode=OFF", "打开行数据库");
    exec("PRAGMA synchronous=OFF", "打开行数据库");
    exec("PRAGMA temp_store=FILE", "打开行数据库");
    exec(("PRAGMA cache_size=-" + std::to_string(options.cacheKiB)).c_str(), "打开行数据库");
    sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS, options.sorterThreads);
    if (!feed_)
        feed_ = std::make_unique<LineFeed>();
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function(db_, "RowToLine", static_cast<int>(kColumns), kPure, nullptr,
                                     rowToLineFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db_, "LineKey", static_cast<int>(kColumns), kPure, nullptr,
                                     lineKeyFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db_, "SortKey", 2, kPure, &keys_, sortKeyFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db_, "CaseFoldKey", 1, kPure, &keys_, caseFoldKeyFunction, nullptr,
                                     nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_module(db_, "line_feed", &kFeedModule, &feed_);
    if (rc != SQLITE_OK)
        fail("打开行数据库", rc);
    sqlite3_progress_handler(db_, 20000, progressCallback, &interrupt_);
    exec(kMarkInUse, "打开行数据库");
}

void LineDatabase::OpenLineDatabase(const fs::path& dataDir, const Options& options)
{
    release();
    configureLibrary();
    path_ = dataDir / kFileName;
    dataDir_ = dataDir;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        throw DatabaseError("创建文件夹", dataDir, systemErrorText(ec));
    lock(dataDir, options.lockWait);
    useTemporaryFolder(fs::absolute(dataDir, ec));
    options_ = options;
    try {
        if (!openExisting(options.lockWait))
            create();
        configure(options);
    } catch (...) {
        release();
        throw;
    }
}

int LineDatabase::pageCount()
{
    Statement count(db_, "PRAGMA page_count");
    const int rc = count.rc() == SQLITE_OK ? sqlite3_step(count.get()) : count.rc();
    if (rc != SQLITE_ROW)
        fail("读取行表", rc);
    return sqlite3_column_int(count.get(), 0);
}

void LineDatabase::ClearLineTable()
{
    // Deleting a large table's rows visits every page and leaves the file as large as before. With the lock
    // held nobody else uses the file, so a fresh one empties the table at once.
    if (pageCount() <= kSmallFilePages) {
        exec(kClear, "清空行表");
        return;
    }
    create();
    configure(options_);
}

void LineDatabase::LoadLinesIntoTable(const LineSource& next, const PrefixBytes& prefixBytes)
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

void LineDatabase::WriteTableLines(const char* readStatement, const LineSink& sink)
{
    Statement read(db_, readStatement);
    if (read.rc() != SQLITE_OK)
        fail("读取行表", read.rc());
    sqlite3_stmt* stmt = read.get();
    const int columns = sqlite3_column_count(stmt);
    if (columns != 1 && columns != static_cast<int>(kColumns))
        throw DatabaseError("读取行表", path_, "读取语句的列数不对");
    Row row{};
    std::string line;
    while (stepRead(stmt)) {
        if (columns == 1) {
            sink(columnBytes(stmt, 0));
            continue;
        }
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
    if (rc == SQLITE_INTERRUPT)
        throw Interrupted();
    if (rc != SQLITE_ROW)
        fail("读取行表", rc);
    return true;
}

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
// batches. At most two batches wait, so memory stays bounded.
class RangeFeed
{
public:
    RangeFeed(SortedRange& part, std::optional<SortOrder> lineOrder) : part_(part), lineOrder_(lineOrder) {}
    ~RangeFeed() { stop(); }
    RangeFeed(const RangeFeed&) = delete;
    RangeFeed& operator=(const RangeFeed&) = delete;

    void start()
    {
        thread_ = std::thread([this] { run(); });
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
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
    };
    static constexpr std::size_t kBatchBytes = std::size_t(1) << 20;
    static constexpr std::size_t kBatchRows = 8192;

    void run()
    {
        // The first step, which sorted the range, was taken already.
        int rc = part_.rc;
        std::string scratch;
        while (rc == SQLITE_ROW) {
            Batch batch;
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
    std::thread thread_;
};

} // namespace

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
    const int ranges = static_cast<int>(std::clamp<sqlite3_int64>(
        lastRow / std::max<std::int64_t>(1, options_.rowsPerRange), 1, std::max(1, options_.sortRanges)));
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
    const int cacheKiB = std::max(1024, options_.cacheKiB / ranges);
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (int i = 0; i < ranges; ++i) {
        SortedRange& part = parts[static_cast<std::size_t>(i)];
        int rc =
            sqlite3_open_v2(path_.c_str(), &part.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            throw DatabaseError("读取行表", path_, part.db ? sqlite3_errmsg(part.db) : sqlite3_errstr(rc));
        if (order != static_cast<int>(SortOrder::Bytes) || std::strstr(sql, "CaseFoldKey")) {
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
        rc = sqlite3_create_function(part.db, "RowToLine", static_cast<int>(kColumns), kPure, nullptr,
                                     rowToLineFunction, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function(part.db, "LineKey", static_cast<int>(kColumns), kPure, nullptr,
                                         lineKeyFunction, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function(part.db, "SortKey", 2, kPure, &part.keys, sortKeyFunction, nullptr,
                                         nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function(part.db, "CaseFoldKey", 1, kPure, &part.keys, caseFoldKeyFunction,
                                         nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(part.db, sql, -1, &part.stmt, nullptr);
        if (rc != SQLITE_OK)
            throw DatabaseError("读取行表", path_, sqlite3_errmsg(part.db));
        sqlite3_progress_handler(part.db, 20000, progressCallback, &interrupt_);
        sqlite3_bind_int(part.stmt, 1, order);
        sqlite3_bind_int64(part.stmt, 2, lastRow * i / ranges + 1);
        sqlite3_bind_int64(part.stmt, 3, lastRow * (i + 1) / ranges);
    }
    // The first step of each range scans and sorts it; the ranges do that at the same time.
    {
        std::vector<std::thread> sorting;
        for (SortedRange& part : parts)
            sorting.emplace_back([&part] { part.rc = sqlite3_step(part.stmt); });
        for (std::thread& t : sorting)
            t.join();
    }
    auto check = [&](const SortedRange& part) {
        if (part.rc == SQLITE_INTERRUPT)
            throw Interrupted();
        if (part.rc != SQLITE_ROW && part.rc != SQLITE_DONE)
            throw DatabaseError("读取行表", path_, sqlite3_errmsg(part.db));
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
    // Merge: always the range whose row comes first; equal keys from several ranges come one after another.
    for (;;) {
        RangeFeed* next = nullptr;
        std::string_view nextKey;
        for (std::size_t i = 0; i < feeds.size(); ++i) {
            RangeFeed& feed = *feeds[i];
            if (!feed.hasRow()) {
                check(parts[i]);
                continue;
            }
            const std::string_view key = feed.key();
            if (!next || (descending ? key > nextKey : key < nextKey)) {
                next = &feed;
                nextKey = key;
            }
        }
        if (!next)
            return;
        row(nextKey, next->row(), next->line());
        next->advance();
    }
}

// The first copy of every line (or of every group of lines that differ only in case) is the one with the
// smallest rowid: the rows went in in file order. The sorted read finds those rows, a bitmap keeps them, and
// a read in rowid order writes them.
void LineDatabase::writeDistinctInFileOrder(const TableRead& read, const LineSink& sink)
{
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
            sink(columnBytes(stmt, 1));
    });
}

// In the order of the folded key, the first copy of each group of lines that differ only in case.
void LineDatabase::writeDistinctByFoldedKey(const TableRead& read, const LineSink& sink)
{
    std::string group;
    std::string line;
    sqlite3_int64 best = 0;
    bool any = false;
    readSorted(
        kNoCaseKeyRowRead, static_cast<int>(SortOrder::NoCase), false, read.encoding,
        [&](std::string_view key, sqlite3_int64 row, std::string_view rowLine) {
            const std::string_view folded = SortKeys::foldedPart(key);
            if (!any || folded != group) {
                if (any)
                    sink(line);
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
        sink(line);
}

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
}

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
                              const LineSink& sink, const LinePieceSink& pieces)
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
void LineDatabase::writeInByteOrder(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces)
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
        writeGroup(group, descending, distinct, sink, pieces);
        group.clear();
        havePrevious = false;
    };
    readSorted(descending ? kLineKeyDescendingRead : kLineKeyAscendingRead, 0, descending, read.encoding,
               [&](std::string_view key, sqlite3_int64 rowid, std::string_view) {
                   // A key of full length may be cut short: the line is read back from its row.
                   if (key.size() == kSortKeyBytes && rowid > 0) {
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
                   sink(key);
               });
    endGroup();
}

void LineDatabase::WriteTableLines(const TableRead& read, const LineSink& sink, const LinePieceSink& pieces)
{
    const bool bytes = read.kind == TableRead::Kind::Sorted ? read.order == SortOrder::Bytes
                                                            : !read.keepOrder && !read.ignoreCase;
    if (bytes) {
        writeInByteOrder(read, sink, pieces);
        return;
    }
    try {
        keys_ = std::make_unique<SortKeys>(read.encoding);
    } catch (const std::exception& e) {
        throw DatabaseError("读取行表", path_, e.what());
    }
    struct Reset
    {
        std::unique_ptr<SortKeys>& keys;
        ~Reset() { keys.reset(); }
    } reset{keys_};
    if (read.kind == TableRead::Kind::Distinct) {
        if (read.keepOrder)
            writeDistinctInFileOrder(read, sink);
        else
            writeDistinctByFoldedKey(read, sink);
        return;
    }
    readSorted(
        read.descending ? kKeyDescendingRead : kKeyAscendingRead, static_cast<int>(read.order),
        read.descending, read.encoding,
        [&](std::string_view, sqlite3_int64, std::string_view line) { sink(line); }, read.order);
}

void LineDatabase::CloseLineDatabase()
{
    if (!db_)
        return;
    // Pages left free by an emptied table go back, so that sort.dll stays small between jobs.
    if (pageCount() > 4)
        exec("VACUUM", "关闭行数据库");
    exec(kMarkClosed, "关闭行数据库");
    finalizeStatements();
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        fail("关闭行数据库", rc);
    db_ = nullptr;
    release();
}

void LineDatabase::discard() noexcept
{
    if (!db_) {
        release();
        return;
    }
    interrupt_ = nullptr;
    try {
        ClearLineTable();
        CloseLineDatabase();
        return;
    } catch (...) {
    }
    finalizeStatements();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // Still under the lock: nobody else has the file open.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        struct stat st
        {
        };
        const std::string file = path_.string() + suffix;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.c_str());
    }
    release();
}

void LineDatabase::discardAbandonedTable(const fs::path& dataDir) noexcept
{
    const fs::path path = dataDir / kFileName;
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const std::string lockPath = path.string() + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (lockFd < 0)
        return;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        unsigned char version[4] = {};
        unsigned char magic[16] = {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        bool abandoned = false;
        if (fd >= 0) {
            abandoned = ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                        std::memcmp(magic, "SQLite format 3", 16) == 0 &&
                        ::pread(fd, version, sizeof version, kUserVersionOffset) ==
                            static_cast<ssize_t>(sizeof version) &&
                        (version[0] | version[1] | version[2] | version[3]) != 0;
            ::close(fd);
        }
        if (abandoned) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                const std::string file = path.string() + suffix;
                if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    ::unlink(file.c_str());
            }
        }
    }
    ::close(lockFd);
}

void LineDatabase::setInterrupt(std::function<bool()> interrupt)
{
    interrupt_ = std::move(interrupt);
}

} // namespace lindquay::linedb
