#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// How the result entries are written. The window's result box takes the default; a command line ends them
// with LF, may follow the file name with NUL rather than a space, and may mark every match.
struct FindEntryForm
{
    std::string lineEnd = "\r\n";
    char afterName = ' ';
    std::string markStart; // before each match, when not empty
    std::string markEnd;   // after it
};

// The Find lines panel's entries. Besides every line found, the result may be the files that hold one
// (只列出文件名) or each file's count of the lines found (只统计行数); the lines found may come with the
// lines around them (显示上下文 N 行).
struct FindPanel
{
    std::string key;
    std::string minCount = "1";
    bool ignoreCase = false;
    bool regex = false; // key is a regular expression
    FindEntryForm entryForm;
    bool filesWithMatches = false; // each file with a line found, once: its name alone
    bool countLines = false;       // each file with the number of lines found in it
    bool showContext = false;      // the lines found with contextLines lines before and after each
    std::string contextLines = "2";
};

// The entries of the other results: "文件：PATH 找到N行" (afterName in place of the space) for a count, and
// "文件：PATH 第N行：LINE" for a line shown around one found ("第N行找到：" names a line found). A group of
// lines shown together is set off from the next by a line "--", as grep does.
inline constexpr const char* kFoundCountWord = "找到";
inline constexpr const char* kContextWord = "行：";
inline constexpr const char* kGroupSeparator = "--";

// The places where the key (or the pattern, with regex) matches in a line of UTF-8 text, left to right and
// not overlapping, as byte offset and length; empty matches are left out. For marking matches in entries.
class MatchSpans
{
public:
    MatchSpans(const std::string& key, bool ignoreCase, bool regex);
    ~MatchSpans();
    MatchSpans(const MatchSpans&) = delete;
    MatchSpans& operator=(const MatchSpans&) = delete;
    std::vector<std::pair<std::size_t, std::size_t>> find(std::string_view line) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// Checks the panel, then lists every line of the listed files that holds the key often enough.
BranchEnd runFind(FindPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
