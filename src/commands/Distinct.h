#pragma once

#include "commands/FieldEntries.h"

namespace lindquay {

class BranchUi;
struct JobContext;
enum class BranchEnd;

// The Remove duplicates panel's entries.
struct DistinctPanel
{
    bool keepOrder = false;  // the first copy of each line stays where it was; else the lines come out sorted
    bool ignoreCase = false; // lines that differ only in letter case are one; the first copy is kept as it is
    bool uniqueOnly = false; // 只保留唯一行: only the lines that occur once; every copy of the others goes
    bool count = false;      // 统计出现次数: each line kept after its number of copies and a TAB
    bool ignoreSpace = false; // 忽略行首行尾空白: only for comparing; the first copy is kept as it is
    FieldEntries field{};     // 按第 K 列: lines with the same field are one
};

// Keeps one copy of each different line of every listed file.
BranchEnd runDistinct(DistinctPanel panel, JobContext& context, BranchUi& ui);

} // namespace lindquay
