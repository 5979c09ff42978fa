#pragma once

#include <system_error>
#include <utility>

namespace lindquay {

// Owns one open file, the system's handle for it, and closes it when it goes away, however the scope is left.
// Move-only. The operations of platform/Files.h open files into one and work on it.
class FileDescriptor
{
public:
    // The system's own handle: a file descriptor on POSIX, a HANDLE on Windows (none is null there: the
    // Windows side never keeps INVALID_HANDLE_VALUE).
#ifdef _WIN32
    using Native = void*;
#else
    using Native = int;
#endif

    FileDescriptor() noexcept = default;
    explicit FileDescriptor(Native fd) noexcept : fd_(fd) {}
    ~FileDescriptor()
    {
        reset();
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    Native get() const noexcept
    {
        return fd_;
    }
    bool valid() const noexcept
    {
        return fd_ != kNone;
    }
    explicit operator bool() const noexcept
    {
        return valid();
    }

    // Gives up ownership without closing.
    Native release() noexcept
    {
        return std::exchange(fd_, kNone);
    }
    // Closes the handle held (an error is not reported) and takes fd.
    void reset(Native fd = kNone) noexcept;
    // Closes the handle held; the error of a failed close (written data may be lost then). The handle is gone
    // either way.
    std::error_code close() noexcept;

private:
#ifdef _WIN32
    static constexpr Native kNone = nullptr;
#else
    static constexpr Native kNone = -1;
#endif
    Native fd_ = kNone;
};

} // namespace lindquay
