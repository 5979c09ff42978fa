#include "linedb/LineRow.h"

namespace lindquay::linedb {

Row LineToRow(std::string_view line, const PrefixBytes& prefixBytes)
{
    Row row{};
    std::string_view rest = line;
    for (std::size_t k = 0; k < kChunkColumns; ++k) {
        // An empty line still stores '' in A0; after the line has ended the chunks stay NULL.
        if (k > 0 && rest.empty())
            return row;
        // A rest of at most 127 bytes has at most 127 characters in any encoding: no need to count.
        const std::size_t n = rest.size() <= kChunkChars ? rest.size() : prefixBytes(rest, kChunkChars);
        row[k] = rest.substr(0, n);
        rest.remove_prefix(n);
    }
    // All 21 chunks are filled. The line is a long one when something follows or the last chunk holds 127
    // characters; then Text holds the rest, '' for a line of exactly 2667 characters.
    const std::string_view last = *row[kChunkColumns - 1];
    if (!rest.empty() || (last.size() >= kChunkChars && prefixBytes(last, kChunkChars - 1) < last.size()))
        row[kTextColumn] = rest;
    return row;
}

void RowToLine(const Row& row, std::string& line)
{
    line.clear();
    const auto& text = row[kTextColumn];
    if (text && text->empty()) {
        for (std::size_t k = 0; k < kChunkColumns; ++k) {
            if (!row[k] || row[k]->empty())
                break;
            line += *row[k];
        }
        return;
    }
    for (const auto& value : row) {
        if (value)
            line += *value;
    }
}

std::string RowToLine(const Row& row)
{
    std::string line;
    RowToLine(row, line);
    return line;
}

std::string columnName(std::size_t index)
{
    if (index == kTextColumn)
        return "Text";
    std::string name = "A";
    name += std::to_string(index);
    return name;
}

} // namespace lindquay::linedb
