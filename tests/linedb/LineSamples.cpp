/*
 * Supplies the line database tests with sample lines and with the callable that tells LineToRow
 * where characters end. utf8Line gives lines with an exact character count, and mixedLines uses
 * such lines as shared stems that it extends with random pieces. byteSorted sorts its own copy, so
 * the caller's list keeps its order.
 */
#include "LineSamples.h"

#include <algorithm>
#include <random>

namespace lindquay::test {

// The callable holds codec by reference, so codec must outlive it.
linedb::PrefixBytes prefixOf(const TextCodec& codec)
{
    return [&codec](std::string_view s, std::size_t n) { return codec.prefixBytes(s, n); };
}

// width picks the character as kChars[width - 1], so it must lie in 1 to 4. utf8Line(10, 3) is
// nine three-byte characters and a z, 28 bytes.
std::string utf8Line(std::size_t n, int width)
{
    static const char* const kChars[] = {"a", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"};
    std::string line;
    for (std::size_t i = 0; i < n; ++i)
        line += (i % 10 == 9) ? "z" : kChars[width - 1]; // some variety, still n characters
    return line;
}

// Returns more than count lines, as the repeats and two closing empty lines come on top. The same
// arguments give the same lines on every platform: the standard fixes the output of mt19937, and
// pick takes a plain remainder instead of a library distribution.
std::vector<std::string> mixedLines(unsigned seed, std::size_t count, bool validUtf8)
{
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::vector<std::string> pieces =
        validUtf8
            ? std::vector<std::string>{"a",
                                       "b",
                                       "z",
                                       " ",
                                       "\t",
                                       "\xe4\xb8\xad",
                                       "\xe6\x96\x87",
                                       "\xc3\xa9",
                                       "\xf0\x9f\x98\x80",
                                       std::string(1, '\0'),
                                       "A",
                                       "~"}
            : std::vector<std::string>{"a",    "z",        "\xe4\xb8\xad",       "\xff", "\xe4",    "\xb8",
                                       "\x80", "\xe4\xb8", std::string(1, '\0'), "\xc3", "\xfe\xfe"};
    // Shared beginnings make the later chunks and Text decide.
    std::vector<std::string> stems = {"",
                                      utf8Line(127, 1),
                                      utf8Line(127, 3),
                                      utf8Line(126, 1) + "\xe4\xb8\xad",
                                      utf8Line(2667, 1),
                                      utf8Line(2666, 3),
                                      utf8Line(254, 2)};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = stems[pick(stems.size())];
        // About one line in four gets up to 299 pieces, the rest at most 5, so many lines differ
        // just after their stem or not at all.
        const std::size_t tail = pick(4) == 0 ? pick(300) : pick(6);
        for (std::size_t k = 0; k < tail; ++k)
            line += pieces[pick(pieces.size())];
        lines.push_back(line);
        if (pick(4) == 0)
            lines.push_back(line); // repeats
    }
    lines.push_back("");
    lines.push_back("");
    return lines;
}

std::vector<std::string> byteSorted(std::vector<std::string> lines)
{
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like on unsigned values).
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace lindquay::test
