#pragma once

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "commands/JobResult.h"
#include "commands/Panel.h"

namespace lindquay {

inline constexpr const char* kDoneMessage = "处理完成！";
inline constexpr const char* kEmptyListMessage = "没有需要处理的文件！";

// The job runner: refuses an empty list, cleans up after a job that died (telling the user about any file it
// restored or could not), runs the selected command's branch, and turns failures into a result: file,
// database and encoding errors and a pattern that PCRE2 gave up on are Failed, any other exception
// (std::logic_error, std::bad_alloc, ...) is an InternalError. However the job ends, the files it changed are
// recorded for undo (replacing the last job's record) and the result carries its report. It does not show the
// completion message; the caller does that when the outcome is Completed.
JobResult runJob(const Panel& panel, JobContext& context, BranchUi& ui);

// Before a branch walks the list: throws FileError for the first listed path that exists but is not a regular
// file (a FIFO, a device, a folder), so that nothing is touched and nothing waits on it. Paths that cannot be
// opened are left to the walk, which reports them when it reaches them.
void checkListedFiles(const JobContext& context);

} // namespace lindquay
