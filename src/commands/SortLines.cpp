#include "commands/SortLines.h"

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "commands/LineTableJob.h"
#include "commands/StreamReverse.h"
#include "linedb/TableRead.h"
#include "platform/System.h"

namespace lindquay {

BranchEnd runSort(SortPanel panel, JobContext& context, BranchUi& ui)
{
    if (panel.reverseFile && panel.shuffle)
        return refuse(ui, Refusal::inform("“倒序排列”和“随机打乱”只能选一个！"));
    if (panel.reverseFile || panel.shuffle) {
        const std::string what = panel.reverseFile ? "“倒序排列”" : "“随机打乱”";
        if (panel.descending || panel.order != SortOrder::Bytes || !panel.field.wholeLine())
            return refuse(ui, Refusal::inform(what + "不按内容排序，不能同时选择降序、排序依据或按列排序！"));
    }
    const bool seeded = !isMissing(panel.seed, TextUse::Trimmed);
    if (seeded && !panel.shuffle)
        return refuse(ui, Refusal::inform("随机种子只用于“随机打乱”！", Entry::SortSeed));
    const auto field = checkField(panel.field, Entry::SortField, Entry::SortSeparator);
    if (!field)
        return refuse(ui, field.refusal());

    linedb::TableRead read;
    if (panel.reverseFile) {
        read = linedb::TableRead::reversed();
    } else if (panel.shuffle) {
        std::uint64_t seed = 0;
        if (seeded) {
            const auto n = checkNumber(panel.seed, Entry::SortSeed);
            if (!n)
                return refuse(ui, n.refusal());
            seed = static_cast<std::uint64_t>(*n);
        } else {
            seed = platform::randomBits();
        }
        read = linedb::TableRead::shuffled(seed);
    } else {
        read = linedb::TableRead::sorted(panel.order, panel.descending);
        read.field = *field;
    }
    // The file's own order backwards needs no table: each file is read from its end (UTF-16 ones excepted).
    FileElsewhere elsewhere;
    if (panel.reverseFile)
        elsewhere = [&context](std::size_t index, LineReader& reader) {
            return reverseFileStreamed(context, index, reader);
        };
    runThroughLineTable(context, ui, read, "", elsewhere);
    return BranchEnd::Completed;
}

} // namespace lindquay
