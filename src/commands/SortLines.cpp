#include "Branch.h"

#include "LineTable.h"
#include "LineTableJob.h"

namespace lindquay {

BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui)
{
    runThroughLineTable(context, ui, panel.descending ? linedb::kFastDescendingRead : linedb::kFastAscendingRead,
                        "");
    return BranchEnd::Completed;
}

} // namespace lindquay
