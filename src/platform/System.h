#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The process, its user and their settings, as the operating system tells them.
namespace lindquay::platform {

// 64 bits that no other process can guess or repeat: names of our own files. Never waits.
std::uint64_t randomBits() noexcept;
// This process's number, as the system shows it to other processes.
std::int64_t processId() noexcept;
// The user this process acts as: the owner of the files it makes, whose files it may change.
std::uint32_t currentUserId() noexcept;
// time in the user's time zone.
std::tm localTime(std::time_t time) noexcept;
// The path an environment variable holds, when it is set and not empty. Read whole, in the system's own
// form of the variable, so that a path in any script comes out right.
std::optional<std::filesystem::path> pathFromEnvironment(const char* name);
// Where this user's data for the named program belongs: $XDG_DATA_HOME/organisation when that is an
// absolute path (a relative one is ignored, as the XDG base directory rules say), else
// HOME/.local/share/organisation, HOME being $HOME or, when that is unset or empty, the home folder the
// user's account names (never a folder anyone may take first, such as /tmp). Empty when the user has no home
// at all. application has no folder of its own there. On Windows: %LOCALAPPDATA%\organisation\application.
std::filesystem::path userDataFolder(std::string_view organisation, std::string_view application);
// The name of the character set of the user's locale ("UTF-8", "GB18030", "ANSI_X3.4-1968" for the C
// locale; on Windows the ANSI code page's, "windows-936-2000" on a Chinese system); empty when it cannot be
// told.
std::string localeCodeset();
// The encoding a person watching standard output reads, where it is not the locale's (empty then): UTF-8 on
// a Windows console (prepareStandardStreams sets it so); output to a file or a pipe is the locale's.
std::string terminalCodeset();
// The program's arguments after its name, as the core takes text: the bytes given on POSIX, UTF-8 converted
// from the wide command line on Windows (the narrow argv there has lost what the code page lacks).
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace lindquay::platform
