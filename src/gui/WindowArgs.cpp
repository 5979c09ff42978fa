/*
 * Sorts the window's command line into an action and a list of files. parseWindowArgs reads from
 * left to right and returns at the first help, version or unknown option, so nothing after it can
 * change the outcome.
 */
#include "gui/WindowArgs.h"
#include "platform/Paths.h"

#include <filesystem>
#include <system_error>

namespace lindquay {

WindowArgs parseWindowArgs(const std::vector<std::string>& args)
{
    WindowArgs parsed;
    bool options = true;
    for (const std::string& arg : args) {
        // Only the first "--" ends the options; a second one, or a "--help" after it, is taken as
        // a file name.
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            parsed.action = WindowArgs::Action::Help;
            return parsed;
        } else if (options && arg == "--version") {
            parsed.action = WindowArgs::Action::Version;
            return parsed;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to get here and is listed as a file.
            parsed.action = WindowArgs::Action::UsageError;
            parsed.error = "unknown option '" + arg + "' (see lindquay --help)";
            return parsed;
        } else if (!arg.empty()) {
            // The window may be asked later, from another folder, to list them: they are kept absolute.
            std::error_code ec;
            // With ec a failure does not throw, and arg is kept as given. Normalising works on the
            // text alone: "/a/b/../c" becomes "/a/c".
            const std::filesystem::path absolute = std::filesystem::absolute(platform::pathOf(arg), ec);
            parsed.files.push_back(ec ? arg : platform::textOf(absolute.lexically_normal()));
        }
    }
    return parsed;
}

std::string windowHelpText()
{
    return "usage: lindquay [FILE ...]\n"
           "  the Lindquay window, with FILEs in its file list\n"
           "\n"
           "  -h, --help    this usage\n"
           "  --version     the program's name and version\n"
           "\n"
           "lindquay-cli runs the same commands from a shell (lindquay-cli --help).\n";
}

} // namespace lindquay
