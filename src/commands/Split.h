#pragma once

#include "textio/TextCodec.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lindquay {

class BranchUi;
class NewFileBatch;
struct JobContext;
enum class BranchEnd;

// How a file is cut: every N lines, into pieces of at most a size, into N pieces of equal line counts, or
// before each line that holds a key.
enum class SplitBy { Lines, Size, Parts, Key };

// The unit of a piece's size: K is 1024 bytes, M 1024 K, as split(1) takes them.
enum class SizeUnit { KiB, MiB, Bytes };

// The Split panel's entries.
struct SplitPanel
{
    std::string linesPerPiece;
    std::string titleLines = "0";
    std::filesystem::path outputDir; // in the file system's encoding
    bool firstLineNaming = true;     // false: pieces are numbered after their source
    std::string nameLength;          // characters of the first line that name a piece
    SplitBy by = SplitBy::Lines;
    std::string pieceSize; // SplitBy::Size, in sizeUnit
    SizeUnit sizeUnit = SizeUnit::KiB;
    std::string pieceCount; // SplitBy::Parts
    std::string key;        // SplitBy::Key: a line holding it starts a piece
    bool regex = false;     // key is a regular expression
};

// Where the pieces of a file begin, besides at its first content line.
struct PieceRule
{
    SplitBy by = SplitBy::Lines;
    std::int64_t lines = 0;  // Lines: content lines per piece
    std::uint64_t bytes = 0; // Size: the most bytes of content lines in a piece, line ends included, as the
                             // piece holds them; a longer line makes a piece of its own
    std::int32_t parts = 0;  // Parts: pieces of equal line counts, the remainder one more line each in the
                             // first pieces; a file of fewer content lines gets a piece per line
    std::string key;         // Key: a line holding it (once is enough) starts a piece; in UTF-8
    bool regex = false;

    static PieceRule everyLines(std::int64_t n)
    {
        PieceRule rule;
        rule.lines = n;
        return rule;
    }
};

// Checks the panel, then splits every listed file.
BranchEnd runSplit(SplitPanel panel, JobContext& context, BranchUi& ui);

// The characters of a path's file name before its last "."; the whole file name when it has no ".".
std::string fileTitle(std::string_view path);

// The file name (without ".txt") that first-line naming makes from a piece's first line, in the file system's
// encoding (fsCodec) and short enough for it; empty when nothing usable is left. nameLimit is the longest
// file name the output folder takes, in bytes.
std::string firstLineName(std::string_view line, std::int32_t maxChars, const TextCodec& fileCodec,
                          const TextCodec& fsCodec, std::size_t nameLimit);

// The names one job gives its pieces. A piece never replaces a listed file, nor a piece the same job wrote
// before: such a name gets "-2", "-3", ... before ".txt", the first that is free. A file that was in the
// output folder before the job is replaced. Files are told apart by inode as well as by path, so a hard link,
// a symlink or another spelling of a name is the same file.
class PieceNames
{
public:
    explicit PieceNames(const std::vector<std::string>& listed);

    // Whether path is one of the listed files.
    bool isListed(const std::string& path) const;
    // Whether a piece may not be written to path.
    bool isTaken(const std::string& path) const;
    // outDir + name + ".txt" when that is free, else the first free one with a number appended. mayCut lets
    // name be shortened so that the number still fits in nameLimit bytes.
    std::string claim(const std::string& outDir, const std::string& name, bool mayCut, std::size_t nameLimit,
                      const TextCodec& fsCodec) const;
    // A piece was written to path.
    void written(const std::string& path);

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> listed_, written_; // device and inode
    std::unordered_set<std::string> listedPaths_, writtenPaths_;
};

// Splits one file into pieces of linesPerPiece content lines, each headed by the file's first titleLines
// lines, written into outDir (which ends in "/"). nameChars = 0 names pieces after the source with a number;
// nameChars > 0 after the first nameChars characters of their first line (the numbered name when that is
// empty or a listed file). Each piece appears under its name only when it is whole; a piece cut short by a
// failure or a cancel is removed. The pieces take the source's form (byte order mark, encoding, line end).
// Each piece is durable before it is named: with batch, its pieces are named through it (the caller syncs
// the folders at the end); without, through one of its own, and the folder is synced before it returns.
void SplitFile(const std::string& source, const std::string& outDir, std::int32_t linesPerPiece,
               std::int32_t nameChars, std::int32_t titleLines, const JobContext& context, std::size_t index,
               PieceNames& names, NewFileBatch* batch = nullptr);
// The same, cut where rule says.
void SplitFile(const std::string& source, const std::string& outDir, const PieceRule& rule,
               std::int32_t nameChars, std::int32_t titleLines, const JobContext& context, std::size_t index,
               PieceNames& names, NewFileBatch* batch = nullptr);

} // namespace lindquay
