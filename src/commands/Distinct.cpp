/*
 * Turns the Remove duplicates entries into a linedb::TableRead and passes it to
 * runThroughLineTable for the listed files, after refusing a field entry that fails its check.
 */
#include "commands/Distinct.h"

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "commands/LineTableJob.h"
#include "linedb/TableRead.h"

namespace lindquay {

BranchEnd runDistinct(DistinctPanel panel, JobContext& context, BranchUi& ui)
{
    const auto field = checkField(panel.field, Entry::DistinctField, Entry::DistinctSeparator);
    if (!field)
        return refuse(ui, field.refusal());
    linedb::TableRead read = linedb::TableRead::distinct(panel.keepOrder, panel.ignoreCase);
    read.uniqueOnly = panel.uniqueOnly;
    read.count = panel.count;
    read.ignoreSpace = panel.ignoreSpace;
    // Holds a value here, since a failed check has already returned.
    read.field = *field;
    runThroughLineTable(context, ui, read, "滤除同一文件中的重复行...");
    return BranchEnd::Completed;
}

} // namespace lindquay
