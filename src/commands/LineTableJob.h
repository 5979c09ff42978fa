#pragma once

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "linedb/TableRead.h"

#include <string>

namespace lindquay {

// The walk that Remove duplicates and Sort lines share: every listed file goes into the line table and is
// written back in the order (or without the repeats) that read asks for. finalStatus is the status line once
// the walk is done.
void runThroughLineTable(JobContext& context, BranchUi& ui, const linedb::TableRead& read,
                         const std::string& finalStatus);

} // namespace lindquay
