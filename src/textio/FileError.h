#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lindquay {

// A failed file or database operation: what was attempted, on which path, and the system's reason.
class FileError : public std::runtime_error
{
public:
    FileError(std::string operation, std::filesystem::path path, std::string reason);

    const std::string& operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& reason() const { return reason_; }

    // Throws a FileError whose reason is systemErrorText(err).
    [[noreturn]] static void fromErrno(std::string operation, const std::filesystem::path& path, int err);
    // The same for an error of std::filesystem.
    [[noreturn]] static void fromErrorCode(std::string operation, const std::filesystem::path& path,
                                           const std::error_code& ec);

private:
    std::string operation_;
    std::filesystem::path path_;
    std::string reason_;
};

// The reason for a system error as the program tells it: its own Chinese text for the errors users meet
// (missing file, no permission, read-only file system, full disk, ...), whatever locales the machine has;
// the system's text (strerror) for the rest.
std::string systemErrorText(int err);
// The same for a std::error_code: system errors as above, other categories with their own message.
std::string systemErrorText(const std::error_code& ec);

// Thrown from a line loop when the user asked the job to stop.
class JobCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "job cancelled"; }
};

} // namespace lindquay
