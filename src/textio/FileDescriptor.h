#pragma once

#include <sys/types.h>

#include <filesystem>
#include <utility>

namespace lindquay {

// Owns one open file descriptor and closes it when it goes away, however the scope is left. Move-only.
class FileDescriptor
{
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // open(2) with O_CLOEXEC added. On failure the result is empty and errno says why.
    static FileDescriptor open(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (an error is not reported) and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes the descriptor held and returns 0, or the errno of a failed close. The descriptor is gone
    // either way.
    int close() noexcept;

private:
    int fd_ = -1;
};

} // namespace lindquay
