#pragma once

#include "linedb/SortKeys.h"

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

using linedb::SortOrder;

// The Sort lines panel's entries.
struct SortPanel
{
    bool descending = false;
    SortOrder order = SortOrder::Bytes;
};

// Orders the lines of every listed file.
BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
