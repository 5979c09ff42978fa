#pragma once

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Remove duplicates panel's entries.
struct DistinctPanel
{
    bool keepOrder = false;  // the first copy of each line stays where it was; else the lines come out sorted
    bool ignoreCase = false; // lines that differ only in letter case are one; the first copy is kept as it is
};

// Keeps one copy of each different line of every listed file.
BranchEnd runDistinct(DistinctPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
