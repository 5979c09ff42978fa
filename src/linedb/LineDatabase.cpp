#include "linedb/LineDatabase.h"

#include "linedb/LineFeed.h"
#include "linedb/SqlFunctions.h"
#include "linedb/Statement.h"
#include "linedb/TableFile.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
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
constexpr const char* kClear = "Delete from Lines";
// Up to this many pages (of 64 KiB) the table is emptied in place.
constexpr int kSmallFilePages = 64;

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
    // The engine takes its paths in UTF-8 on every system.
    const std::string text = platform::textOf(folder);
    if (sqlite3_temp_directory && text == sqlite3_temp_directory)
        return;
    char* previous = sqlite3_temp_directory;
    sqlite3_temp_directory = sqlite3_mprintf("%s", text.c_str());
    sqlite3_free(previous);
}

bool isBusy(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// SQLite's own rule for names: letters compare without their case, in ASCII only.
bool sameColumnName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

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
    throw DatabaseError(operation, path_, isBusy(rc) ? std::string(kBusyReason) : engineFailureText(rc));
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
    std::error_code ec;
    // The data folder itself may be a link the user made; its lock file may not.
    const platform::Folder folder = platform::Folder::open(dataDir, ec, platform::LastLink::Follow);
    if (folder)
        lock_ = folder.openOrCreate(platform::pathOf(std::string(kFileName) + ".lock"), 0666, ec);
    if (!lock_)
        throw DatabaseError("打开行数据库", path_, systemErrorText(ec));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (platform::tryLockExclusive(lock_, ec))
            return;
        if (ec) {
            release();
            throw DatabaseError("打开行数据库", path_, systemErrorText(ec));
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
    const platform::FileStatus found = platform::linkStatus(path_, ec);
    if (ec)
        return false;
    // The table holds users' lines: a file that others may read is made anew, for the owner alone.
    if (found.kind == platform::FileKind::Regular && (found.access.mode & 077) != 0)
        return false;
    int rc = sqlite3_open_v2(platform::textOf(path_).c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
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
        if (!sameColumnName(names[i], columnName(i)))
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
    // A file closed in order is a few pages (close vacuums it), so checking it costs nothing.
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
    for (const char* suffix : kTableFileSuffixes) {
        const fs::path file = fs::path(path_) += suffix;
        std::error_code ec;
        // Only files are replaced; a folder of that name is the user's.
        if (fs::is_directory(fs::symlink_status(file, ec)))
            throw DatabaseError("创建行数据库", file, "同名的文件夹挡住了数据库文件");
        fs::remove(file, ec);
        if (ec)
            throw DatabaseError("重新创建行数据库", file, systemErrorText(ec));
    }
    // Made here, for the owner alone (the engine would give it 0644); the engine's journal takes its mode,
    // and its temporary files are the owner's anyway. An empty file is an empty database to the engine.
    {
        std::error_code ec;
        if (!platform::createNew(path_, 0600, ec))
            throw DatabaseError("创建行数据库", path_, systemErrorText(ec));
    }
    const int rc =
        sqlite3_open_v2(platform::textOf(path_).c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK)
        fail("创建行数据库", rc);
    // Large pages: fewer of them to free when the table is emptied after a file of a million lines.
    exec(("PRAGMA page_size=" + std::to_string(kPageSize)).c_str(), "创建行数据库");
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
    // Rows deleted from a small table are overwritten, so that no line of a file outlives its job in the
    // file's free space (a large table is emptied by starting a fresh file).
    exec("PRAGMA secure_delete=ON", "打开行数据库");
    exec(("PRAGMA cache_size=-" + std::to_string(options.cacheKiB)).c_str(), "打开行数据库");
    sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS, options.sorterThreads);
    if (!feed_)
        feed_ = std::make_unique<LineFeed>();
    int rc = registerSqlFunctions(db_, &keys_);
    if (rc == SQLITE_OK)
        rc = registerLineFeed(db_, &feed_);
    if (rc != SQLITE_OK)
        fail("打开行数据库", rc);
    pollInterrupt(db_, &interrupt_);
    exec(kMarkInUse, "打开行数据库");
}

void LineDatabase::open(const fs::path& dataDir, const Options& options)
{
    release();
    configureLibrary();
    path_ = dataDir / kFileName;
    dataDir_ = dataDir;
    std::error_code ec;
    // Only its owner may enter the data folder.
    if ((ec = platform::createPrivateFolders(dataDir)))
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

void LineDatabase::clearTable()
{
    runs_.clear();
    longRows_ = 0;
    // Deleting a large table's rows visits every page and leaves the file as large as before. With the lock
    // held nobody else uses the file, so a fresh one empties the table at once.
    if (pageCount() <= kSmallFilePages) {
        exec(kClear, "清空行表");
        return;
    }
    create();
    configure(options_);
}

void LineDatabase::close()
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

void LineDatabase::setInterrupt(std::function<bool()> interrupt)
{
    interrupt_ = std::move(interrupt);
}

std::string sqliteVersion()
{
    return sqlite3_libversion();
}

} // namespace lindquay::linedb
