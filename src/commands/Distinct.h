#pragma once

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// Remove duplicates has no entries.
struct DistinctPanel
{
};

// Keeps one copy of each different line of every listed file.
BranchEnd runDistinct(DistinctPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
