// Maps arbitrary bytes onto a row of the line table and back, in memory, in the encodings a file may have.
// The first byte picks the encoding; the rest is the line.
#include "linedb/LineRow.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace lindquay;
using namespace lindquay::linedb;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const TextCodec& codecFor(std::uint8_t selector)
{
    static const TextCodec utf8("utf-8");
    static const TextCodec gb18030("gb18030");
    static const TextCodec eucKr("euc-kr");
    switch (selector % 3) {
    case 0:
        return utf8;
    case 1:
        return gb18030;
    default:
        return eucKr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TextCodec& codec = codecFor(data[0]);
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    const Row row =
        LineToRow(line, [&codec](std::string_view s, std::size_t n) { return codec.prefixBytes(s, n); });

    check(RowToLine(row) == line);

    const std::size_t chars = codec.countChars(line);
    check(row[0].has_value());
    std::size_t covered = 0;
    bool ended = false;
    for (std::size_t k = 0; k < kChunkColumns; ++k) {
        if (!row[k]) {
            ended = true;
            continue;
        }
        check(!ended); // no chunk after a NULL one
        check(row[k]->data() == line.data() + covered || row[k]->empty());
        const std::size_t n = codec.countChars(*row[k]);
        check(n <= kChunkChars);
        check(k == 0 || n > 0);
        // Every chunk but the line's last holds 127 characters.
        const bool last = k + 1 == kChunkColumns || !row[k + 1];
        check(last || n == kChunkChars);
        covered += row[k]->size();
    }
    check(row[kTextColumn].has_value() == (chars > kLongLineChars));
    if (row[kTextColumn])
        check(covered + row[kTextColumn]->size() == line.size());
    else
        check(covered == line.size());
    return 0;
}
