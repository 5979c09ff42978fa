// The man page and the bash and zsh completion of lindquay-cli are written from the option table by the
// build. These tests meet them as a user does, bash and zsh completing command lines and man showing the
// page, and hold what they offer against the table, so neither can fall behind an option that is added or
// renamed.

#include "TestSupport.h"
#include "cli/CliCommand.h"
#include "job/JobReport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace lindquay::cli;
using lindquay::test::TempDir;

namespace {

using Words = std::set<std::string>;

struct Run
{
    int status;
    std::string out;
};

Run run(const std::string& command)
{
    Run r{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        r.out.append(buf, n);
    r.status = ::pclose(pipe);
    return r;
}

std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool haveProgram(const std::string& name)
{
    return run("command -v " + name + " >/dev/null 2>&1").status == 0;
}

std::vector<const OptionSpec*> optionsOf(const CliCommand& command)
{
    std::vector<const OptionSpec*> specs;
    for (const auto& optionSpec : command.options)
        specs.push_back(&optionSpec);
    for (const auto& optionSpec : globalOptions())
        specs.push_back(&optionSpec);
    return specs;
}

Words longOptions(const CliCommand& command)
{
    Words words;
    for (const OptionSpec* optionSpec : optionsOf(command))
        words.insert(std::string("--") + optionSpec->name);
    return words;
}

Words commandNames()
{
    Words words;
    for (const auto& command : commandTable())
        words.insert(command.name);
    return words;
}

enum class Shell { Bash, Zsh };

std::string shellName(Shell shell)
{
    return shell == Shell::Bash ? "bash" : "zsh";
}

// What the shell offers at a TAB after each line (the cursor at its end).
std::vector<Words> complete(Shell shell, const std::vector<std::string>& lines)
{
    TempDir dir;
    std::string input;
    for (const auto& line : lines)
        input += line + '\n';
    const std::string inputFile = dir.write("lines", input);
    const std::string harness = LINDQUAY_COMPLETION_TESTS;
    const std::string command =
        shell == Shell::Bash
            ? "bash " + quoted(harness + "/bash-complete.sh") + " " + quoted(LINDQUAY_BASH_COMPLETION)
            : "zsh -f " + quoted(harness + "/zsh-complete.zsh") + " " + quoted(LINDQUAY_ZSH_COMPLETION_DIR);
    const Run r = run(command + " < " + quoted(inputFile) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Words> offered(1);
    std::istringstream out(r.out);
    for (std::string word; std::getline(out, word);) {
        if (word == "--end--")
            offered.emplace_back();
        else
            offered.back().insert(word);
    }
    offered.pop_back();
    EXPECT_EQ(offered.size(), lines.size()) << r.out;
    offered.resize(lines.size());
    return offered;
}

class CliCompletion : public testing::TestWithParam<Shell>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Shell::Zsh && !haveProgram("zsh"))
            GTEST_SKIP() << "zsh is not installed: its completion is not tried";
    }

    // The shell offers some words that are no option or value of ours: bash "--" (the end of the options).
    Words offered(const Words& words) const
    {
        Words ours = words;
        ours.erase("--");
        return ours;
    }
};

TEST_P(CliCompletion, OffersEveryCommandAndAfterTheGlobalOptionsToo)
{
    const auto offered = complete(
        GetParam(), {"lindquay-cli ", "lindquay-cli --encoding utf-8 -q ", "lindquay-cli --data-dir=/tmp "});
    for (const auto& words : offered)
        EXPECT_EQ(words, commandNames());
}

TEST_P(CliCompletion, OffersEachCommandItsOwnOptionsAndTheGlobalOnes)
{
    std::vector<std::string> lines;
    for (const auto& command : commandTable()) {
        lines.push_back(std::string("lindquay-cli ") + command.name + " --");
        // The command is found behind a global option with its value, and after a file.
        lines.push_back(std::string("lindquay-cli --line-ending lf ") + command.name + " a.txt --");
    }
    const auto offered = complete(GetParam(), lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(this->offered(offered[i]), longOptions(commandTable()[i / 2])) << lines[i];
}

TEST_P(CliCompletion, OffersTheValuesOfEveryOptionWithAListOfThem)
{
    std::vector<std::string> lines;
    std::vector<Words> expected;
    for (const auto& command : commandTable()) {
        for (const OptionSpec* optionSpec : optionsOf(command)) {
            if (optionSpec->kind != ValueKind::Choice && optionSpec->kind != ValueKind::Encoding)
                continue;
            const Words choices(optionSpec->choices.begin(), optionSpec->choices.end());
            // A value that may be left out comes only after "=": the next word is no value of it.
            const std::string apart = optionSpec->optionalValue ? "=" : " ";
            for (const std::string form : {" ", "="}) {
                if (form != apart && form == " ")
                    continue;
                lines.push_back(std::string("lindquay-cli ") + command.name + " --" + optionSpec->name +
                                form);
                expected.push_back(choices);
            }
            // A prefix narrows them.
            const std::string first = optionSpec->choices.front();
            Words narrowed;
            for (const auto& c : optionSpec->choices) {
                if (c.rfind(first.substr(0, 2), 0) == 0)
                    narrowed.insert(c);
            }
            lines.push_back(std::string("lindquay-cli ") + command.name + " --" + optionSpec->name + apart +
                            first.substr(0, 2));
            expected.push_back(narrowed);
        }
    }
    ASSERT_FALSE(lines.empty());
    const auto offered = complete(GetParam(), lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(offered[i], expected[i]) << lines[i];
}

// A value that may be left out is never the next word: after "--dry-run " come the files.
TEST_P(CliCompletion, OffersFilesAfterAnOptionWhoseValueMayBeLeftOut)
{
    TempDir dir;
    dir.write("notes.txt", "x\n");
    const std::string prefix = dir.path().string() + "/no";
    const auto offered =
        complete(GetParam(), {"lindquay-cli sort --dry-run " + prefix, "lindquay-cli sort --dry-run st"});
    ASSERT_EQ(offered.size(), 2u);
    bool file = false;
    for (const auto& word : offered[0])
        file = file || word == dir.file("notes.txt") || word == "notes.txt";
    EXPECT_TRUE(file);
    EXPECT_EQ(offered[1].count("stat"), 0u);
}

// Sort's and Remove duplicates' options for fields, order, shuffling and copies, by the prefixes a user
// types.
TEST_P(CliCompletion, OffersSortsAndDedupsOwnOptionsByTheirPrefixes)
{
    const std::vector<std::pair<std::string, Words>> cases = {
        {"lindquay-cli sort --sh", {"--shuffle"}},
        {"lindquay-cli sort --se", {"--seed", "--separator"}},
        {"lindquay-cli sort --fi", {"--field", "--files0-from"}},
        {"lindquay-cli sort --rev", {"--reverse-file"}},
        {"lindquay-cli sort --order le", {"length"}},
        {"lindquay-cli dedup --uni", {"--unique-only"}},
        {"lindquay-cli dedup --ignore-", {"--ignore-case", "--ignore-space"}},
        {"lindquay-cli dedup --co", {"--count"}},
        {"lindquay-cli dedup --sep", {"--separator"}},
    };
    std::vector<std::string> lines;
    for (const auto& [line, words] : cases)
        lines.push_back(line);
    const auto offered = complete(GetParam(), lines);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(this->offered(offered[i]), cases[i].second) << lines[i];
}

TEST_P(CliCompletion, OffersFilesAsArgumentsAndFoldersWhereAFolderGoes)
{
    TempDir dir;
    dir.write("notes.txt", "x\n");
    std::filesystem::create_directory(dir.path() / "nested");
    const std::string prefix = dir.path().string() + "/n";
    const auto offered =
        complete(GetParam(), {"lindquay-cli sort " + prefix, "lindquay-cli split --lines 5 --out " + prefix,
                              "lindquay-cli --folder " + prefix, "lindquay-cli merge --out=" + prefix});
    // What is offered in the folder: zsh also lists the folders of the path on the way, so look for the two
    // names only.
    auto offers = [&](const Words& words, const std::string& name) {
        for (auto word : words) {
            while (word.size() > 1 && word.back() == '/')
                word.pop_back();
            if (word == name || word == dir.file(name))
                return true;
        }
        return false;
    };
    for (const std::size_t i : {0, 3}) {
        EXPECT_TRUE(offers(offered[i], "notes.txt")) << i;
        EXPECT_TRUE(offers(offered[i], "nested")) << i;
    }
    for (const std::size_t i : {1, 2}) {
        EXPECT_FALSE(offers(offered[i], "notes.txt")) << i;
        EXPECT_TRUE(offers(offered[i], "nested")) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, CliCompletion, testing::Values(Shell::Bash, Shell::Zsh),
                         [](const testing::TestParamInfo<Shell>& info) { return shellName(info.param); });

// Where a usage line or a value name spells the values out ("--order bytes|nocase|...", "crlf|lf"), it spells
// those of the table, so a value added to the table cannot be missing from --help.
TEST(CliTableSpelling, ValuesSpelledOutInUsageAreTheOptionsValues)
{
    auto spelled = [](const std::string& text) {
        Words values;
        std::string rest = text;
        for (std::size_t bar; (bar = rest.find('|')) != std::string::npos; rest = rest.substr(bar + 1))
            values.insert(rest.substr(0, bar));
        values.insert(rest);
        return values;
    };
    int checked = 0;
    for (const auto& command : commandTable()) {
        const std::string synopsis = command.synopsis;
        const std::regex valueList("--([a-z-]+) ([^ ()\\[\\]|]+(\\|[^ ()\\[\\]|]+)+)");
        for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), valueList);
             it != std::sregex_iterator(); ++it) {
            const OptionSpec* optionSpec = optionNamed(&command, (*it)[1].str());
            ASSERT_NE(optionSpec, nullptr) << command.name << ": " << (*it)[0];
            EXPECT_EQ(spelled((*it)[2].str()), Words(optionSpec->choices.begin(), optionSpec->choices.end()))
                << command.name << ": " << (*it)[0];
            ++checked;
        }
        for (const OptionSpec* optionSpec : optionsOf(command)) {
            const std::string valueName = optionSpec->valueName;
            if (valueName.find('|') == std::string::npos)
                continue;
            EXPECT_EQ(spelled(valueName), Words(optionSpec->choices.begin(), optionSpec->choices.end()))
                << optionSpec->name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

#ifdef LINDQUAY_MAN_PAGE
// The page as man shows it: its sections and what each holds, without the formatting.
std::map<std::string, std::string> manSections()
{
    const std::string man = "MANWIDTH=200 man --warnings -l -P cat " + quoted(LINDQUAY_MAN_PAGE);
    const Run warnings = run(man + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.out, "");
    const Run r = run(man + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> sections;
    std::string current;
    std::istringstream page(r.out);
    for (std::string line; std::getline(page, line);) {
        if (!line.empty() && line[0] != ' ')
            current = line; // "GLOBAL OPTIONS"
        else if (line.rfind("   ", 0) == 0 && line.size() > 3 && line[3] != ' ')
            current = line.substr(3); // a subsection: "split"
        else
            sections[current] += line + '\n';
    }
    return sections;
}

TEST(CliManPage, DescribesEveryCommandWithItsUsageOptionsValuesAndAnExample)
{
    if (!haveProgram("man"))
        GTEST_SKIP() << "man is not installed: the page is not shown";
    const auto sections = manSections();
    for (const auto& command : commandTable()) {
        SCOPED_TRACE(command.name);
        const auto it = sections.find(command.name);
        ASSERT_NE(it, sections.end());
        const std::string& text = it->second;
        EXPECT_NE(text.find(std::string("lindquay-cli [global options] ") + command.name), std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("       lindquay-cli ") + command.name + " "), std::string::npos)
            << "no example\n"
            << text;
        for (const auto& optionSpec : command.options) {
            // An option with a short name is shown with it first: "-l, --files-with-matches".
            const std::string shortName =
                optionSpec.shortName ? std::string("-") + optionSpec.shortName + ", " : std::string();
            EXPECT_NE(text.find("       " + shortName + "--" + optionSpec.name), std::string::npos)
                << optionSpec.name;
            // The help as written, but for its first letter (a capital in the page).
            EXPECT_NE(text.find(std::string(optionSpec.help).substr(1)), std::string::npos)
                << optionSpec.help;
            for (const auto& choice : optionSpec.choices)
                EXPECT_NE(text.find(choice), std::string::npos) << optionSpec.name << " " << choice;
        }
    }
    // Sort's and Remove duplicates' further modes each have an example.
    for (const auto& [command, example] : std::vector<std::pair<std::string, std::string>>{
             {"sort", "lindquay-cli sort --field 3 --separator comma"},
             {"sort", "lindquay-cli sort --order length"},
             {"sort", "lindquay-cli sort --reverse-file"},
             {"sort", "lindquay-cli sort --shuffle --seed"},
             {"dedup", "lindquay-cli dedup --unique-only"},
             {"dedup", "lindquay-cli dedup --count"},
             {"dedup", "lindquay-cli dedup --field 1"}})
        EXPECT_NE(sections.at(command).find(example), std::string::npos) << example;
    const auto global = sections.find("GLOBAL OPTIONS");
    ASSERT_NE(global, sections.end());
    for (const auto& optionSpec : globalOptions()) {
        std::string head = std::string("--") + optionSpec.name;
        if (optionSpec.shortName)
            head = std::string("-") + optionSpec.shortName + ", " + head;
        EXPECT_NE(global->second.find("       " + head), std::string::npos) << head;
        for (const auto& choice : optionSpec.choices)
            EXPECT_NE(global->second.find(choice), std::string::npos) << optionSpec.name << " " << choice;
    }
    EXPECT_TRUE(sections.count("EXIT STATUS"));
}

// The names of a JSON value's fields: "totals.linesRead" for a nested object's, "files[]" and
// "files[].path" for an array of objects.
void addFieldNames(const nlohmann::json& value, const std::string& prefix, Words& names)
{
    for (const auto& [key, field] : value.items()) {
        const std::string name = prefix + key;
        if (field.is_object()) {
            addFieldNames(field, name + ".", names);
        } else if (field.is_array() && !field.empty() && field.front().is_object()) {
            names.insert(name + "[]");
            addFieldNames(field.front(), name + "[].", names);
        } else {
            names.insert(name);
        }
    }
}

// Every field a report can hold is described in REPORTS, and every field described there is one a report
// holds.
TEST(CliManPage, DescribesEveryFieldOfTheJsonReport)
{
    if (!haveProgram("man"))
        GTEST_SKIP() << "man is not installed: the page is not shown";
    lindquay::JobReport split;
    split.command = "split";
    split.outcome = "completed";
    lindquay::FileFigures piece;
    piece.path = "a\xff.txt"; // no UTF-8: its bytes too
    piece.notes = {"a note"};
    piece.outputs = {"out/a-1.txt"};
    split.files.push_back(piece);
    split.notes = {"a note"};
    lindquay::JobReport undo;
    undo.command = "undo";
    undo.outcome = "completed";
    undo.files.push_back(piece);
    Words fields;
    for (const lindquay::JobReport* report : {&split, &undo})
        addFieldNames(nlohmann::json::parse(report->toJson()), "", fields);
    EXPECT_EQ(nlohmann::json::parse(split.toJson())["version"], lindquay::kReportVersion);

    const auto sections = manSections();
    const auto reports = sections.find("REPORTS");
    ASSERT_NE(reports, sections.end());
    Words described;
    const std::regex term(R"(       ([A-Za-z_]+(\[\])?(\.[A-Za-z_]+)?))");
    std::istringstream text(reports->second);
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (std::regex_match(line, m, term))
            described.insert(m[1]);
    }
    EXPECT_EQ(described, fields);
}
#endif

} // namespace
