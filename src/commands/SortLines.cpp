#include "commands/SortLines.h"

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "commands/LineTableJob.h"
#include "linedb/TableRead.h"

namespace lindquay {

BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui)
{
    runThroughLineTable(context, ui, linedb::TableRead::sorted(panel.order, panel.descending), "");
    return BranchEnd::Completed;
}

} // namespace lindquay
