#pragma once

#include "platform/FileDescriptor.h"

#include <sys/stat.h>

#include <filesystem>

namespace lindquay {

// The reasons every command gives for a path it will not read or replace.
inline constexpr const char* kNotRegularFile = "不是普通文件";
inline constexpr const char* kIsFolder = "这是一个文件夹，不是文本文件";
inline constexpr const char* kChangedDuringJob = "文件在处理期间被其他程序修改，未作改动";

// What tells whether a file is still the one a job read: the same inode, size and modification time.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};

    static FileIdentity of(const struct stat& st);
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity& other) const;
};

// Opens path for reading without blocking, so that a FIFO or a device never stalls the open, and makes sure
// it is a regular file; anything else is a FileError(operation, path, ...) with kNotRegularFile (kIsFolder
// for a folder). Returns the descriptor, back in blocking mode, and fills st.
FileDescriptor openRegularFile(const std::filesystem::path& path, const char* operation, struct stat& st);

} // namespace lindquay
