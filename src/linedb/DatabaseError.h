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

// What a failure code of the engine (SQLite's result code rc) means, in the program's words: the engine's own
// texts are English and never reach a user.
std::string engineFailureText(int rc);

// The engine stopped because the interrupt callback asked it to.
class Interrupted : public std::exception
{
public:
    const char* what() const noexcept override { return "interrupted"; }
};

} // namespace lindquay::linedb
