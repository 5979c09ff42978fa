#include "linedb/LineDatabase.h"

#include "linedb/FieldKeys.h"
#include "linedb/ReadStatements.h"
#include "linedb/Statement.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace lindquay::linedb {

namespace {

std::string hexOf(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

KeyRule groupRule(const TableRead& read)
{
    KeyRule rule;
    rule.use = KeyRule::Use::Group;
    rule.ignoreCase = read.ignoreCase;
    rule.ignoreSpace = read.ignoreSpace;
    rule.field = read.field;
    return rule;
}

// Whether the line itself is what tells lines apart (no field, blanks or case to look past).
bool wholeLines(const TableRead& read)
{
    return read.field.wholeLine() && !read.ignoreSpace && !read.ignoreCase;
}

// The line as Remove duplicates writes it: after its number of copies and a TAB when it counts them.
class GroupOut
{
public:
    GroupOut(const TableRead& read, const LineSink& sink) : read_(read), sink_(sink) {}

    // Whether a group of that many copies keeps a line.
    bool keeps(std::uint64_t copies) const { return !read_.uniqueOnly || copies == 1; }
    void write(std::string_view line, std::uint64_t copies)
    {
        if (!read_.count) {
            sink_(line);
            return;
        }
        counted_ = std::to_string(copies);
        counted_ += '\t';
        counted_ += line;
        sink_(counted_);
    }

private:
    const TableRead& read_;
    const LineSink& sink_;
    std::string counted_;
};

} // namespace

void LineDatabase::writeByField(const TableRead& read, const LineSink& sink, const LineNumberSink& rows)
{
    KeyRule rule;
    rule.order = read.order;
    rule.field = read.field;
    const std::string sql = framedKeyRead(hexOf(encodeKeyRule(rule)), read.descending, bool(rows));
    std::string scratch;
    readSorted(sql.c_str(), static_cast<int>(read.order), read.descending, read.encoding,
               [&](std::string_view key, std::int64_t row, std::string_view) {
                   if (rows)
                       rows(row);
                   sink(SortKeys::lineOfKey(read.order, splitFramedKey(key).second, scratch));
               });
}

void LineDatabase::writeShuffled(const TableRead& read, const LineSink& sink)
{
    const std::string sql = shuffleRead(read.seed);
    readSorted(sql.c_str(), static_cast<int>(SortOrder::Bytes), false, read.encoding,
               [&](std::string_view key, std::int64_t, std::string_view) { sink(key.substr(8)); });
}

// Groups in the order of what tells them apart; each group's first copy (the smallest rowid: the rows went in
// in file order) stands for it.
void LineDatabase::writeGroupsSorted(const TableRead& read, const LineSink& sink, const LineNumberSink& rows)
{
    GroupOut out(read, sink);
    std::string group;
    std::string line;
    std::int64_t best = 0;
    std::uint64_t copies = 0;
    const auto give = [&] {
        if (!out.keeps(copies))
            return;
        if (rows)
            rows(best);
        out.write(line, copies);
    };
    if (wholeLines(read)) {
        // Copies of whole lines are alike and come one after another in byte order, which a table loaded in
        // sorted runs gives as well; told the rows, the read gives equal lines in file order, so the first of
        // a group is its first copy.
        std::int64_t nextRow = 0;
        const LineNumberSink rowOfNext =
            rows ? LineNumberSink([&nextRow](std::int64_t rowid) { nextRow = rowid; }) : LineNumberSink();
        writeInByteOrder(
            TableRead::sorted(SortOrder::Bytes, false, read.encoding),
            [&](std::string_view next) {
                if (copies > 0 && next == line) {
                    ++copies;
                    return;
                }
                if (copies > 0)
                    give();
                line.assign(next);
                best = nextRow;
                copies = 1;
            },
            {}, rowOfNext);
        if (copies > 0)
            give();
        return;
    }
    const std::string sql = framedKeyRead(hexOf(encodeKeyRule(groupRule(read))), false);
    readSorted(sql.c_str(), static_cast<int>(SortOrder::Bytes), false, read.encoding,
               [&](std::string_view key, std::int64_t row, std::string_view) {
                   const auto [part, rowLine] = splitFramedKey(key);
                   if (copies == 0 || part != group) {
                       if (copies > 0)
                           give();
                       group.assign(part);
                       line.assign(rowLine);
                       best = row;
                       copies = 1;
                       return;
                   }
                   ++copies;
                   if (row < best) {
                       line.assign(rowLine);
                       best = row;
                   }
               });
    if (copies > 0)
        give();
}

// The first pass marks the first copy of each group kept (with its number of copies when they are counted),
// the second writes the marked rows in file order.
void LineDatabase::writeGroupsInFileOrder(const TableRead& read, const LineSink& sink,
                                          const LineNumberSink& rowsOut)
{
    std::int64_t lastRow = 0;
    readRows("Select max(rowid) from lines", 0,
             [&](sqlite3_stmt* stmt) { lastRow = sqlite3_column_int64(stmt, 0); });
    if (lastRow <= 0)
        return;
    const auto rows = static_cast<std::size_t>(lastRow) + 1;
    std::vector<std::uint64_t> kept(rows / 64 + 1);
    // Counts by row, 4 bytes a line; a count too large for them is kept aside.
    constexpr std::uint32_t kLarge = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> counts(read.count ? rows : 0);
    std::unordered_map<std::int64_t, std::uint64_t> largeCounts;
    GroupOut out(read, sink);
    const auto mark = [&](std::int64_t row, std::uint64_t copies) {
        if (!out.keeps(copies))
            return;
        const auto r = static_cast<std::size_t>(row);
        kept[r / 64] |= std::uint64_t{1} << (r % 64);
        if (!read.count)
            return;
        counts[r] = copies < kLarge ? static_cast<std::uint32_t>(copies) : kLarge;
        if (copies >= kLarge)
            largeCounts[row] = copies;
    };
    const std::string sql = wholeLines(read) ? std::string(kLineRowRead)
                            : read.field.wholeLine() && !read.ignoreSpace
                                ? std::string(kFoldedRowRead)
                                : groupKeyRead(hexOf(encodeKeyRule(groupRule(read))));
    std::string group;
    std::int64_t best = 0;
    std::uint64_t copies = 0;
    readSorted(sql.c_str(), 0, false, read.encoding,
               [&](std::string_view key, std::int64_t row, std::string_view) {
                   if (copies == 0 || key != group) {
                       if (copies > 0)
                           mark(best, copies);
                       group.assign(key);
                       best = row;
                       copies = 1;
                       return;
                   }
                   ++copies;
                   if (row < best)
                       best = row;
               });
    if (copies > 0)
        mark(best, copies);
    readRows(kRowsInFileOrderRead, 0, [&](sqlite3_stmt* stmt) {
        const std::int64_t row = sqlite3_column_int64(stmt, 0);
        if (row <= 0 || row > lastRow)
            return;
        const auto r = static_cast<std::size_t>(row);
        if ((kept[r / 64] >> (r % 64) & 1) == 0)
            return;
        const std::uint64_t n = !read.count ? 1 : counts[r] < kLarge ? counts[r] : largeCounts[row];
        if (rowsOut)
            rowsOut(row);
        out.write(columnBytes(stmt, 1), n);
    });
}

} // namespace lindquay::linedb
