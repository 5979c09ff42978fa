#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

namespace lindquay::linedb {

// A prepared statement, finalized at the end of its scope; rc() is the result of preparing it.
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

// The bytes of a column of the row at hand.
inline std::string_view columnBytes(sqlite3_stmt* stmt, int column)
{
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    // An empty value has no data pointer; hand on a view that still points somewhere.
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view("", 0);
}

} // namespace lindquay::linedb
