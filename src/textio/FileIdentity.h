#pragma once

#include "platform/FileDescriptor.h"
#include "platform/Files.h"

#include <filesystem>

namespace lindquay {

// The reasons every command gives for a path it will not read or replace.
inline constexpr const char* kNotRegularFile = "不是普通文件";
inline constexpr const char* kIsFolder = "这是一个文件夹，不是文本文件";
inline constexpr const char* kChangedDuringJob = "文件在处理期间被其他程序修改，未作改动";

// What tells whether a file is still the one a job read: the same volume and file on it, size and
// modification time.
using FileIdentity = platform::FileId;

// Opens path for reading without blocking, so that a FIFO or a device never stalls the open, and makes sure
// it is a regular file; anything else is a FileError(operation, path, ...) with kNotRegularFile (kIsFolder
// for a folder). Returns the descriptor, ready for ordinary reads, and fills status.
FileDescriptor openRegularFile(const std::filesystem::path& path, const char* operation,
                               platform::FileStatus& status);

} // namespace lindquay
