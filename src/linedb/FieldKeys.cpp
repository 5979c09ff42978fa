/*
 * Turns lines into byte strings to sort or group by, and rows into shuffle ranks. A KeyRule
 * travels as bytes, packed by encodeKeyRule and unpacked by decodeKeyRule. framedKey joins two
 * parts, the first escaped, and splitFramedKey finds the joint again; under a Group rule the first
 * part comes from groupKey.
 */
#include "linedb/FieldKeys.h"

namespace lindquay::linedb {

namespace {

constexpr std::size_t kRuleHead = 8;

// The bytes 61 00 62 become 61 00 FF 62 00 00. The closing 00 00 sorts below an escaped zero and
// below any other byte, so a part comes before its own extensions.
void appendEscaped(std::string& out, std::string_view part)
{
    for (const char c : part) {
        out += c;
        if (c == '\0')
            out += '\xFF';
    }
    out.append(2, '\0');
}

std::uint64_t mix(std::uint64_t x)
{
    // SplitMix64's finaliser: a bijection of the 64-bit numbers that spreads every input bit over the output.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

} // namespace

std::string encodeKeyRule(const KeyRule& rule)
{
    std::string bytes(kRuleHead, '\0');
    bytes[0] = static_cast<char>(rule.use);
    bytes[1] = static_cast<char>(rule.order);
    bytes[2] = static_cast<char>((rule.ignoreCase ? 1 : 0) | (rule.ignoreSpace ? 2 : 0));
    bytes[3] = static_cast<char>(rule.field.separator);
    const auto index = static_cast<std::uint32_t>(rule.field.index);
    // Written low byte first by shifting, whatever the machine's byte order: index 258 gives 02 01
    // 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(4 + i)] = static_cast<char>((index >> (8 * i)) & 0xFF);
    bytes += rule.field.text;
    return bytes;
}

bool decodeKeyRule(std::string_view bytes, KeyRule& rule)
{
    if (bytes.size() < kRuleHead)
        return false;
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Checked before the first assignment, so refused bytes leave rule as it was.
    if (byte(0) > static_cast<unsigned char>(KeyRule::Use::Group) ||
        byte(1) > static_cast<unsigned char>(SortOrder::Length) ||
        byte(3) > static_cast<unsigned char>(FieldChoice::Separator::Text))
        return false;
    rule.use = static_cast<KeyRule::Use>(byte(0));
    rule.order = static_cast<SortOrder>(byte(1));
    rule.ignoreCase = (byte(2) & 1) != 0;
    rule.ignoreSpace = (byte(2) & 2) != 0;
    rule.field.separator = static_cast<FieldChoice::Separator>(byte(3));
    std::uint32_t index = 0;
    for (int i = 0; i < 4; ++i)
        index |= std::uint32_t{byte(static_cast<std::size_t>(4 + i))} << (8 * i);
    rule.field.index = index;
    rule.field.text.assign(bytes.substr(kRuleHead));
    return true;
}

void groupKey(SortKeys& keys, const KeyRule& rule, std::string_view line, std::string& out,
              std::string& scratch)
{
    std::string_view part = cutField(line, rule.field, scratch);
    if (rule.ignoreSpace)
        part = keys.trimBlanks(part);
    if (rule.ignoreCase) {
        keys.key(SortOrder::NoCase, part, out);
        // Keeps the folded part alone, which must stand at the start of the key, so that lines
        // differing only in case compare equal.
        out.resize(SortKeys::foldedPart(out).size());
    } else {
        out.assign(part);
    }
}

void framedKey(SortKeys& keys, const KeyRule& rule, std::string_view line, std::string& out,
               std::string& scratch)
{
    out.clear();
    std::string part;
    if (rule.use == KeyRule::Use::Group) {
        groupKey(keys, rule, line, part, scratch);
        appendEscaped(out, part);
        out += line;
        return;
    }
    keys.key(rule.order, cutField(line, rule.field, scratch), part);
    appendEscaped(out, part);
    keys.key(rule.order, line, part);
    out += part;
}

std::pair<std::string_view, std::string_view> splitFramedKey(std::string_view key)
{
    std::size_t at = key.find('\0');
    // An escaped zero is stepped over with its FF: in 61 00 FF 62 00 00 54 the search passes 1,
    // resumes at 3 and stops at 4, so T starts at 6.
    while (at != std::string_view::npos && at + 1 < key.size() && key[at + 1] != '\0')
        at = key.find('\0', at + 2);
    // Without a terminator the whole key counts as F and T is empty.
    if (at == std::string_view::npos || at + 1 >= key.size())
        return {key, {}};
    return {key.substr(0, at), key.substr(at + 2)};
}

// The sum wraps modulo 2^64, which keeps distinct products distinct, and the same seed repeats the
// same order.
std::uint64_t shuffleRank(std::uint64_t seed, std::int64_t rowid)
{
    // The rowids are distinct, and so are the inputs (an odd multiplier is a bijection), and so the ranks.
    return mix(mix(seed) + static_cast<std::uint64_t>(rowid) * 0x9E3779B97F4A7C15ULL);
}

} // namespace lindquay::linedb
