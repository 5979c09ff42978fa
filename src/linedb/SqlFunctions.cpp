/*
 * Gives a SQLite connection scalar functions that rebuild a row's line or turn a line into a sort
 * or group key, so that the engine can sort and compare inside its own statements. Each function
 * reads its arguments as borrowed byte views, builds its result in a string and has the engine
 * copy it. The functions that need SortKeys reach them through the address of the caller's
 * unique_ptr, given at registration, so registration comes before any statement that names a
 * function is prepared.
 */
#include "linedb/SqlFunctions.h"

#include "linedb/FieldKeys.h"
#include "linedb/LineRow.h"
#include "linedb/SortKeys.h"
#include "linedb/TableRead.h"
#include "platform/PerThread.h"

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace lindquay::linedb {

namespace {

// The view borrows the engine's memory and holds only during the current call. NULL and empty both
// come out as an empty view, so callers that must tell them apart check the type first.
std::string_view valueBytes(sqlite3_value* value)
{
    // The blob is fetched before its length, because fetching it may convert the value and so
    // change its size.
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    // An empty value has no data pointer; hand on a view that still points somewhere.
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view("", 0);
}

// RowToLine inside the engine, so that the engine de-duplicates and sorts whole lines.
void rowToLineFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // When every column after A0 is NULL, A0 is already the whole line and no Row needs to be
    // built.
    bool single = true;
    for (int i = 1; i < argc && single; ++i)
        single = sqlite3_value_type(argv[i]) == SQLITE_NULL;
    if (single) {
        const std::string_view a0 = valueBytes(argv[0]);
        // The pointer is non-null even for an empty line; a null one would make the result SQL
        // NULL instead of empty text.
        sqlite3_result_text(context, a0.data(), static_cast<int>(a0.size()), SQLITE_TRANSIENT);
        return;
    }
    Row row{};
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            row[static_cast<std::size_t>(i)] = valueBytes(argv[i]);
    }
    std::string& line = platform::perThread<std::string, struct LineOfRow>();
    RowToLine(row, line);
    // The engine takes the length as an int, and a larger size would turn negative in the cast,
    // which means "read up to the first NUL".
    if (line.size() > static_cast<std::size_t>(INT32_MAX)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    sqlite3_result_text(context, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
}

SortKeys* keysOf(sqlite3_context* context)
{
    // The user data is the address of the unique_ptr, not of the SortKeys, so keys set or replaced
    // after registration are found here without registering again.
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
    // Bytes and Length serve as the ends of the accepted range; an order numbered outside them is
    // refused.
    if (!keys || order < static_cast<int>(SortOrder::Bytes) || order > static_cast<int>(SortOrder::Length)) {
        sqlite3_result_error(context, "SortKey: no keys for this read", -1);
        return;
    }
    std::string& key = platform::perThread<std::string, struct SortKeyOfLine>();
    // An exception must not unwind through the engine's C frames, so it becomes an SQL error here;
    // the engine copies the message before e goes away.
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
    std::string& key = platform::perThread<std::string, struct CaseFoldKeyOfLine>();
    try {
        keys->key(SortOrder::NoCase, valueBytes(argv[0]), key);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
        return;
    }
    // The resize keeps the front of the key, so it relies on the folded part standing first.
    key.resize(SortKeys::foldedPart(key).size());
    resultKey(context, key);
}

// The rule of a FramedKey or GroupKey call, decoded once per thread while the statement's calls repeat it.
const KeyRule* ruleOf(sqlite3_context* context, sqlite3_value* value)
{
    struct Decoded
    {
        std::string bytes;
        KeyRule rule;
        bool valid = false;
    };
    Decoded& last = platform::perThread<Decoded, struct RuleOfCall>();
    const std::string_view bytes = valueBytes(value);
    // One rule is remembered, compared by its bytes. A failed decode leaves valid false, so the
    // same bytes are tried again and a half-filled rule is not returned.
    if (!last.valid || bytes != last.bytes) {
        last.bytes.assign(bytes);
        last.valid = decodeKeyRule(bytes, last.rule);
    }
    if (!last.valid) {
        sqlite3_result_error(context, "FramedKey: not a key rule", -1);
        return nullptr;
    }
    return &last.rule;
}

// FramedKey(rule, line) and GroupKey(rule, line): see FieldKeys.h.
template <bool Framed> void ruleKeyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    SortKeys* keys = keysOf(context);
    if (!keys) {
        sqlite3_result_error(context, "FramedKey: no keys for this read", -1);
        return;
    }
    const KeyRule* rule = ruleOf(context, argv[0]);
    // ruleOf has already set the error.
    if (!rule)
        return;
    std::string& key = platform::perThread<std::string, struct FramedKeyOfLine>();
    std::string& scratch = platform::perThread<std::string, struct FieldOfLine>();
    try {
        if constexpr (Framed)
            framedKey(*keys, *rule, valueBytes(argv[1]), key, scratch);
        else
            groupKey(*keys, *rule, valueBytes(argv[1]), key, scratch);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
        return;
    }
    resultKey(context, key);
}

// ShuffleKey(seed, rowid, line): the row's rank in the shuffle (8 bytes, big-endian), then the line.
void shuffleKeyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // The rank comes from seed and rowid alone, so equal lines in different rows are ranked
    // separately.
    const std::uint64_t rank =
        shuffleRank(static_cast<std::uint64_t>(sqlite3_value_int64(argv[0])), sqlite3_value_int64(argv[1]));
    std::string& key = platform::perThread<std::string, struct ShuffleKeyOfLine>();
    key.clear();
    // High byte first makes memcmp agree with numeric order: 258 ends in 01 02 and sorts before
    // 512, which ends in 02 00; low byte first would reverse them.
    for (int shift = 56; shift >= 0; shift -= 8)
        key += static_cast<char>((rank >> shift) & 0xFF);
    key += valueBytes(argv[2]);
    resultKey(context, key);
}

// The first kSortKeyBytes bytes of a long row's line (all of it when it is shorter). Only the key is made, so
// a long line is never put together whole.
void lineKeyFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    std::string key;
    key.reserve(kSortKeyBytes);
    // Each column adds at most the room left: with 10000 bytes held, a 9000-byte column gives 6384
    // and the loop ends at 16384.
    for (int i = 0; i < argc && key.size() < kSortKeyBytes; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            key.append(valueBytes(argv[i]).substr(0, kSortKeyBytes - key.size()));
    }
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

int progressCallback(void* self)
{
    const auto& interrupt = *static_cast<const std::function<bool()>*>(self);
    // An empty function is tested first, since calling it would throw into the engine; it counts
    // as "go on".
    return interrupt && interrupt() ? 1 : 0;
}

} // namespace

int registerSqlFunctions(sqlite3* db, std::unique_ptr<SortKeys>* keys)
{
    // SQLITE_DETERMINISTIC promises equal results for equal arguments, so the SortKeys behind keys
    // must stay the same while a statement runs.
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // The first failure skips the remaining registrations and its code is returned. No destructor
    // is passed, so keys stays the caller's and must outlive the functions' use.
    int rc = sqlite3_create_function(db, "RowToLine", static_cast<int>(kColumns), kPure, nullptr,
                                     rowToLineFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "LineKey", static_cast<int>(kColumns), kPure, nullptr,
                                     lineKeyFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "SortKey", 2, kPure, keys, sortKeyFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc =
            sqlite3_create_function(db, "CaseFoldKey", 1, kPure, keys, caseFoldKeyFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc =
            sqlite3_create_function(db, "FramedKey", 2, kPure, keys, ruleKeyFunction<true>, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc =
            sqlite3_create_function(db, "GroupKey", 2, kPure, keys, ruleKeyFunction<false>, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "ShuffleKey", 3, kPure, nullptr, shuffleKeyFunction, nullptr,
                                     nullptr);
    return rc;
}

void pollInterrupt(sqlite3* db, std::function<bool()>* interrupt)
{
    // The interval counts virtual machine instructions, not time. A connection has one progress
    // handler, so a later call replaces this one.
    sqlite3_progress_handler(db, 20000, progressCallback, interrupt);
}

} // namespace lindquay::linedb
