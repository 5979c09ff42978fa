#pragma once

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Sort lines panel's entries.
struct SortPanel
{
    bool descending = false;
};

// Orders the lines of every listed file.
BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
