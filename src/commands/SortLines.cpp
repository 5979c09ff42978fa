#include "commands/SortLines.h"

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "commands/LineShuffle.h"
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
    // Neither the file's own order backwards nor a shuffle needs the table: the one reads each file from its
    // end (but UTF-16 ones), the other shuffles its lines in parts (but those of files too large for them).
    FileElsewhere elsewhere;
    if (panel.reverseFile) {
        elsewhere = [&context](std::size_t index, LineReader& reader) {
            return reverseFileStreamed(context, index, reader);
        };
    } else if (panel.shuffle) {
        elsewhere = [&context, seed = read.seed, files = std::uint64_t{0}](std::size_t index,
                                                                           LineReader& reader) mutable {
            // Each file draws from a generator of its own, so that its order does not hang on the files
            // before.
            return shuffleFileStreamed(context, index, reader, seed + 0x9E3779B97F4A7C15ULL * files++,
                                       testhooks::shuffleParts);
        };
    }
    runThroughLineTable(context, ui, read, "", elsewhere);
    return BranchEnd::Completed;
}

} // namespace lindquay
