#include "linedb/LineFeed.h"

#include <cstring>

namespace lindquay::linedb {

namespace {

constexpr const char* kFeedSchema = "CREATE TABLE x(A0)";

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
    LineFeed* feed = feedOf(cursor);
    const std::string_view value = feed->a0;
    // What the engine's sorter holds of the row besides its bytes.
    constexpr std::size_t kRowOverhead = 32;
    feed->runBytes += value.size() + kRowOverhead;
    // A blob: the engine stores the bytes as they are. The view stays valid until the next step, and the
    // engine has built the row's record by then.
    // Sorted runs take their lines as text, which the engine's sorter compares byte by byte without decoding
    // records, as it does blobs; the table holds both as given.
    if (feed->runBudget > 0)
        sqlite3_result_text(context, value.empty() ? "" : value.data(), static_cast<int>(value.size()),
                            SQLITE_STATIC);
    else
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

int registerLineFeed(sqlite3* db, std::unique_ptr<LineFeed>* feed)
{
    return sqlite3_create_module(db, "line_feed", &kFeedModule, feed);
}

} // namespace lindquay::linedb
