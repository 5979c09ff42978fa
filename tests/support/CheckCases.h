#pragma once

#include "commands/Entry.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lindquay::test {

// The entry's name in the Entry enum ("LinesPerPiece", ...).
const char* entryName(Entry entry);

// The panel (and its mode) that an entry of the check cases belongs to.
enum class CheckForm {
    Split, // first-line naming
    SplitSize,
    SplitParts,
    SplitKey,
    Merge,
    DeleteRange,
    DeleteKey,
    Find,
    FindContext, // the lines found with the lines around them
    HeadTail,    // custom head text
    Replace,
    SortField, // sorting by a field
    Shuffle,   // Sort lines' 随机打乱
    Distinct,  // Remove duplicates by a field
};

// One check of one entry, which the core, lindquay-cli and the window must all give alike: the entry is given
// text, the other entries of its panel hold the valid texts of baseTexts(), and the list holds one text file.
struct CheckCase
{
    const char* name;
    Entry entry;
    std::string text;
    std::string message;                   // the one message shown; "" when the job completes
    std::optional<Entry> focus;            // where the caret goes (the option named on the command line)
    std::optional<std::string> shownAfter; // the entry's text once the check has filled it in
};

const std::vector<CheckCase>& checkCases();

CheckForm formOf(Entry entry);

// The valid texts of the form's entries (the output folder and file aside, which each side makes in its own
// temporary folder).
std::vector<std::pair<Entry, std::string>> baseTexts(CheckForm form);

// The content of the listed file: it holds the keys of the cases, so the completed jobs find something (and
// Replace's key, so that its completed jobs change the file).
inline const std::string kCheckFile = "apple\n  pie\n";

} // namespace lindquay::test
