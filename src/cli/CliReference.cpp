// Writes lindquay-cli's man page and its bash and zsh completion from the option table, so that they name
// every subcommand, option and value the parser takes, and nothing else. Run by the build:
//   lindquay_cli_reference man|bash|zsh TEMPLATE OUTPUT
// A template is the hand-written part. A line holding only a marker (after any indentation) is replaced by
// what the table says, each line indented as the marker was:
//   man:  @synopsis COMMAND@  @options COMMAND@  @options global@
//   bash: @bash-data@
//   zsh:  @zsh-globals@  @zsh-commands@  @zsh-command-cases@
// The man page's template must give every command a section ("## NAME") with its synopsis, its options and an
// example; the build stops when one is missing or names a command the table does not have.

#include "cli/CliCommand.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace lindquay::cli;

// Turns the option table into documentation by filling the marker lines of a template. main reads
// the template, picks a writer by format, and writes the finished text. Each writer gives
// expandTemplate a callback that maps a marker to output lines, built from commandTable() and
// globalOptions() by the helpers of its format. The helpers keep no state between calls beyond
// their compiled regexes; text is passed along as strings and lists of lines. A mismatch between
// template and table is thrown as a Failure, which main turns into a message and exit status 1.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Reads in binary mode so that line ends reach the template code unchanged on every platform.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline adds no empty line, while empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". A last line without a newline is kept too.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The separator is added once text is no longer empty, so an empty word at the front would get
// none. The callers pass words that are never empty.
std::string joined(const std::vector<std::string>& words, const std::string& separator)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// Option names and values go into shell code unquoted or between single quotes: keep them to plain
// characters.
const std::string& plainWord(const std::string& word)
{
    // The set has no space because the words are later joined with spaces and split again by the
    // shell. At least one character is required, so an empty name or value fails as well.
    static const std::regex plain("[A-Za-z0-9_.,*+-]+");
    if (!std::regex_match(word, plain))
        throw Failure("'" + word + "' has characters the completion scripts do not quote");
    // This is the argument itself, not a copy. Called with a const char*, it refers to a temporary
    // string that ends with the full expression, so such a caller has to copy or concatenate the
    // result at once.
    return word;
}

// Gives either the subcommand's own options or, for nullptr, the global ones, never both together,
// so that the generated output lists the two groups apart. The pointers lead into the tables
// themselves.
std::vector<const OptionSpec*> optionsOf(const CliCommand* command)
{
    std::vector<const OptionSpec*> specs;
    if (command) {
        for (const auto& optionSpec : command->options)
            specs.push_back(&optionSpec);
    } else {
        for (const auto& optionSpec : globalOptions())
            specs.push_back(&optionSpec);
    }
    return specs;
}

// Makes a failed lookup an error, so callers can use the result without a null check. The word
// "global" is no subcommand and has to be handled before this call.
const CliCommand& commandCalled(const std::string& name)
{
    const CliCommand* command = commandNamed(name);
    if (!command)
        throw Failure("the template names a command the table does not have: " + name);
    return *command;
}

// Replaces every marker line by its expansion; expand returns false for a marker it does not know.
std::string
expandTemplate(const std::string& text,
               const std::function<bool(const std::string& marker, std::vector<std::string>& out)>& expand)
{
    // Group 1 is the indentation and group 2 the marker with at most one argument: "  @options
    // sort@" gives two spaces and "options sort". The whole line has to match, so a marker with
    // other text beside it is copied as it stands.
    static const std::regex markerLine("([ \t]*)@([a-z-]+(?: [a-z-]+)?)@[ \t]*");
    std::string result;
    for (const auto& line : splitLines(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, markerLine)) {
            result += line + '\n';
            continue;
        }
        std::vector<std::string> out;
        // An unknown marker ends the run; a mistyped one would otherwise show up in the finished
        // page or script.
        if (!expand(m[2].str(), out))
            throw Failure("unknown marker @" + m[2].str() + "@");
        // Empty lines get no indentation, which avoids trailing spaces. As every line is written
        // with its own newline, the result ends in one even if the template did not.
        for (const auto& produced : out)
            result += (produced.empty() ? "" : m[1].str()) + produced + '\n';
    }
    return result;
}

// --- man (scdoc) ---

std::string scdocEscaped(const std::string& text)
{
    // In scdoc "*" and "_" switch bold and underline on and off, and a backslash takes the next
    // character literally. "*.txt" therefore becomes "\*.txt".
    std::string escaped;
    for (const char c : text) {
        if (c == '*' || c == '_' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string regexEscaped(const std::string& text)
{
    // In the replacement "$&" stands for the matched character, so each special one gets a
    // backslash in front: "*.txt" becomes "\*\.txt".
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    return std::regex_replace(text, special, "\\$&");
}

// An option's help in the man page: option names bold, the value names of the table underlined.
std::string scdocHelp(const std::string& help)
{
    // Value names are gathered from every option, not just the one described, because a help text
    // may mention the value of another option. Flags add an empty name, which no token can equal.
    std::set<std::string> valueNames;
    for (const auto& optionSpec : globalOptions())
        valueNames.insert(optionSpec.valueName);
    for (const auto& command : commandTable()) {
        for (const auto& optionSpec : command.options)
            valueNames.insert(optionSpec.valueName);
    }
    // A token is a long option name or a run that starts with a capital. Neither form can contain
    // a character that scdocEscaped would change, so tokens are added as they are and only the
    // text between them is escaped.
    static const std::regex word("--[a-z][a-z-]*|[A-Z][A-Z0-9]*");
    std::string result;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), word); it != std::sregex_iterator(); ++it) {
        const std::string token = it->str();
        const auto at = static_cast<std::size_t>(it->position());
        const auto end = at + token.size();
        // Keeps a value name from being marked inside a longer word: with the value name N, "Nth"
        // matches the regex at "N", but the "t" after it leaves the text plain. The casts are
        // needed because isalnum is undefined for negative values, which bytes outside ASCII can
        // have where char is signed.
        const bool wholeWord = (at == 0 || !std::isalnum(static_cast<unsigned char>(help[at - 1]))) &&
                               (end == help.size() || !std::isalnum(static_cast<unsigned char>(help[end])));
        result += scdocEscaped(help.substr(last, at - last));
        if (token[0] == '-')
            result += "*" + token + "*";
        else if (wholeWord && valueNames.count(token))
            result += "_" + token + "_";
        else
            result += token;
        // last is the end of the text already copied; the next round, or the return statement,
        // escapes what follows from there.
        last = end;
    }
    return result + scdocEscaped(help.substr(last));
}

// "--lines N [--title-lines H] (--key TEXT | --empty)": options bold, placeholders underlined, values bold.
std::string scdocSynopsis(const std::string& synopsis)
{
    // Words end at spaces, brackets, parentheses and bars, so that punctuation stays outside the
    // markup: "--lines N [--empty]" becomes "*--lines* _N_ [*--empty*]".
    static const std::regex word("[^ \\[\\]()|]+");
    std::string result;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), word); it != std::sregex_iterator();
         ++it) {
        const std::string token = it->str();
        result += scdocEscaped(synopsis.substr(last, static_cast<std::size_t>(it->position()) - last));
        // A word without a lowercase letter is taken for a placeholder, so a literal value written
        // wholly in capitals or digits would be underlined instead of bold.
        const bool placeholder = token.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
        result += placeholder ? "_" + scdocEscaped(token) + "_" : "*" + scdocEscaped(token) + "*";
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    return result + scdocEscaped(synopsis.substr(last));
}

// Runs on text that already has its markup: a help that starts with an option name begins with "*"
// here and keeps its case. Only ASCII letters are changed, independent of the locale, and an empty
// text stays empty.
std::string sentence(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// last takes the place of the comma before the final value: a, b and c with " or " give "*a*, *b*
// or *c*". A single value gets no separator.
std::string boldList(const std::vector<std::string>& values, const std::string& last)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += i + 1 == values.size() ? last : ", ";
        text += "*" + scdocEscaped(values[i]) + "*";
    }
    return text;
}

// Each option becomes three lines: the bold names, a body indented by a tab, and an empty line
// that separates it from the next.
std::vector<std::string> manOptions(const CliCommand* command)
{
    std::vector<std::string> out;
    for (const OptionSpec* optionSpec : optionsOf(command)) {
        std::string head = "*--" + scdocEscaped(optionSpec->name) + "*";
        if (optionSpec->shortName)
            head = "*-" + std::string(1, optionSpec->shortName) + "*, " + head;
        if (optionSpec->optionalValue) {
            head += "[=_" + scdocEscaped(optionSpec->valueName) + "_]";
        } else if (optionSpec->takesValue()) {
            // A value name with a bar lists alternatives, so it goes through the synopsis markup,
            // which marks each one and leaves the bar plain: "asc|desc" becomes "*asc*|*desc*".
            const std::string valueName = optionSpec->valueName;
            head += " " + (valueName.find('|') != std::string::npos ? scdocSynopsis(valueName)
                                                                    : "_" + scdocEscaped(valueName) + "_");
        }
        // A help that begins with one of the values ("bytes (default), nocase: ...") keeps its first letter.
        const std::string help = optionSpec->help;
        // The character after the value must not be a letter or digit, so a choice "byte" is not
        // found at the start of "bytes (default)". A value has to be typed exactly, hence its
        // first letter must not be capitalized.
        const bool startsWithValue =
            std::any_of(optionSpec->choices.begin(), optionSpec->choices.end(), [&](const std::string& c) {
                return help.rfind(c, 0) == 0 &&
                       (help.size() == c.size() || !std::isalnum(static_cast<unsigned char>(help[c.size()])));
            });
        std::string body =
            startsWithValue ? scdocHelp(help) + (help.back() == '.' ? "" : ".") : sentence(scdocHelp(help));
        // True when the help already mentions every choice as a word of its own, in which case the
        // list is not added again. The hyphen counts as part of a word, so "case" is not found in
        // "no-case". An empty list also gives true, which keeps an Encoding without usual values
        // from getting an empty list.
        const bool namesChoices =
            std::all_of(optionSpec->choices.begin(), optionSpec->choices.end(), [&](const std::string& c) {
                return std::regex_search(optionSpec->help,
                                         std::regex("(^|[^a-z0-9-])" + regexEscaped(c) + "([^a-z0-9-]|$)"));
            });
        switch (optionSpec->kind) {
        case ValueKind::Number:
            // A bound at or beyond the 32-bit limits counts as no bound and is not printed. A
            // range from 1 to 99 gives "from 1 to 99", one from 1 to INT32_MAX gives "at least 1",
            // and without a lower bound no limit is named.
            if (optionSpec->min > INT32_MIN && optionSpec->max < INT32_MAX)
                body += " A whole number from " + std::to_string(optionSpec->min) + " to " +
                        std::to_string(optionSpec->max) + ".";
            else if (optionSpec->min > INT32_MIN)
                body += " A whole number, at least " + std::to_string(optionSpec->min) + ".";
            else
                body += " A whole number.";
            break;
        case ValueKind::Choice:
            if (!namesChoices)
                body += " One of " + boldList(optionSpec->choices, " or ") + ".";
            break;
        case ValueKind::Encoding:
            if (!namesChoices)
                body += " Usually " + boldList(optionSpec->choices, " or ") +
                        "; other names the converter knows too.";
            break;
        case ValueKind::ExistingFolder:
            body += " The folder must exist.";
            break;
        case ValueKind::None:
        case ValueKind::Text:
        case ValueKind::Folder:
        case ValueKind::File:
        case ValueKind::Pattern:
            break;
        }
        // A help that speaks of repeating already says this in its own words.
        if (optionSpec->repeatable && std::string(optionSpec->help).find("repeat") == std::string::npos)
            body += " May be given more than once.";
        out.push_back(head);
        out.push_back("\t" + body);
        out.push_back("");
    }
    // Drops the separator after the last option, so the template alone decides the spacing below
    // the marker.
    if (!out.empty())
        out.pop_back();
    return out;
}

// Every command of the table has a section with its synopsis, its options and an example; no section is for a
// command the table lacks.
void checkManSections(const std::string& text)
{
    // Maps each "## " heading to the lines below it. A deeper heading such as "### " does not
    // match and stays part of the section's text.
    std::map<std::string, std::string> sections;
    std::string current;
    for (const auto& line : splitLines(text)) {
        if (line.rfind("# ", 0) == 0) {
            // A top-level heading closes the section; the lines up to the next "## " belong to no
            // command.
            current.clear();
        } else if (line.rfind("## ", 0) == 0) {
            current = line.substr(3);
            // Creates the entry even when no line follows, so that an empty section is still
            // checked below.
            sections[current];
        } else if (!current.empty()) {
            sections[current] += line + '\n';
        }
    }
    for (const auto& command : commandTable()) {
        const std::string name = command.name;
        const auto it = sections.find(name);
        if (it == sections.end())
            throw Failure("the man page has no section \"## " + name + "\"");
        // The markers are searched for only within the command's own section; one placed under
        // another command's heading does not count.
        std::vector<std::string> markers = {"@synopsis " + name + "@"};
        if (!command.options.empty())
            markers.push_back("@options " + name + "@");
        for (const auto& marker : markers) {
            if (it->second.find(marker) == std::string::npos)
                throw Failure("the man page's section " + name + " lacks " + marker);
        }
        // The example has to start at the beginning of a line, so an indented one is not found.
        // Options may stand before the name, as in "lindquay-cli -q sort a.txt". As "." does not
        // match a newline, the program and the command must be on the same line, and the newline
        // stored after each line lets the name come last.
        if (!std::regex_search(it->second, std::regex("(^|\n)lindquay-cli (.* )?" + name + "( |\n)")))
            throw Failure("the man page's section " + name + " has no example (a line \"lindquay-cli ... " +
                          name + " ...\")");
    }
    for (const auto& [name, body] : sections) {
        if (!commandNamed(name))
            throw Failure("the man page has a section for \"" + name + "\", which is no command");
    }
}

std::string writeMan(const std::string& templateText)
{
    // Has to run on the raw template, as expansion replaces the very markers it looks for.
    checkManSections(templateText);
    return expandTemplate(templateText, [](const std::string& marker, std::vector<std::string>& out) {
        // Splits "options sort" into the verb "options" and the argument "sort". Without a space
        // the whole marker is the verb and the argument is empty.
        const std::size_t space = marker.find(' ');
        const std::string verb = marker.substr(0, space);
        const std::string arg = space == std::string::npos ? "" : marker.substr(space + 1);
        if (verb == "options") {
            // "global" is tested before the lookup because commandCalled would reject it; nullptr
            // selects the global options.
            out = manOptions(arg == "global" ? nullptr : &commandCalled(arg));
            return true;
        }
        if (verb == "synopsis") {
            const CliCommand& command = commandCalled(arg);
            // arg needs no escaping: the marker regex lets through only lowercase letters and
            // hyphens.
            std::string line = "*lindquay-cli* [_global options_] *" + arg + "*";
            if (*command.synopsis)
                line += " " + scdocSynopsis(command.synopsis);
            out = {line + " [_file_...]"};
            return true;
        }
        return false;
    });
}

// --- bash ---

// What a value is, for the completion: a list of words, a folder, a file, or any text.
std::string bashValue(const OptionSpec& optionSpec)
{
    // A value that may be left out comes only after "=".
    if (optionSpec.optionalValue) {
        // The copy with optionalValue cleared makes the recursion stop after one step. An optional
        // Choice with the one value "stat" gives "optional choice stat".
        OptionSpec required = optionSpec;
        required.optionalValue = false;
        return "optional " + bashValue(required);
    }
    // There is no default case, so that a compiler can warn when a new ValueKind is not handled
    // here.
    switch (optionSpec.kind) {
    case ValueKind::None:
        // The empty text marks a flag; bashData writes no case line for it.
        return {};
    case ValueKind::Choice:
    case ValueKind::Encoding: {
        std::vector<std::string> words;
        for (const auto& choice : optionSpec.choices)
            words.push_back(plainWord(choice));
        return "choice " + joined(words, " ");
    }
    case ValueKind::Folder:
    case ValueKind::ExistingFolder:
        return "dir";
    case ValueKind::File:
        return "file";
    case ValueKind::Text:
    case ValueKind::Number:
    case ValueKind::Pattern:
        return "text";
    }
    return "text";
}

// Lists the long name and, where there is one, the short name of each option, as the words offered
// once the user types a hyphen.
std::vector<std::string> optionWords(const CliCommand* command)
{
    std::vector<std::string> words;
    for (const OptionSpec* optionSpec : optionsOf(command)) {
        words.push_back("--" + plainWord(optionSpec->name));
        if (optionSpec->shortName)
            words.push_back(std::string("-") + optionSpec->shortName);
    }
    return words;
}

// Produces two word lists and two shell functions. A command's branch holds only its own options,
// so a script needs the globals list beside it for the full set.
std::vector<std::string> bashData()
{
    std::vector<std::string> commands;
    for (const auto& command : commandTable())
        commands.push_back(plainWord(command.name));
    std::vector<std::string> out = {
        "_lindquay_cli_commands='" + joined(commands, " ") + "'",
        "_lindquay_cli_globals='" + joined(optionWords(nullptr), " ") + "'",
        "",
        "# The options of the subcommand $1.",
        "_lindquay_cli_options()",
        "{",
        "    case $1 in",
    };
    for (const auto& command : commandTable())
        out.push_back("    " + std::string(command.name) + ") echo '" + joined(optionWords(&command), " ") +
                      "' ;;");
    out.insert(out.end(),
               {
                   "    esac",
                   "}",
                   "",
                   "# What the option $2 of the subcommand $1 takes: nothing for a flag, else \"dir\", "
                   "\"file\", \"text\", or",
                   "# \"choice WORD...\"; \"optional KIND\" for a value that comes only after \"=\".",
                   "_lindquay_cli_value()",
                   "{",
                   "    case $1:$2 in",
               });
    // Writes one case branch per option with a value, under both its names: for a Text option key
    // with the letter k in sort, "sort:--key | sort:-k) echo 'text' ;;". The prefix "*" matches
    // any subcommand.
    auto addValues = [&](const std::string& prefix, const CliCommand* command) {
        for (const OptionSpec* optionSpec : optionsOf(command)) {
            const std::string value = bashValue(*optionSpec);
            if (value.empty())
                continue;
            std::string pattern = prefix + ":--" + optionSpec->name;
            if (optionSpec->shortName)
                pattern += " | " + prefix + ":-" + optionSpec->shortName;
            out.push_back("    " + pattern + ") echo '" + value + "' ;;");
        }
    };
    // The global options come first, as the parser looks them up first.
    addValues("*", nullptr);
    // A shell case runs the first branch that matches, so a command's option with the same name as
    // a global one would never be reached here.
    for (const auto& command : commandTable())
        addValues(command.name, &command);
    out.insert(out.end(), {"    esac", "}"});
    return out;
}

std::string writeBash(const std::string& templateText)
{
    return expandTemplate(templateText, [](const std::string& marker, std::vector<std::string>& out) {
        if (marker != "bash-data")
            return false;
        out = bashData();
        return true;
    });
}

// --- zsh ---

// Text inside a single-quoted _arguments optionSpec: the description between [ ] and the message after ":".
std::string zshQuoted(const std::string& text, bool message)
{
    std::string quoted;
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes: the text is closed, an escaped
        // quote added, and the text opened again, so "it's" becomes "it'\''s".
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '[' || c == ']' || (message && c == ':'))
            quoted += std::string("\\") + c;
        else
            quoted += c;
    }
    return quoted;
}

std::string zshSpec(const OptionSpec& optionSpec)
{
    const std::string description = "[" + zshQuoted(optionSpec.help, false) + "]";
    std::string action;
    switch (optionSpec.kind) {
    case ValueKind::None:
        break;
    case ValueKind::Choice:
    case ValueKind::Encoding: {
        std::vector<std::string> words;
        for (const auto& choice : optionSpec.choices) {
            std::string word;
            // The star is escaped so that zsh takes it literally rather than as a file pattern
            // when it reads the word list.
            for (const char c : plainWord(choice))
                word += c == '*' ? std::string("\\*") : std::string(1, c);
            words.push_back(word);
        }
        action = "(" + joined(words, " ") + ")";
        break;
    }
    case ValueKind::Folder:
    case ValueKind::ExistingFolder:
        action = "_files -/";
        break;
    case ValueKind::File:
        action = "_files";
        break;
    case ValueKind::Text:
    case ValueKind::Number:
    case ValueKind::Pattern:
        // For _arguments a single space means that a value is required but none can be suggested;
        // only the message is shown.
        action = " ";
        break;
    }
    // A value adds ":MESSAGE:ACTION" to the spec, with the value name as the message. A flag adds
    // nothing, which tells zsh that no argument follows.
    const std::string value =
        optionSpec.takesValue() ? ":" + zshQuoted(optionSpec.valueName, true) + ":" + action : "";
    // "--name=": the value follows in the same word after "=" or as the next word; "--name=-": only after
    // "=", and it may be left out.
    const std::string name = "--" + plainWord(optionSpec.name) +
                             (optionSpec.optionalValue  ? "=-"
                              : optionSpec.takesValue() ? "="
                                                        : "");
    // A leading star lets zsh offer the option again after it has been used once.
    const std::string repeat = optionSpec.repeatable ? "*" : "";
    // --help and --version end the line: nothing may follow them.
    const bool alone = std::string(optionSpec.name) == "help" || std::string(optionSpec.name) == "version";
    if (optionSpec.shortName) {
        const std::string shortName = std::string("-") + optionSpec.shortName;
        // The list in parentheses names what is no longer offered once the option is on the line.
        // "(- *)" covers all options and all other arguments; an ordinary option rules out both of
        // its own spellings.
        const std::string exclusion = alone                   ? "(- *)"
                                      : optionSpec.repeatable ? "*"
                                                              : "(" + shortName + " " + name + ")";
        // The braces stand outside the quotes so that the shell expands them into two specs that
        // share one description. A flag quiet with the letter q gives '(-q
        // --quiet)'{-q,--quiet}'[...]'.
        return "'" + exclusion + "'{" + shortName + "," + name + "}'" + description + value + "'";
    }
    return "'" + std::string(alone ? "(- *)" : "") + repeat + name + description + value + "'";
}

std::string writeZsh(const std::string& templateText)
{
    return expandTemplate(templateText, [](const std::string& marker, std::vector<std::string>& out) {
        if (marker == "zsh-globals") {
            for (const OptionSpec* optionSpec : optionsOf(nullptr))
                out.push_back(zshSpec(*optionSpec));
        } else if (marker == "zsh-commands") {
            // zsh separates the word from its description at the colon, which plainWord keeps out
            // of the name.
            for (const auto& command : commandTable())
                out.push_back("'" + plainWord(command.name) + ":" + zshQuoted(command.summary, false) + "'");
        } else if (marker == "zsh-command-cases") {
            // Writes one branch of a case statement per command, filling the array options with
            // the command's own specs. The spaces here are added to the marker's indentation. The
            // global options are left to @zsh-globals@.
            for (const auto& command : commandTable()) {
                out.push_back(std::string(command.name) + ")");
                out.push_back("    options=(");
                for (const auto& optionSpec : command.options)
                    out.push_back("        " + zshSpec(optionSpec));
                out.push_back("    )");
                out.push_back("    ;;");
            }
        } else {
            return false;
        }
        return true;
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Wrong usage gives 2, as distinct from 1 for a run that failed. An unknown format is noticed
    // only after the template has been read and gives 1.
    if (argc != 4) {
        std::cerr << "usage: lindquay_cli_reference man|bash|zsh TEMPLATE OUTPUT\n";
        return 2;
    }
    const std::string format = argv[1];
    try {
        const std::string templateText = readText(argv[2]);
        std::string text;
        if (format == "man")
            text = writeMan(templateText);
        else if (format == "bash")
            text = writeBash(templateText);
        else if (format == "zsh")
            text = writeZsh(templateText);
        else
            throw Failure("unknown format " + format);
        // Opened only once the whole text exists, because opening empties the file: a failed check
        // leaves the earlier output as it was.
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << text;
        // Closing writes out what is still buffered and records a failure in the stream, so the
        // test below covers opening, writing and the final flush, such as on a full disk.
        out.close();
        if (!out)
            throw Failure(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "lindquay_cli_reference: " << argv[2] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
