#include "commands/Distinct.h"

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "commands/LineTableJob.h"
#include "linedb/TableRead.h"

namespace lindquay {

BranchEnd runDistinct(DistinctPanel panel, JobContext& context, BranchUi& ui)
{
    runThroughLineTable(context, ui, linedb::TableRead::distinct(panel.keepOrder, panel.ignoreCase),
                        "滤除同一文件中的重复行...");
    return BranchEnd::Completed;
}

} // namespace lindquay
