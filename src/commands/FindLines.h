#pragma once

#include <string>

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Find lines panel's entries.
struct FindPanel
{
    std::string key;
    std::string minCount = "1";
    bool ignoreCase = false;
    bool regex = false; // key is a regular expression
};

// Checks the panel, then lists every line of the listed files that holds the key often enough.
BranchEnd runFind(FindPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
