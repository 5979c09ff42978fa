#pragma once

#include "commands/ConvertForm.h"
#include "commands/DeleteLines.h"
#include "commands/Distinct.h"
#include "commands/FindLines.h"
#include "commands/HeadTail.h"
#include "commands/Merge.h"
#include "commands/ReplaceText.h"
#include "commands/SortLines.h"
#include "commands/Split.h"

#include <variant>

namespace lindquay {

// One alternative per command, in the order of the window's command column and of the CLI's command table.
using Panel = std::variant<SplitPanel, MergePanel, DeletePanel, FindPanel, DistinctPanel, SortPanel,
                           HeadTailPanel, ReplacePanel, ConvertPanel>;

// The command's short name in reports and the record ("split", "merge", "delete", "find", "dedup", "sort",
// "headtail", "replace", "convert").
const char* commandName(const Panel& panel);

} // namespace lindquay
