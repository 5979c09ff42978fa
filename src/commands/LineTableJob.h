#pragma once

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "linedb/LineDatabase.h"
#include "linedb/TableRead.h"

#include <optional>
#include <string>

namespace lindquay {

// The walk that Remove duplicates and Sort lines share: every listed file goes into the line table and is
// written back in the order (or without the repeats) that read asks for. finalStatus is the status line once
// the walk is done.
void runThroughLineTable(JobContext& context, BranchUi& ui, const linedb::TableRead& read,
                         const std::string& finalStatus);

// Makes every later line-table job lay its table out so (nullopt: as the file's size and the data folder's
// room decide), so that tests reach both layouts with small files.
void setTableLayoutForTests(std::optional<linedb::RowLayout> layout);

} // namespace lindquay
