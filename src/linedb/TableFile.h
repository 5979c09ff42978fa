#pragma once

// sort.dll on disk, as the lifecycle and the discard of the table both know it.

#include <array>

namespace lindquay::linedb {

// The database file's name takes these suffixes for the files the engine may keep beside it.
inline constexpr std::array<const char*, 4> kTableFileSuffixes = {"", "-journal", "-wal", "-shm"};

// user_version is 1 while a job works on the file and 0 once it has closed it in order. A job that was killed
// (journal_mode=OFF cannot roll back) leaves 1, and the next job starts from a fresh file.
inline constexpr const char* kMarkInUse = "PRAGMA user_version=1";
inline constexpr const char* kMarkClosed = "PRAGMA user_version=0";
// user_version, big-endian at this offset of the database header.
inline constexpr long kUserVersionOffset = 60;

} // namespace lindquay::linedb
