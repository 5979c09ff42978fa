#pragma once

#include "commands/FieldEntries.h"
#include "linedb/SortKeys.h"

#include <string>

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
    FieldEntries field{};     // 按第 K 列: lines with equal fields in the order of the whole lines
    bool reverseFile = false; // 倒序排列: the file's own order backwards, nothing sorted
    bool shuffle = false;     // 随机打乱
    std::string seed;         // the shuffle's seed: the same one gives the same order; blank for a new one
};

// Orders the lines of every listed file.
BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
