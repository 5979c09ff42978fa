#pragma once

#include <functional>
#include <memory>

struct sqlite3;

namespace lindquay::linedb {

class SortKeys;

// Makes the line table's SQL functions known to db: RowToLine and LineKey over a row's 22 columns, SortKey
// and CaseFoldKey with the keys that keys holds when a statement runs (an error while it holds none). Returns
// the engine's result code.
int registerSqlFunctions(sqlite3* db, std::unique_ptr<SortKeys>* keys);

// While db works, interrupt is polled now and then; when it returns true the statement stops with
// SQLITE_INTERRUPT. interrupt is read at each poll and must outlive db's work.
void pollInterrupt(sqlite3* db, std::function<bool()>* interrupt);

} // namespace lindquay::linedb
