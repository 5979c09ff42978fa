#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lindquay::linedb {

// The orders in which Sort lines can put a file's lines.
enum class SortOrder {
    Bytes,   // 按字节: the bytes as they stand
    NoCase,  // 忽略大小写: case-folded characters, ties by bytes
    Natural, // 自然顺序: runs of digits by their value, the rest as NoCase
    Pinyin,  // 汉语拼音: ICU's Chinese pinyin collation
    Stroke,  // 笔画: ICU's Chinese stroke collation
    Length,  // 按长度: the number of characters, ties by bytes
};

// Turns lines into sort keys: byte strings whose memcmp order is the order asked for, so that the engine's
// sorter compares them without calling back. Lines that the order counts as equal sort by their bytes (the
// same result on every run), and the line comes back out of its key with lineOfKey: every key holds the line
// or what rebuilds it. A byte that is not a character in the encoding sorts after all text.
//
// Key layouts (P, Z never hold a zero byte):
//   NoCase   P 00 01 T    in UTF-8: P each character's simple case folding, as an order-preserving code;
//                         T for each character whose folding it shares with others, which of them it is
//                         (a few bits), so the line is rebuilt from P and T and the key is barely longer
//            P 00 02 line in other encodings
//   Natural  P 00 01 B    in UTF-8: P as NoCase, each run of digits as its value (its length, then two digits
//                         to a byte); B bits: each run's leading zeros, then T with a bit per digit for its
//                         form (ASCII or full-width)
//            P 00 02 Z 00 line   in other encodings; Z each run's leading zeros
//   Pinyin, Stroke   ICU sort key (ending in its 00) line
//   Length   N line       N the number of characters, 8 bytes big-endian
// Not thread-safe: one per job.
class SortKeys
{
public:
    // encoding: a TextCodec name. Throws std::invalid_argument for an unusable name, std::runtime_error
    // when ICU has no collator for an order when it is first used.
    explicit SortKeys(std::string_view encoding);
    ~SortKeys();
    SortKeys(const SortKeys&) = delete;
    SortKeys& operator=(const SortKeys&) = delete;

    // The key of line under order, into out (replacing its content).
    void key(SortOrder order, std::string_view line, std::string& out);
    std::string key(SortOrder order, std::string_view line);

    // The line a key was made from: a view into key, or into scratch where the line is rebuilt.
    static std::string_view lineOfKey(SortOrder order, std::string_view key, std::string& scratch);
    // The part of a NoCase key that lines differing only in letter case share.
    static std::string_view foldedPart(std::string_view noCaseKey);

    // The line without the spaces, TABs and full-width spaces at its start and end.
    std::string_view trimBlanks(std::string_view line);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lindquay::linedb
