#include "cli/CliParser.h"

#include "lindquay_version.h"
#include "textio/NumberText.h"

#include <CLI/CLI.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace lindquay::cli {

namespace {

constexpr const char* kProgram = "lindquay-cli";

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string alternatives(const std::vector<std::string>& choices)
{
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0)
            text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text;
}

bool validPattern(const std::string& pattern)
{
    return pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 && pattern.find('?') == std::string::npos;
}

// Why value does not fit the option, or "" when it does.
std::string checkValue(const OptionSpec& optionSpec, const std::string& value)
{
    switch (optionSpec.kind) {
    case ValueKind::None:
    case ValueKind::Text:
    case ValueKind::Encoding: // the converter names a name it does not know
    case ValueKind::File:     // the command says what is wrong with the file
        return {};
    case ValueKind::Number: {
        // A number box's value is refused in the box's own words (refuseNumberValues), not here.
        if (optionSpec.entry)
            return {};
        // A blank box has its own message in the command's checks.
        if (trimSpaces(value).empty())
            return {};
        if (parseWholeNumber(value, optionSpec.min, optionSpec.max))
            return {};
        const std::string_view digits = trimSpaces(value);
        const std::size_t sign = digits[0] == '-' || digits[0] == '+' ? 1 : 0;
        if (digits.size() == sign || digits.find_first_not_of("0123456789", sign) != std::string_view::npos)
            return quoted(value) + " is not a whole number";
        return std::string(digits) + " is out of range (" + std::to_string(optionSpec.min) + " to " +
               std::to_string(optionSpec.max) + ")";
    }
    case ValueKind::Choice:
        for (const auto& choice : optionSpec.choices) {
            if (value == choice)
                return {};
        }
        return "takes " + alternatives(optionSpec.choices) + ", not " + quoted(value);
    case ValueKind::Pattern:
        return validPattern(value) ? std::string()
                                   : "takes a pattern such as *.txt (no '?'), not " + quoted(value);
    case ValueKind::Folder: {
        struct stat st
        {
        };
        if (!value.empty() && ::stat(value.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return quoted(value) + " is a file, not a folder";
        return {};
    }
    case ValueKind::ExistingFolder: {
        if (value.empty())
            return "needs a folder";
        struct stat st
        {
        };
        if (::stat(value.c_str(), &st) != 0)
            return errno == ENOENT ? quoted(value) + " does not exist"
                                   : quoted(value) + " cannot be examined: " + std::strerror(errno);
        if (!S_ISDIR(st.st_mode))
            return quoted(value) + " is not a folder";
        DIR* dir = ::opendir(value.c_str());
        if (!dir)
            return quoted(value) + " cannot be listed: " + std::strerror(errno);
        ::closedir(dir);
        return {};
    }
    }
    return {};
}

// The usage line names the subcommand's synopsis; the rest is CLI11's layout.
class Formatter : public CLI::Formatter
{
public:
    explicit Formatter(const CliCommand* command) : command_(command) { column_width(26); }

    std::string make_usage(const CLI::App*, std::string) const override
    {
        std::string usage = std::string("usage: ") + kProgram + " [GLOBAL OPTIONS] ";
        if (!command_)
            return usage + "COMMAND [OPTIONS] [FILE ...]\n";
        usage += command_->name;
        if (*command_->synopsis)
            usage += std::string(" ") + command_->synopsis;
        return usage + " [FILE ...]\n  " + command_->summary + "\n";
    }
    std::string make_description(const CLI::App*) const override { return {}; }
    std::string make_option_name(const CLI::Option* option, bool) const override
    {
        std::string names = option->get_name(false, true);
        for (std::size_t comma = names.find(','); comma != std::string::npos;
             comma = names.find(',', comma + 2))
            names.insert(comma + 1, " ");
        return names;
    }

private:
    const CliCommand* command_;
};

const char* const kGlobalGroup = "Global options";
const char* const kListGroup = "The file list: the FILEs in the order given, then";
const char* const kOwnGroup = "Options";

const char* groupOf(const OptionSpec& optionSpec)
{
    const std::string name = optionSpec.name;
    return name == "folder" || name == "ext" || name == "recursive" ? kListGroup : kGlobalGroup;
}

void addOption(CLI::App& app, const OptionSpec& optionSpec, const char* group)
{
    std::string names = std::string("--") + optionSpec.name;
    if (optionSpec.shortName)
        names = std::string("-") + optionSpec.shortName + "," + names;
    CLI::Option* option = optionSpec.takesValue() ? app.add_option(names) : app.add_flag(names);
    option->description(optionSpec.help)->group(group)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    if (!optionSpec.takesValue())
        return;
    option->type_name(optionSpec.valueName)->expected(1)->allow_extra_args(false);
    option->check(
        CLI::Validator([&optionSpec](std::string& value) { return checkValue(optionSpec, value); }, "", ""));
}

// The CLI11 application for one subcommand (or for none): the global options and the subcommand's own.
std::unique_ptr<CLI::App> makeApp(const CliCommand* command)
{
    auto app = std::make_unique<CLI::App>(command ? command->summary : "",
                                          command ? std::string(kProgram) + " " + command->name : kProgram);
    app->set_help_flag();
    app->allow_extras(); // the files, and unknown options to report in our words
    app->formatter(std::make_shared<Formatter>(command));
    if (command) {
        for (const auto& optionSpec : command->options)
            addOption(*app, optionSpec, kOwnGroup);
    }
    for (const auto& optionSpec : globalOptions())
        addOption(*app, optionSpec, groupOf(optionSpec));
    return app;
}

bool looksLikeOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

std::string withHint(const std::string& message, const CliCommand* command)
{
    return message + " (see " + kProgram + (command ? std::string(" ") + command->name : "") + " --help)";
}

std::string unknownOption(const std::string& arg, const CliCommand* command)
{
    const std::string name = arg.substr(0, arg.find('='));
    return withHint("unknown option " + quoted(name) + (command ? std::string(" for ") + command->name : ""),
                    command);
}

// Finds the subcommand's name and rewrites every option that takes a value into one CLI11 reads as GNU
// getopt does: "--name VALUE" takes the next argument whatever it looks like ("-5", "--"), and "--name="
// gives the empty value. Flags given a value are refused here.
struct Normalized
{
    std::vector<std::string> args;
    const CliCommand* command = nullptr;
    bool help = false;
    bool version = false;
    std::string error;
};

Normalized normalize(const std::vector<std::string>& in)
{
    Normalized result;
    auto& out = result.args;
    // The first error is the one reported; the rest of the line is still read for --help and --version.
    const auto fail = [&result](const std::string& message) {
        if (result.error.empty())
            result.error = message;
    };
    bool endOfOptions = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& arg = in[i];
        if (endOfOptions) {
            out.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            out.push_back(arg);
            continue;
        }
        if (!looksLikeOption(arg)) {
            if (result.command) {
                out.push_back(arg);
                continue;
            }
            result.command = commandNamed(arg);
            if (!result.command) {
                fail(withHint("unknown command " + quoted(arg), nullptr));
                break;
            }
            continue;
        }
        if (arg == "-h" || arg == "--help")
            result.help = true;
        if (arg == "--version")
            result.version = true;
        const bool isLong = arg.compare(0, 2, "--") == 0;
        const std::size_t equals = arg.find('=');
        const std::string name =
            isLong ? arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2)
                   : arg.substr(1);
        const OptionSpec* optionSpec = nullptr;
        if (isLong) {
            optionSpec = optionNamed(result.command, name);
        } else if (name.size() == 1) {
            for (const auto& option : globalOptions()) {
                if (option.shortName == name[0])
                    optionSpec = &option;
            }
        }
        if (!optionSpec && isLong) {
            fail(unknownOption(arg, result.command));
            continue;
        }
        if (!optionSpec) {
            out.push_back(arg); // short options may come bundled ("-qh"): CLI11 takes them apart
            continue;
        }
        const std::string shown = isLong ? "--" + name : arg;
        if (!optionSpec->takesValue()) {
            if (equals != std::string::npos) {
                fail("option " + quoted(shown) + " takes no value");
                continue;
            }
            out.push_back(arg);
            continue;
        }
        std::string value;
        if (isLong && equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < in.size()) {
            value = in[++i];
        } else {
            fail("option " + quoted(shown) + " needs a value");
            continue;
        }
        // CLI11 reads "--name=" as "take the next argument", and an empty argument after the name as the
        // value.
        if (value.empty()) {
            out.push_back(shown);
            out.push_back(value);
        } else {
            out.push_back(isLong ? shown + "=" + value : shown + value);
        }
    }
    return result;
}

} // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    Normalized normalized = normalize(args);
    parsed.command = normalized.command;
    if (normalized.help || normalized.version) {
        parsed.action = normalized.help ? ParsedArgs::Action::Help : ParsedArgs::Action::Version;
        return parsed;
    }
    if (!normalized.error.empty()) {
        parsed.action = ParsedArgs::Action::UsageError;
        parsed.error = normalized.error;
        return parsed;
    }

    const std::unique_ptr<CLI::App> app = makeApp(parsed.command);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(normalized.args.rbegin(), normalized.args.rend());
        app->parse(reversed);
    } catch (const CLI::ParseError& e) {
        parsed.action = ParsedArgs::Action::UsageError;
        parsed.error = e.what();
        return parsed;
    }

    // What CLI11 did not take: the files, with unknown options among them until "--".
    bool endOfOptions = false;
    for (const std::string& arg : app->remaining()) {
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && looksLikeOption(arg)) {
            parsed.action = ParsedArgs::Action::UsageError;
            parsed.error = unknownOption(arg, parsed.command);
            return parsed;
        } else {
            parsed.files.push_back(arg);
        }
    }

    auto collect = [&](const OptionSpec& optionSpec) {
        const CLI::Option* option = app->get_option(std::string("--") + optionSpec.name);
        if (!optionSpec.takesValue()) {
            if (option->count() > 0)
                parsed.options.add(optionSpec.name, {});
            return;
        }
        for (const std::string& value : option->results())
            parsed.options.add(optionSpec.name, value);
    };
    for (const auto& optionSpec : globalOptions())
        collect(optionSpec);
    if (parsed.command) {
        for (const auto& optionSpec : parsed.command->options)
            collect(optionSpec);
    }
    if (parsed.options.has("help"))
        parsed.action = ParsedArgs::Action::Help;
    else if (parsed.options.has("version"))
        parsed.action = ParsedArgs::Action::Version;
    return parsed;
}

std::string helpText(const CliCommand* command)
{
    const std::unique_ptr<CLI::App> app = makeApp(command);
    if (!command) {
        for (const auto& c : commandTable())
            app->add_subcommand(c.name, c.summary)->group("Commands");
        app->footer(
            "Exit status: 0 completed, 1 a file operation failed, 2 refused by a check or wrong usage.\n"
            "`lindquay-cli COMMAND --help` shows a command's options.");
    } else {
        app->footer(
            "Exit status: 0 completed, 1 a file operation failed, 2 refused by a check or wrong usage.");
    }
    std::string text = app->help();
    // CLI11 puts an empty line both after a group and before the next.
    for (std::size_t at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n", at))
        text.erase(at, 1);
    return text;
}

std::string versionText()
{
    return std::string(kProgram) + " " + kVersion;
}

} // namespace lindquay::cli
