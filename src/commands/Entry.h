#pragma once

namespace lindquay {

// The panel entries that a check moves the focus to or writes a text into. The window maps each one to its
// control, the command line to its option.
enum class Entry {
    LinesPerPiece,     // Split
    TitleLines,        // Split
    OutputDir,         // Split
    NameLength,        // Split
    BlankLines,        // Merge
    FirstLine,         // Delete lines
    LastLine,          // Delete lines
    DeleteKey,         // Delete lines
    DeleteKeyCount,    // Delete lines
    SearchKey,         // Find lines
    SearchCount,       // Find lines
    SearchResult,      // Find lines: the result box
    HeadText,          // Line head and tail
    TitleRow,          // Line head and tail
    TailText,          // Line head and tail
    CharSetTab,        // Delete lines: the first box of the characters a deleted line may hold
    ReplaceKey,        // Replace text
    ReplaceWith,       // Replace text
    ReplaceMaxPerLine, // Replace text
    ConvertResult,     // Convert: the box that lists the files' forms
    ContextLines,      // Find lines: the lines shown around each line found
    PieceSize,         // Split: the size of a piece
    PieceCount,        // Split: the number of pieces a file is cut into
    SplitKey,          // Split: the key or pattern whose lines start a piece
    SortField,         // Sort lines: 按第…列
    SortSeparator,     // Sort lines: the typed separator
    SortSeed,          // Sort lines: the shuffle's seed
    DistinctField,     // Remove duplicates: 按第…列
    DistinctSeparator, // Remove duplicates: the typed separator
};

} // namespace lindquay
