#pragma once

#include "linedb/SortKeys.h"
#include "textio/LineField.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace lindquay::linedb {

// The read statements as the table is meant to be read.
inline constexpr const char* kDistinctRead = "Select distinct * from lines ";
inline constexpr const char* kAscendingRead =
    "Select * from lines Order by "
    "A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text ASC";
inline constexpr const char* kDescendingRead =
    "Select * from lines Order by A0 DESC,A1 DESC,A2 DESC,A3 DESC,A4 DESC,A5 DESC,A6 DESC,A7 DESC,A8 DESC,"
    "A9 DESC,A10 DESC,A11 DESC,A12 DESC,A13 DESC,A14 DESC,A15 DESC,A16 DESC,A17 DESC,A18 DESC,A19 DESC,"
    "A20 DESC,Text DESC";

// In byte order a line longer than kSortKeyBytes is sorted by its first kSortKeyBytes bytes (every such key
// has that length, so the order of keys is the order of the lines wherever they differ); the few lines that
// share a whole key are put in order by reading them back piece by piece. So neither the sorter nor the job
// holds a long line whole. Longer than any line without Text (2666 characters of at most 4 bytes), so only
// lines with Text are cut.
inline constexpr std::size_t kSortKeyBytes = 16 * 1024;

// What a job reads back. The job does not run the statements above as they stand but ones that give the same
// lines faster: each row's line is rebuilt once inside the engine (by RowToLine) and the engine sorts the
// whole lines on its threaded sorter, as text under the BINARY collation (which compares bytes; its sorter
// compares single text keys without decoding records, unlike BLOBs). That is exactly byte order, which the
// column-wise order is not when a full chunk ends in a byte that is not a whole character and another line's
// chunk continues it. Distinct reads the ascending order and drops every line equal to the one before it: the
// same lines as the distinct read, without the engine storing each line twice for its grouping.
//
// The other orders sort the line's key (SortKeys) in the same way: a deterministic SQL function turns each
// line into its key inside the engine, and the line is taken back out of the sorted key.
struct TableRead
{
    // Reversed: the file's own order backwards. Shuffled: an order that seed decides, every one as likely.
    enum class Kind { Sorted, Distinct, Reversed, Shuffled };
    Kind kind = Kind::Sorted;
    SortOrder order = SortOrder::Bytes; // Sorted
    bool descending = false;            // Sorted
    bool keepOrder = false; // Distinct: the first copy of each line stays where it was, in file order
    bool ignoreCase =
        false; // Distinct: lines that differ only in letter case are one; the first copy is kept
    std::string encoding = "utf-8"; // the TextCodec name of the lines' encoding, for the keys
    // Sorted, Distinct: only this field of each line is compared (its separator text in the lines'
    // encoding); Sorted puts lines with equal fields in the order of the whole lines.
    FieldChoice field;
    bool ignoreSpace = false; // Distinct: blanks at either end do not count; the first copy is kept as it is
    bool uniqueOnly = false;  // Distinct: only the lines that have no copy, none of the others
    bool count = false;       // Distinct: each line kept comes after its number of copies and a TAB
    std::uint64_t seed = 0;   // Shuffled

    // Whether Distinct asks for more than one copy of each line, as it stands or without case.
    bool groupsBeyondCase() const { return ignoreSpace || uniqueOnly || count || !field.wholeLine(); }

    // Whether the lines come in byte order (or Distinct in it), which a table in sorted runs serves.
    bool inByteOrder() const
    {
        switch (kind) {
        case Kind::Sorted:
            return order == SortOrder::Bytes && field.wholeLine();
        case Kind::Distinct:
            // Copies counted, or lines without a copy, are groups of equal lines in that order too.
            return !keepOrder && !ignoreCase && !ignoreSpace && field.wholeLine();
        case Kind::Reversed:
        case Kind::Shuffled:
            break;
        }
        return false;
    }

    static TableRead sorted(SortOrder order, bool descending, std::string encoding = "utf-8")
    {
        TableRead r;
        r.order = order;
        r.descending = descending;
        r.encoding = std::move(encoding);
        return r;
    }
    static TableRead distinct(bool keepOrder, bool ignoreCase, std::string encoding = "utf-8")
    {
        TableRead r;
        r.kind = Kind::Distinct;
        r.keepOrder = keepOrder;
        r.ignoreCase = ignoreCase;
        r.encoding = std::move(encoding);
        return r;
    }
    static TableRead reversed()
    {
        TableRead r;
        r.kind = Kind::Reversed;
        return r;
    }
    static TableRead shuffled(std::uint64_t seed)
    {
        TableRead r;
        r.kind = Kind::Shuffled;
        r.seed = seed;
        return r;
    }
    static const TableRead Ascending;
    static const TableRead Descending;
    static const TableRead Distinct;
};
inline const TableRead TableRead::Ascending = TableRead::sorted(SortOrder::Bytes, false);
inline const TableRead TableRead::Descending = TableRead::sorted(SortOrder::Bytes, true);
inline const TableRead TableRead::Distinct = TableRead::distinct(false, false);

} // namespace lindquay::linedb
