#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lindquay::linedb {

// A line is cut into chunks of 127 characters in the columns A0 to A20; the rest of a line of more than
// 2666 characters goes into Text.
inline constexpr std::size_t kChunkChars = 127;
inline constexpr std::size_t kChunkColumns = 21;
inline constexpr std::size_t kColumns = kChunkColumns + 1;
inline constexpr std::size_t kTextColumn = kChunkColumns;
inline constexpr std::size_t kLongLineChars = kChunkColumns * kChunkChars - 1;

// Bytes taken by the first n characters of s in the file's encoding (all of s when it has fewer).
using PrefixBytes = std::function<std::size_t(std::string_view s, std::size_t n)>;

// The values of one row, A0 .. A20 and Text; nullopt is NULL.
using Row = std::array<std::optional<std::string_view>, kColumns>;

// The row of a line; the values are views into line.
Row LineToRow(std::string_view line, const PrefixBytes& prefixBytes);
// The line of a row, into line (replacing its content).
void RowToLine(const Row& row, std::string& line);
std::string RowToLine(const Row& row);

// The name of the column at index of a row: A0 .. A20, Text.
std::string columnName(std::size_t index);

} // namespace lindquay::linedb
