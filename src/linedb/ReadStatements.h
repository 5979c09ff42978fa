#pragma once

// The statements the job's reads run (see TableRead): over a range of rows (?2 to ?3), several ranges at once
// on connections of their own, the sorted ranges merged (LineDatabase::readSorted). ?1 is the SortOrder where
// a key is made.

#include <cstdint>
#include <string>

namespace lindquay::linedb {

// A row whose A1 and Text are NULL is a line of at most 127 characters, held whole in A0.
#define LINDQUAY_ROW_LINE                                                                                    \
    "(Case when A1 is null and Text is null then cast(A0 as text) else "                                     \
    "RowToLine(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) end)"
#define LINDQUAY_RANGE " from lines where rowid between ?2 and ?3 Order by "
// Byte order as the job reads it: each line's key (see kSortKeyBytes), and the row of those whose key may be
// cut short.
#define LINDQUAY_LINE_KEY                                                                                    \
    "(Case when A1 is null and Text is null then cast(A0 as text) when Text is null then "                   \
    "RowToLine(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) else "        \
    "LineKey(A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text) end) as line"
#define LINDQUAY_ROW_KEY LINDQUAY_LINE_KEY ", (Case when Text is not null then rowid end) as id"
inline constexpr const char* kLineKeyAscendingRead = "Select " LINDQUAY_ROW_KEY LINDQUAY_RANGE "line";
inline constexpr const char* kLineKeyDescendingRead = "Select " LINDQUAY_ROW_KEY LINDQUAY_RANGE "line DESC";
// The same with every row's rowid, equal lines in file order: for a read that tells each line's place.
inline constexpr const char* kLineKeyRowAscendingRead =
    "Select " LINDQUAY_LINE_KEY ", rowid" LINDQUAY_RANGE "line, rowid";
inline constexpr const char* kLineKeyRowDescendingRead =
    "Select " LINDQUAY_LINE_KEY ", rowid" LINDQUAY_RANGE "line DESC, rowid";
// One sorted run of a table loaded in sorted runs: its rows in the order they were stored, which is byte
// order, without the sorter.
inline constexpr const char* kRunAscendingRead =
    "Select " LINDQUAY_ROW_KEY " from lines where rowid between ?2 and ?3 Order by rowid";
inline constexpr const char* kRunDescendingRead =
    "Select " LINDQUAY_ROW_KEY " from lines where rowid between ?2 and ?3 Order by rowid DESC";
#undef LINDQUAY_ROW_KEY
#undef LINDQUAY_LINE_KEY
// The other orders: each line's key, the line taken back out of it.
inline constexpr const char* kKeyAscendingRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k" LINDQUAY_RANGE "k";
inline constexpr const char* kKeyDescendingRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k" LINDQUAY_RANGE "k DESC";
inline constexpr const char* kKeyRowAscendingRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k, rowid";
inline constexpr const char* kKeyRowDescendingRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k DESC, rowid";
// Distinct by the folded key: each key with its row, so that the first copy of every group is known.
inline constexpr const char* kNoCaseKeyRowRead =
    "Select SortKey(?1, " LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k";
// Keeping the order: first the row of the first copy of every line (or every folded line), then the lines in
// file order.
inline constexpr const char* kLineRowRead =
    "Select " LINDQUAY_ROW_LINE " as line, rowid" LINDQUAY_RANGE "line";
inline constexpr const char* kFoldedRowRead =
    "Select CaseFoldKey(" LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k";
inline constexpr const char* kRowsInFileOrderRead =
    "Select rowid, " LINDQUAY_ROW_LINE " from lines Order by rowid";
inline constexpr const char* kRowsReversedRead =
    "Select " LINDQUAY_ROW_LINE " from lines Order by rowid DESC";
// A field, blanks or more than a copy: the key that FramedKey or GroupKey makes under the rule given as the
// hex digits of its bytes (encodeKeyRule), with its row.
// byRow puts equal keys in file order.
inline std::string framedKeyRead(const std::string& ruleHex, bool descending, bool byRow = false)
{
    return "Select FramedKey(x'" + ruleHex + "', " LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k" +
           (descending ? " DESC" : "") + (byRow ? ", rowid" : "");
}
inline std::string groupKeyRead(const std::string& ruleHex)
{
    return "Select GroupKey(x'" + ruleHex + "', " LINDQUAY_ROW_LINE ") as k, rowid" LINDQUAY_RANGE "k";
}
// A shuffle: each line after its rank (shuffleRank, 8 bytes) under the seed.
inline std::string shuffleRead(std::uint64_t seed)
{
    return "Select ShuffleKey(" + std::to_string(static_cast<std::int64_t>(seed)) +
           ", rowid, " LINDQUAY_ROW_LINE ") as k" LINDQUAY_RANGE "k";
}
#undef LINDQUAY_RANGE
#undef LINDQUAY_ROW_LINE

} // namespace lindquay::linedb
