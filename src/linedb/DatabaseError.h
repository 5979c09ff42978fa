#pragma once

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lindquay::linedb {

// A failed database operation: what was attempted, on which file, and the engine's reason.
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(std::string operation, std::filesystem::path path, std::string reason);

    const std::string& operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string operation_;
    std::filesystem::path path_;
    std::string reason_;
};

// The engine stopped because the interrupt callback asked it to.
class Interrupted : public std::exception
{
public:
    const char* what() const noexcept override { return "interrupted"; }
};

} // namespace lindquay::linedb
