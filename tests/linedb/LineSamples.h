#pragma once

#include "linedb/LineRow.h"
#include "textio/TextCodec.h"

#include <string>
#include <vector>

namespace lindquay::test {

// The character boundaries of codec, as the line table takes them.
linedb::PrefixBytes prefixOf(const TextCodec& codec);

// A line of exactly n characters, each taking width bytes in UTF-8 (1: ASCII, 2: "é", 3: "中", 4: "😀").
std::string utf8Line(std::size_t n, int width);

// Many lines that tell byte order from the order of chunks: empty and short lines, long lines sharing their
// first 127 or 2667 characters, multibyte lines whose chunks differ in byte length, NUL and stray high bytes.
// All valid UTF-8 when validUtf8, else with undecodable bytes placed at chunk ends too.
std::vector<std::string> mixedLines(unsigned seed, std::size_t count, bool validUtf8);

std::vector<std::string> byteSorted(std::vector<std::string> lines);

} // namespace lindquay::test
