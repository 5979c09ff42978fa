#include "commands/Branch.h"

#include "textio/FileError.h"

#include <stdexcept>

namespace lindquay {

void JobContext::throwIfCancelled() const
{
    if (cancelRequested())
        throw JobCancelled();
}

namespace {

JobOutcome outcomeOf(BranchEnd end)
{
    switch (end) {
    case BranchEnd::Completed:
        return JobOutcome::Completed;
    case BranchEnd::Refused:
        return JobOutcome::Refused;
    case BranchEnd::Silent:
        return JobOutcome::Silent;
    }
    return JobOutcome::Failed;
}

// Restores the normal pointer however the walk ends.
class BusyGuard
{
public:
    explicit BusyGuard(BranchUi& ui) : ui_(ui) {}
    ~BusyGuard() { ui_.setBusy(false); }

private:
    BranchUi& ui_;
};

} // namespace

JobResult runJob(const Panel& panel, JobContext& context, BranchUi& ui)
{
    if (context.files.empty()) {
        ui.showMessage(kEmptyListMessage, BranchUi::Icon::Information);
        return {JobOutcome::Refused, {}};
    }
    BusyGuard busy(ui);
    try {
        const BranchEnd end = std::visit(
            [&](const auto& p) -> BranchEnd {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, SplitPanel>)
                    return runSplit(p, context, ui);
                else if constexpr (std::is_same_v<T, MergePanel>)
                    return runMerge(p, context, ui);
                else if constexpr (std::is_same_v<T, DeletePanel>)
                    return runDelete(p, context, ui);
                else if constexpr (std::is_same_v<T, FindPanel>)
                    return runFind(p, context, ui);
                else if constexpr (std::is_same_v<T, DistinctPanel>)
                    return runDistinct(p, context, ui);
                else if constexpr (std::is_same_v<T, SortPanel>)
                    return runSort(p, context, ui);
                else
                    return runHeadTail(p, context, ui);
            },
            panel);
        return {outcomeOf(end), {}};
    } catch (const JobCancelled&) {
        return {JobOutcome::Cancelled, {}};
    } catch (const std::exception& e) {
        return {JobOutcome::Failed, e.what()};
    }
}

} // namespace lindquay
