#pragma once

#include "textio/TextCodec.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Split panel's entries.
struct SplitPanel
{
    std::string linesPerPiece;
    std::string titleLines = "0";
    std::filesystem::path outputDir; // in the file system's encoding
    bool firstLineNaming = true;     // false: pieces are numbered after their source
    std::string nameLength;          // characters of the first line that name a piece
};

// Checks the panel, then splits every listed file.
BranchEnd runSplit(SplitPanel panel, JobContext& context, BranchUi& ui);

// The characters of a path's file name before its last "."; the whole file name when it has no ".".
std::string GetFileTitle(std::string_view path);

// The file name (without ".txt") that first-line naming makes from a piece's first line, in the file system's
// encoding (fsCodec) and short enough for it; empty when nothing usable is left. nameLimit is the longest
// file name the output folder takes, in bytes.
std::string firstLineName(std::string_view line, std::int32_t maxChars, const TextCodec& fileCodec,
                          const TextCodec& fsCodec, std::size_t nameLimit);

// Splits one file into pieces of n content lines, each headed by the first h lines (the title lines), written
// into outDir (which ends in "/"). k = 0 names pieces after the source with a number; k > 0 after the first k
// characters of their first line. The pieces take the source's form (byte order mark, encoding, line end).
void SplitFile(const std::string& source, const std::string& outDir, std::int32_t n, std::int32_t k,
               std::int32_t h, const JobContext& context, std::size_t index);

} // namespace lindquay
