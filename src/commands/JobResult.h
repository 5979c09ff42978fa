#pragma once

#include "job/JobControl.h"
#include "job/JobReport.h"

#include <memory>
#include <string>
#include <vector>

namespace lindquay {

enum class JobOutcome {
    Completed, // the walk finished: show "处理完成！"
    Refused,   // a check failed; its message, focus or picker has been shown, or see JobResult::refusal
    Silent,    // the panel asked for nothing to be done; nothing shown
    Cancelled, // the user stopped the job
    Failed,    // a file or database operation failed; see JobResult::error
    // The program itself went wrong (a broken invariant, memory exhausted); see JobResult::error. Not a
    // failure of any file: the file being worked on keeps its old content.
    InternalError,
};

struct JobResult
{
    JobResult(JobOutcome outcome_ = JobOutcome::Completed, std::string error_ = {},
              std::shared_ptr<const JobReport> report_ = {})
        : outcome(outcome_), error(std::move(error_)), report(std::move(report_))
    {
    }

    // Refused with a message that no check has shown yet (undo with nothing to undo).
    static JobResult refused(std::string message)
    {
        JobResult result(JobOutcome::Refused);
        result.refusal = std::move(message);
        return result;
    }

    JobOutcome outcome = JobOutcome::Completed;
    // For Failed: the operation, the path and the system's reason; for InternalError: what went wrong in the
    // program. Empty for every other outcome.
    std::string error;
    // For Refused: the message the caller shows, when there is one. A branch's checks show theirs through
    // BranchUi and leave this empty.
    std::string refusal;
    // What the job did; none when it was refused before it began (an empty list).
    std::shared_ptr<const JobReport> report;
    // The files whose bytes were not all text in the encoding used, in list order.
    std::vector<InvalidText> invalidText;
    // The files left alone as binary, in list order.
    std::vector<NotText> notText;
};

// "completed", "refused", "silent", "cancelled", "failed", "internal-error".
const char* outcomeName(JobOutcome outcome);

// The line that follows the completion message when some files held bytes that are not text in the encoding
// they were read in, so that a key found nowhere has an explanation; empty when there are none.
std::string invalidTextNotice(const std::vector<InvalidText>& files);

// One line for each file left alone because it looked binary ("“a.bin”看起来不是文本文件，未作改动"); empty
// when there are none. Shown even when the job is quiet: the file was not done as asked.
std::string notTextNotice(const std::vector<NotText>& files);

} // namespace lindquay
