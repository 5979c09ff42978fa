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
// the system's text (strerror) for the rest. The one place where a system error becomes words.
std::string systemErrorText(int err);
// The same for a std::error_code: system errors (the platform's codes are errno values) as above, other
// categories with their own message.
std::string systemErrorText(const std::error_code& ec);
// What a std::system_error (std::filesystem's among them) tells the user, worded as a FileError is:
// "访问“PATH”失败：REASON" for the path it names, "系统操作失败：REASON" when it names none.
std::string systemErrorMessage(const std::system_error& error);

// Thrown from a line loop when the user asked the job to stop.
class JobCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "job cancelled"; }
};

} // namespace lindquay
