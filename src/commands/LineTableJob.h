#pragma once

#include "Branch.h"

#include <string>

namespace lindquay {

// The walk that Remove duplicates and Sort lines share: every listed file goes into the line table and is
// written back with what readStatement returns. finalStatus is the status line once the walk is done.
void runThroughLineTable(JobContext& context, BranchUi& ui, const char* readStatement, const std::string& finalStatus);

} // namespace lindquay
