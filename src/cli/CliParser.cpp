#include "cli/CliParser.h"

#include "lindquay_version.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/NumberText.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace lindquay::cli {

namespace fs = std::filesystem;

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

// "*" and "*.*" are the shell's: every file, every file with an extension (StarRule::Shell).
bool validPattern(const std::string& pattern)
{
    return pattern == "*" ||
           (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 && pattern.find('?') == std::string::npos);
}

// Why value does not fit the option, or "" when it does.
std::string checkValue(const OptionSpec& optionSpec, const std::string& value)
{
    if (optionSpec.optionalValue && value.empty())
        return {};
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
        std::error_code ec;
        const auto found = value.empty() ? fs::file_status() : fs::status(platform::pathOf(value), ec);
        if (fs::exists(found) && !fs::is_directory(found))
            return quoted(value) + " is a file, not a folder";
        return {};
    }
    case ValueKind::ExistingFolder: {
        if (value.empty())
            return "needs a folder";
        std::error_code ec;
        const fs::file_status found = fs::status(platform::pathOf(value), ec);
        if (found.type() == fs::file_type::not_found)
            return quoted(value) + " does not exist";
        if (ec)
            return quoted(value) + " cannot be examined: " + systemErrorText(ec);
        if (!fs::is_directory(found))
            return quoted(value) + " is not a folder";
        const fs::directory_iterator listing(platform::pathOf(value), ec);
        if (ec)
            return quoted(value) + " cannot be listed: " + systemErrorText(ec);
        return {};
    }
    }
    return {};
}

bool looksLikeOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

std::string withHint(const std::string& message, const CliCommand* command)
{
    return message + " (see " + kProgram + (command ? std::string(" ") + command->name : "") + " --help)";
}

std::string forCommand(const CliCommand* command)
{
    return command ? std::string(" for ") + command->name : std::string();
}

// The options the line may name where it is: the global ones, and after the command's name its own too.
std::vector<const OptionSpec*> optionsOf(const CliCommand* command)
{
    std::vector<const OptionSpec*> options;
    for (const auto& option : globalOptions())
        options.push_back(&option);
    if (command) {
        for (const auto& option : command->options)
            options.push_back(&option);
    }
    return options;
}

// The long option that name stands for, as getopt_long finds it: the option of that name, else the only one
// whose name begins with it; null when there is none or more than one, which candidates names.
const OptionSpec* longOption(const CliCommand* command, const std::string& name,
                             std::vector<std::string>& candidates)
{
    if (const OptionSpec* exact = optionNamed(command, name))
        return exact;
    const OptionSpec* found = nullptr;
    for (const OptionSpec* option : optionsOf(command)) {
        if (!name.empty() && std::string_view(option->name).starts_with(name)) {
            found = option;
            candidates.emplace_back(std::string("--") + option->name);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    return candidates.size() == 1 ? found : nullptr;
}

const OptionSpec* shortOption(const CliCommand* command, char letter)
{
    for (const OptionSpec* option : optionsOf(command)) {
        if (option->shortName == letter)
            return option;
    }
    return nullptr;
}

// Reads the line left to right as getopt_long does, with the subcommand's name as the first argument that
// is not an option: each option is looked up among those the line allows where it stands, takes its value
// and has it checked at once. The first error is the one reported; the rest of the line is still read for
// --help and --version, which win over it.
class Parser
{
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParsedArgs parse()
    {
        bool endOfOptions = false;
        while (next_ < args_.size()) {
            const std::string& arg = args_[next_++];
            if (!endOfOptions && arg == "--") {
                endOfOptions = true;
            } else if (!endOfOptions && looksLikeOption(arg)) {
                if (arg.starts_with("--"))
                    readLong(arg.substr(2));
                else
                    readShort(arg.substr(1));
            } else if (parsed_.command || endOfOptions) {
                parsed_.files.push_back(arg);
            } else {
                parsed_.command = commandNamed(arg);
                if (!parsed_.command) {
                    fail(withHint("unknown command " + quoted(arg), nullptr));
                    break; // the options that follow were meant for a command we do not know
                }
            }
        }
        if (help_ || version_) {
            parsed_.action = help_ ? ParsedArgs::Action::Help : ParsedArgs::Action::Version;
            parsed_.error.clear();
        } else if (!parsed_.error.empty()) {
            parsed_.action = ParsedArgs::Action::UsageError;
        }
        return std::move(parsed_);
    }

private:
    // "--name", "--name=VALUE" or "--name VALUE", where name may be cut short.
    void readLong(const std::string& body)
    {
        const std::size_t equals = body.find('=');
        const std::string name = body.substr(0, equals);
        std::vector<std::string> candidates;
        const OptionSpec* option = longOption(parsed_.command, name, candidates);
        if (!option) {
            if (candidates.size() > 1)
                fail(withHint("ambiguous option " + quoted("--" + name) + forCommand(parsed_.command) + ": " +
                                  alternatives(candidates),
                              parsed_.command));
            else
                fail(withHint("unknown option " + quoted("--" + name) + forCommand(parsed_.command),
                              parsed_.command));
            return;
        }
        const std::string shown = std::string("--") + option->name;
        if (!option->takesValue()) {
            if (equals != std::string::npos)
                fail("option " + quoted(shown) + " takes no value");
            else
                give(*option, {});
            return;
        }
        if (option->optionalValue && equals == std::string::npos)
            return give(*option, {});
        std::string value;
        if (equals != std::string::npos)
            value = body.substr(equals + 1);
        else if (!takeNext(value))
            return fail("option " + quoted(shown) + " needs a value");
        give(*option, std::move(value));
    }

    // "-x", flags bundled as "-xy", and "-xVALUE" or "-x VALUE" for a letter that takes a value.
    void readShort(const std::string& letters)
    {
        for (std::size_t at = 0; at < letters.size(); ++at) {
            const std::string shown = std::string("-") + letters[at];
            const OptionSpec* option = shortOption(parsed_.command, letters[at]);
            if (!option) {
                fail(withHint("unknown option " + quoted(shown) + forCommand(parsed_.command),
                              parsed_.command));
            } else if (!option->takesValue()) {
                give(*option, {});
            } else {
                std::string value = letters.substr(at + 1);
                if (value.empty() && !takeNext(value))
                    return fail("option " + quoted(shown) + " needs a value");
                return give(*option, std::move(value));
            }
        }
    }

    // The next argument as the value of an option, whatever it looks like ("-5", "--", "").
    bool takeNext(std::string& value)
    {
        if (next_ == args_.size())
            return false;
        value = args_[next_++];
        return true;
    }

    void give(const OptionSpec& option, std::string value)
    {
        const std::string name = option.name;
        help_ = help_ || name == "help";
        version_ = version_ || name == "version";
        if (const std::string why = checkValue(option, value); !why.empty())
            return fail("--" + name + ": " + why);
        if (option.takesValue() || !parsed_.options.has(name))
            parsed_.options.add(name, std::move(value));
    }

    void fail(const std::string& message)
    {
        if (parsed_.error.empty())
            parsed_.error = message;
    }

    const std::vector<std::string>& args_;
    std::size_t next_ = 0;
    ParsedArgs parsed_;
    bool help_ = false;
    bool version_ = false;
};

const char* const kListGroup = "The file list: the FILEs in the order given, then";

bool inFileList(const OptionSpec& optionSpec)
{
    const std::string name = optionSpec.name;
    return name == "folder" || name == "ext" || name == "recursive" || name == "files0-from";
}

// One row of the help: the names, then the description from column 26, or on a line of its own below when the
// names reach that column.
void addRow(std::string& text, const std::string& names, const std::string& description)
{
    constexpr std::size_t kColumn = 26;
    const std::string row = "  " + names;
    text += row;
    text += row.size() < kColumn ? std::string(kColumn - row.size(), ' ') : "\n" + std::string(kColumn, ' ');
    text += description + "\n";
}

void addRow(std::string& text, const OptionSpec& optionSpec)
{
    std::string names = std::string("--") + optionSpec.name;
    if (optionSpec.shortName)
        names = std::string("-") + optionSpec.shortName + ", " + names;
    if (optionSpec.optionalValue)
        names += std::string("[=") + optionSpec.valueName + "]";
    else if (optionSpec.takesValue())
        names += std::string(" ") + optionSpec.valueName;
    addRow(text, names, optionSpec.help);
}

} // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args)
{
    return Parser(args).parse();
}

std::string helpText(const CliCommand* command)
{
    std::string text = std::string("usage: ") + kProgram + " [GLOBAL OPTIONS] ";
    if (command) {
        text += command->name;
        if (*command->synopsis)
            text += std::string(" ") + command->synopsis;
        text += std::string(" [FILE ...]\n  ") + command->summary + "\n";
    } else {
        text += "COMMAND [OPTIONS] [FILE ...]\n";
    }
    if (command && !command->options.empty()) {
        text += "\nOptions:\n";
        for (const auto& optionSpec : command->options)
            addRow(text, optionSpec);
    }
    text += "\nGlobal options:\n";
    for (const auto& optionSpec : globalOptions()) {
        if (!inFileList(optionSpec))
            addRow(text, optionSpec);
    }
    text += std::string("\n") + kListGroup + ":\n";
    for (const auto& optionSpec : globalOptions()) {
        if (inFileList(optionSpec))
            addRow(text, optionSpec);
    }
    if (!command) {
        text += "\nCommands:\n";
        for (const auto& c : commandTable())
            addRow(text, c.name, c.summary);
    }
    text += "\nExit status: 0 completed, 1 a file operation failed, 2 refused by a check or wrong usage,\n"
            "70 an internal error, 130 stopped by Ctrl+C or SIGTERM. find, as grep: 0 a line was found,\n"
            "1 none was, 2 an error (a refusal, a file or stdout that failed). undo: 0 every file was\n"
            "undone, 1 it left files alone (named, also with -q), 2 there was nothing to undo.\n";
    if (!command)
        text += "`lindquay-cli COMMAND --help` shows a command's options.\n";
    return text;
}

std::string versionText()
{
    return std::string(kProgram) + " " + kVersion;
}

} // namespace lindquay::cli
