#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lindquay {

// A failed file or database operation: what was attempted, on which path, and the system's own reason.
class FileError : public std::runtime_error
{
public:
    FileError(std::string operation, std::filesystem::path path, std::string reason);

    const std::string& operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& reason() const { return reason_; }

    // Throws a FileError whose reason is strerror(err).
    [[noreturn]] static void fromErrno(std::string operation, const std::filesystem::path& path, int err);

private:
    std::string operation_;
    std::filesystem::path path_;
    std::string reason_;
};

// Thrown from a line loop when the user asked the job to stop.
class JobCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "job cancelled"; }
};

} // namespace lindquay
