/*
 * Recovers interrupted jobs first and keeps their messages for the caller, then discards an
 * abandoned table in the same directory.
 */
#include "commands/Recovery.h"

#include "linedb/LineDatabase.h"
#include "textio/WorkFiles.h"

namespace lindquay {

std::vector<std::string> recoverAfterCrash(const std::filesystem::path& dataDir)
{
    std::vector<std::string> messages = recoverInterruptedJobs(dataDir);
    linedb::LineDatabase::discardAbandonedTable(dataDir);
    return messages;
}

} // namespace lindquay
