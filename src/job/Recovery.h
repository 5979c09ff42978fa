#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lindquay {

// Cleans up after jobs that died (their journals are no longer locked): removes their temporary files and
// rolls back an in-place write they left unfinished. Returns a message for every file the user should hear
// about: one restored, or one changed since whose old content stays in the data folder. Never throws.
std::vector<std::string> recoverInterruptedJobs(const std::filesystem::path& dataDir);

// What a job that died left in the data folder, cleaned up: its temporary files removed, an in-place write it
// left unfinished rolled back, and the line table it left full emptied. Run at the start of every job, of
// every undo and of the window. Returns a message for every file the user should hear about; never throws.
std::vector<std::string> recoverAfterCrash(const std::filesystem::path& dataDir);

// A file that a job which died was writing in place, as the clean-up left it.
struct InterruptedWrite
{
    std::filesystem::path file;
    bool restored = false; // it has its old content back; else it was left as it is (changed since, ...)
    std::string message;   // what the user hears: what became of it, and where its old content is
};

// The same, with what became of each such file in writes.
std::vector<std::string> recoverAfterCrash(const std::filesystem::path& dataDir,
                                           std::vector<InterruptedWrite>& writes);

// What recoverAfterCrash would do now, found without changing anything.
struct RecoveryPlan
{
    // Each file a job that died was writing in place: restored when the clean-up would give it its old
    // content back, with the message in the future tense; a message with no file is about the data folder.
    std::vector<InterruptedWrite> writes;
    // The temporary files such jobs left, which the clean-up would remove.
    std::vector<std::filesystem::path> temporaries;
};

RecoveryPlan planRecovery(const std::filesystem::path& dataDir);

} // namespace lindquay
