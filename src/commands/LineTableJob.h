#pragma once

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "linedb/LineDatabase.h"
#include "linedb/TableRead.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace lindquay {

// The walk that Remove duplicates and Sort lines share: every listed file goes into the line table and is
// written back in the order (or without the repeats) that read asks for. finalStatus is the status line once
// the walk is done.
//
// elsewhere, when given, is offered each file the job is to change, its reader opened and not yet read: it
// returns true when it has done the file itself (written and reported it), false to leave it to the table.
using FileElsewhere = std::function<bool(std::size_t index, LineReader& reader)>;
void runThroughLineTable(JobContext& context, BranchUi& ui, const linedb::TableRead& read,
                         const std::string& finalStatus, const FileElsewhere& elsewhere = {});

// Makes every later line-table job lay its table out so (nullopt: as the file's size and the data folder's
// room decide), so that tests reach both layouts with small files.
void setTableLayoutForTests(std::optional<linedb::RowLayout> layout);

} // namespace lindquay
