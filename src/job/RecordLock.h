#pragma once

#include "platform/FileDescriptor.h"

#include <filesystem>

namespace lindquay {

// The folder of the last job's record and the old content it kept: dataDir/undo.
std::filesystem::path undoFolder(const std::filesystem::path& dataDir);

// Held while a record is published, read or undone: one at a time per data folder, across processes.
class RecordLock
{
public:
    explicit RecordLock(const std::filesystem::path& dataDir);
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    FileDescriptor fd_;
};

} // namespace lindquay
