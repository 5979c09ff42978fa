// Makes sort keys of arbitrary lines and checks that every key gives its line back and that two lines share
// a key only when they are the same line (the orders break every tie by bytes). The first byte picks the
// order and the encoding; the rest is two lines, cut at the first line feed.
#include "linedb/SortKeys.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace lindquay::linedb;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

constexpr std::array kOrders = {SortOrder::NoCase, SortOrder::Natural, SortOrder::Pinyin, SortOrder::Stroke,
                                SortOrder::Length};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static SortKeys utf8("utf-8");
    static SortKeys gb18030("gb18030");
    const SortOrder order = kOrders[data[0] % kOrders.size()];
    SortKeys& keys = data[0] / kOrders.size() % 2 == 0 ? utf8 : gb18030;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = text.find('\n');
    const std::string_view a = text.substr(0, cut);
    const std::string_view b = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);

    const std::string keyA = keys.key(order, a);
    const std::string keyB = keys.key(order, b);
    std::string scratch;
    check(SortKeys::lineOfKey(order, keyA, scratch) == a);
    check(SortKeys::lineOfKey(order, keyB, scratch) == b);
    check((keyA == keyB) == (a == b));
    return 0;
}
