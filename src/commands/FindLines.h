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

// The Find lines panel's entries.
struct FindPanel
{
    std::string key;
    std::string minCount = "1";
    bool ignoreCase = false;
    bool regex = false; // key is a regular expression
    FindEntryForm entryForm;
};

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
