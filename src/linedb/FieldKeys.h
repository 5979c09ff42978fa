#pragma once

#include "linedb/SortKeys.h"
#include "textio/LineField.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace lindquay::linedb {

// What the engine's FramedKey and GroupKey functions make of each line, handed to them inside the statement
// (encodeKeyRule), so that the ranges' own connections make the same keys as the job's.
struct KeyRule
{
    enum class Use : unsigned char {
        Sort,  // sorting by a field: the field's key under order, then the whole line's
        Group, // telling lines apart: the part compared (a field, blanks trimmed, case folded), then the line
    };
    Use use = Use::Sort;
    SortOrder order = SortOrder::Bytes; // Sort
    bool ignoreCase = false;            // Group
    bool ignoreSpace = false;           // Group
    FieldChoice field;
};

std::string encodeKeyRule(const KeyRule& rule);
// false for bytes that encodeKeyRule did not make.
bool decodeKeyRule(std::string_view bytes, KeyRule& rule);

// Framed keys: F 00 00 T, with F the part compared first, each of its 00 bytes written 00 FF, so that memcmp
// orders the keys by F and then by T. Sort: F the field's key under rule.order, T the line's key under it.
// Group: F what groupKey gives, T the line.
void framedKey(SortKeys& keys, const KeyRule& rule, std::string_view line, std::string& out,
               std::string& scratch);
// The part of line that lines sharing it count as the same by (Group).
void groupKey(SortKeys& keys, const KeyRule& rule, std::string_view line, std::string& out,
              std::string& scratch);
// A framed key's F (still escaped: equal and ordered as F itself) and T.
std::pair<std::string_view, std::string_view> splitFramedKey(std::string_view key);

// The place of a row in a shuffle: for one seed a different number for every rowid, the numbers' order a
// permutation that the seed decides.
std::uint64_t shuffleRank(std::uint64_t seed, std::int64_t rowid);

} // namespace lindquay::linedb
