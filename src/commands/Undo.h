#pragma once

#include "commands/JobContext.h"
#include "commands/JobResult.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lindquay {

// What undoing the last job would do now.
struct UndoPlan
{
    std::string command;     // the job's command ("delete", ...); empty when there is no record
    std::size_t restore = 0; // files it replaced, still as it left them, whose old content is kept
    std::size_t remove = 0;  // files it created, still as it left them
    std::size_t leave = 0;   // files changed since, or whose old content was not kept: left alone
    std::string when;        // when the job ended, as its record says: "12:03" today, else "12月24日 12:03"
    // Each file left alone: "“PATH”：" and why, and where its old content is.
    std::vector<std::string> left;
    // What undo would do first to clean up after a job that died: an in-place write it would roll back (also
    // counted in restore), a temporary file it would remove.
    std::vector<std::string> recovery;

    bool possible() const { return restore + remove > 0; }
    // The question the window asks first: "将恢复 3 个文件，删除 12 个新文件，是否继续？".
    std::string question() const;
    // What the question is about: "撤销 12:03 的 特定行删除：".
    std::string heading() const;
    // What is said when nothing can be undone: kNothingToUndo, then each file left alone on a line of its
    // own.
    std::string nothingToUndo() const;
};

// Reads the last job's record and looks at its files as they are now, after what the clean-up after a job
// that died would do (planRecovery). Changes no file of the user's. Never throws: a record that cannot be
// read gives no plan but that clean-up's.
UndoPlan planUndo(const std::filesystem::path& dataDir);

// Undoes the last job recorded in context.dataDir: every file it replaced that is still as the job left it
// gets its old content back (bytes, mode, owner and modification time), by renaming the kept inode back into
// place or, for a copy, through the safe rewrite; every file it created that is unchanged is removed. A file
// changed since is left alone and named in the report, and its old content stays in the data folder until
// the next job. Undo cannot itself be undone: once done, the record holds only the files it left alone.
// First it cleans up after a job that died, as a job does (recoverAfterCrash): a file such a job was writing
// in place gets its old content back, and the report says so. A file that already holds its old content (an
// undo cut short put it back) counts as restored.
//
// Progress and cancel as for a job (a cancelled undo leaves the files not yet reached for a later undo).
// Refused, with kNothingToUndo in JobResult::refusal (followed by each file left alone, with where its old
// content is), when there is nothing to undo; when it left files alone the result carries the report too,
// naming them (role "left"), so that a caller tells an undo that could do nothing from one with no job.
JobResult undoLastJob(JobContext& context);

inline constexpr const char* kNothingToUndo = "没有可以撤销的处理。";

} // namespace lindquay
