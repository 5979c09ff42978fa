/*
 * Checks that the command-line parser and the table of commands and options agree. Some tests walk
 * the table, build a line for each option and compare what parseArgs() returns with the option's
 * own description; a parametrised suite runs fixed lines and compares the action, error, command,
 * options and files. Numbers that fill a panel entry are judged in two steps: parseArgs() lets
 * them through, then refuseNumberValues() tests them, so the tests call both in that order.
 * Messages are compared word for word, and a new option that shares a prefix with others can
 * change the expected results here.
 */
#include "TestSupport.h"
#include "cli/CliChecks.h"
#include "cli/CliCommand.h"
#include "cli/CliParser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace lindquay::cli;
using lindquay::test::TempDir;

namespace {

// A value the option takes, as the table describes it.
std::string sampleValue(const OptionSpec& optionSpec, const TempDir& dir)
{
    // Each kind returns a value the parser has to accept. There is no default label; a kind
    // without a case of its own falls through to the empty string at the end, which suits only an
    // option that takes no value.
    switch (optionSpec.kind) {
    case ValueKind::None:
        return {};
    case ValueKind::Text:
        return "-x y"; // texts may begin with "-"
    case ValueKind::Number:
        // The upper limit itself is used, so the test also shows that the range includes its end.
        return std::to_string(optionSpec.max);
    case ValueKind::Choice:
    case ValueKind::Encoding:
        // back() needs a non-empty list, which is why the test requires choices for both of these
        // kinds.
        return optionSpec.choices.back();
    case ValueKind::Folder:
        // This folder is not created, so the parser must accept a path that does not exist yet.
        // ExistingFolder gets the temporary directory itself, which does exist.
        return dir.file("new-folder");
    case ValueKind::ExistingFolder:
        return dir.path().string();
    case ValueKind::File:
        return dir.file("out.txt");
    case ValueKind::Pattern:
        return "*.log";
    }
    return {};
}

// The table is what man pages and shell completion are made from: the parser must read every option as the
// table says, and refuse what the table does not allow.
TEST(CliTable, EveryOptionIsReadAsTheTableDescribesIt)
{
    TempDir dir;
    std::set<std::string> names;
    for (const auto& command : commandTable()) {
        // insert() reports false in .second for a name already in the set, so a command listed
        // twice fails here.
        EXPECT_TRUE(names.insert(command.name).second) << "one name per command: " << command.name;
        // Compares addresses: the lookup must return the table's own element and not a copy. The
        // loop variable has to stay a reference for this to hold.
        EXPECT_EQ(commandNamed(command.name), &command);
        // A copy, so that the global options can be added without touching the table. begin() and
        // end() come from separate calls, so globalOptions() has to return the same container both
        // times.
        std::vector<OptionSpec> options = command.options;
        options.insert(options.end(), globalOptions().begin(), globalOptions().end());
        for (const auto& optionSpec : options) {
            // Adds the command and option to every failure message in this pass of the loop;
            // without it a failing check would not tell which table row it belongs to.
            SCOPED_TRACE(std::string(command.name) + " --" + optionSpec.name);
            // The lookup has to find global options through a command as well, since the list
            // being walked holds both sorts.
            EXPECT_EQ(optionNamed(&command, optionSpec.name)->kind, optionSpec.kind);
            // valueName is the empty string exactly for options that take no value; the two
            // descriptions must not drift apart.
            EXPECT_EQ(optionSpec.takesValue(), *optionSpec.valueName != '\0');
            if (optionSpec.kind == ValueKind::Choice || optionSpec.kind == ValueKind::Encoding) {
                EXPECT_FALSE(optionSpec.choices.empty());
            }
            if (optionSpec.kind == ValueKind::Number) {
                EXPECT_LE(optionSpec.min, optionSpec.max);
            }
            // These two make the parser return Help or Version, so the checks for Run below would
            // fail on them.
            if (std::string(optionSpec.name) == "help" || std::string(optionSpec.name) == "version")
                continue;

            const std::string value = sampleValue(optionSpec, dir);
            std::vector<std::string> args = {command.name, std::string("--") + optionSpec.name};
            // An optional value counts only when joined with "=", as in --name=value. A required
            // value is passed as the next argument, which also proves that a text such as "-x y"
            // is taken as the value and not read as an option. A flag gets nothing added.
            if (optionSpec.optionalValue)
                args.back() += "=" + value;
            else if (optionSpec.takesValue())
                args.push_back(value);
            const ParsedArgs parsed = parseArgs(args);
            // ASSERT ends the test here, since the checks below mean nothing for a line that was
            // refused.
            ASSERT_EQ(parsed.action, ParsedArgs::Action::Run) << parsed.error;
            EXPECT_EQ(parsed.command, &command);
            EXPECT_TRUE(parsed.options.has(optionSpec.name));
            // For a flag, value is the empty string from sampleValue(), so this also fixes that a
            // given flag reads as empty.
            EXPECT_EQ(parsed.options.value(optionSpec.name), value);
            // An entry in files would mean that the value was taken for a file name instead.
            EXPECT_TRUE(parsed.files.empty());

            if (optionSpec.optionalValue) {
                // Left out, the value is empty, and the next word is no value of it.
                const ParsedArgs alone =
                    parseArgs({command.name, std::string("--") + optionSpec.name, value});
                ASSERT_EQ(alone.action, ParsedArgs::Action::Run) << alone.error;
                // "unset" is the fallback, so an option given without a value can be told from one
                // that was not given at all.
                EXPECT_EQ(alone.options.value(optionSpec.name, "unset"), "");
                EXPECT_EQ(alone.files, std::vector<std::string>{value});
            } else if (optionSpec.takesValue()) {
                // The option is the last word, so there is no next argument to take as its value.
                EXPECT_EQ(parseArgs({command.name, std::string("--") + optionSpec.name}).error,
                          std::string("option '--") + optionSpec.name + "' needs a value");
            } else {
                EXPECT_EQ(parseArgs({command.name, std::string("--") + optionSpec.name + "=1"}).error,
                          std::string("option '--") + optionSpec.name + "' takes no value");
            }
            // Values the parser must turn down, by kind. The list stays empty for the other kinds,
            // and the loop below then does nothing.
            std::vector<std::string> refused;
            if (optionSpec.kind == ValueKind::Choice)
                refused.push_back("bogus");
            if (optionSpec.kind == ValueKind::Number) {
                refused.push_back("1x");
                // Subtracting 1 from INT64_MIN would overflow, and there is no smaller number to
                // try in that case.
                if (optionSpec.min > INT64_MIN)
                    refused.push_back(std::to_string(optionSpec.min - 1));
                refused.push_back(std::to_string(optionSpec.max + 1));
                // About 10^20, while a 64-bit signed integer ends near 9.2 x 10^18. The value
                // cannot even be converted, yet it must be refused in the same way as one just
                // past the limit.
                refused.push_back("99999999999999999999");
                // A sign without digits is no number.
                refused.push_back("-");
            }
            // The bad value is joined with "=", so that "-" or a negative number reaches the
            // option, and so that an option with an optional value takes it too. With a minimum of
            // 1, for example, the line holds --name=0.
            for (const auto& bad : refused) {
                const ParsedArgs r =
                    parseArgs({command.name, std::string("--") + optionSpec.name + "=" + bad});
                if (optionSpec.kind == ValueKind::Number && optionSpec.entry) {
                    // A number box's value is refused in the box's own words, naming the option.
                    ASSERT_EQ(r.action, ParsedArgs::Action::Run) << r.error;
                    const std::string refusal = refuseNumberValues(command, r.options);
                    // rfind() with start position 0 can match only at the very beginning, so this
                    // tests that the message starts with the quoted label of the box. An empty
                    // string, which stands for no refusal, fails here as well.
                    EXPECT_EQ(refusal.rfind("“", 0), 0) << bad << ": " << refusal;
                    EXPECT_TRUE(refusal.ends_with(std::string("（对应选项 --") + optionSpec.name + "）"))
                        << bad << ": " << refusal;
                    // The checks after this are for values the parser itself refuses, and this one
                    // passed the parser.
                    continue;
                }
                // Choices, and numbers without a panel entry, are refused at once, with the
                // option's full name at the start of the message.
                EXPECT_EQ(r.action, ParsedArgs::Action::UsageError) << bad;
                EXPECT_EQ(r.error.rfind(std::string("--") + optionSpec.name + ": ", 0), 0) << r.error;
            }
        }
    }
}

TEST(CliTable, RefusalsSayWhatIsWrongWithTheValue)
{
    // The message lists the accepted choices and repeats the word that was given.
    EXPECT_EQ(parseArgs({"headtail", "--number", "comma"}).error,
              "--number: takes tab or space, not 'comma'");
    // Numbers that fill no panel entry are refused by the parser.
    EXPECT_EQ(parseArgs({"split", "--jobs", "99999999999999999999"}).error,
              "--jobs: 99999999999999999999 is out of range (1 to 16)");
    // Blanks around the number are dropped but the plus sign is kept: " +0 " is shown as +0. It is
    // read as 0 and refused because the range starts at 1, not because of its form.
    EXPECT_EQ(parseArgs({"split", "--jobs", " +0 "}).error, "--jobs: +0 is out of range (1 to 16)");
    EXPECT_EQ(parseArgs({"split", "--jobs", "1.5"}).error, "--jobs: '1.5' is not a whole number");
    EXPECT_EQ(parseArgs({"split", "--undo-copy-limit", "+"}).error,
              "--undo-copy-limit: '+' is not a whole number");
}

// A number box's option takes the box's range and is refused with the box's message, as the window does.
TEST(CliTable, NumberBoxesAreRefusedAsTheirCommandRefusesThem)
{
    // Runs both steps and returns the message, or an empty string when the numbers are accepted.
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    const auto refusal = [](std::vector<std::string> args) {
        const ParsedArgs r = parseArgs(args);
        EXPECT_EQ(r.action, ParsedArgs::Action::Run) << r.error;
        return refuseNumberValues(*r.command, r.options);
    };
    // One message serves for each of the four bad values below: too large for 64 bits, zero, a
    // fraction and a lone sign. The parser, in contrast, words "out of range" and "not a whole
    // number" differently.
    const std::string lines =
        "“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --lines）";
    EXPECT_EQ(refusal({"split", "--lines", "99999999999999999999"}), lines);
    EXPECT_EQ(refusal({"split", "--lines", " +0 "}), lines);
    EXPECT_EQ(refusal({"split", "--lines", "1.5"}), lines);
    EXPECT_EQ(refusal({"split", "--lines", "+"}), lines);
    // Blanks around 7 are allowed, and --title-lines accepts 0 although --lines starts at 1. An
    // empty result means that nothing was refused.
    EXPECT_EQ(refusal({"split", "--lines", " 7 ", "--title-lines", "0"}), "");
    // Blank is the command's to ask for or fill in.
    EXPECT_EQ(refusal({"split", "--lines", "  "}), "");
    // Only the second number is at fault: 1 is the lowest value allowed and 0 lies just below it,
    // so the message has to name --to and not --from.
    EXPECT_EQ(refusal({"delete", "--from", "1", "--to", "0"}),
              "“行至第…行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --to）");
    // 32768 is one more than the largest value this box takes.
    EXPECT_EQ(refusal({"merge", "--blank-lines", "32768"}),
              "“文件之间插入…条空行”中应填写 0 至 32767 之间的整数，请重新输入！（对应选项 --blank-lines）");
    // Compares each command's number options with the box they fill, so that a range changed in
    // one place only is noticed. Global options such as --jobs are not in command.options and are
    // not covered here.
    for (const auto& command : commandTable()) {
        for (const auto& optionSpec : command.options) {
            if (optionSpec.kind != ValueKind::Number)
                continue;
            SCOPED_TRACE(std::string(command.name) + " --" + optionSpec.name);
            // Has to be an ASSERT, because the next two lines dereference entry.
            ASSERT_TRUE(optionSpec.entry) << "every number of a command fills a box";
            EXPECT_EQ(optionSpec.min, lindquay::numberEntry(*optionSpec.entry).min);
            EXPECT_EQ(optionSpec.max, lindquay::numberEntry(*optionSpec.entry).max);
        }
    }
}

using Action = ParsedArgs::Action;

// One command line with the result expected from it. The cases use designated initialisers, which
// C++ accepts only in declaration order, so moving a field breaks them. A field left out keeps its
// default, which describes a successful run with no options and no files.
struct GrammarCase
{
    // Becomes the last part of the test's name. GoogleTest requires it to be unique within the
    // suite and to hold only letters, digits and underscores.
    const char* name;
    // The words after the program name, so a case may begin with a command or with a global
    // option.
    std::vector<std::string> args;
    Action action = Action::Run;
    // Compared on success too, where the default demands that no error text is left behind.
    std::string error = {};                                       // UsageError: the whole line
    std::string command = {};                                     // the command named, "" for none
    std::map<std::string, std::vector<std::string>> options = {}; // every option given, with its values
    std::vector<std::string> files = {};
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// GrammarCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const GrammarCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every option the line may have given, with the values it holds.
std::map<std::string, std::vector<std::string>> givenOptions(const ParsedArgs& parsed)
{
    // Starts from a copy of the global options, which may be given even when no command was
    // recognised; the command's own are added only if there is one.
    std::vector<OptionSpec> options = globalOptions();
    if (parsed.command)
        options.insert(options.end(), parsed.command->options.begin(), parsed.command->options.end());
    // The map sorts by name, so the order in which options were typed does not matter in the
    // comparison. The order of repeated values of one option is kept in its vector.
    std::map<std::string, std::vector<std::string>> given;
    for (const auto& optionSpec : options) {
        if (parsed.options.has(optionSpec.name))
            given[optionSpec.name] = parsed.options.values(optionSpec.name);
    }
    return given;
}

// Holds no state; it only ties GrammarCase to the parametrised test below.
class CliGrammar : public ::testing::TestWithParam<GrammarCase>
{
};

TEST_P(CliGrammar, ReadsTheLineAsGetoptLongDoes)
{
    const GrammarCase& c = GetParam();
    const ParsedArgs parsed = parseArgs(c.args);
    EXPECT_EQ(parsed.action, c.action) << parsed.error;
    EXPECT_EQ(parsed.error, c.error);
    // A null command is turned into an empty string to match the field's default. This is checked
    // before the early return, so the error cases also fix which command was recognised: "--re
    // sort" fails at --re but still reports sort.
    EXPECT_EQ(parsed.command ? std::string(parsed.command->name) : std::string(), c.command);
    if (c.action == Action::UsageError)
        return; // what was read before the error is not used
    // The whole map is compared, so an option that was set without being on the line fails as well
    // as one that is missing.
    EXPECT_EQ(givenOptions(parsed), c.options);
    EXPECT_EQ(parsed.files, c.files);
}

// A given flag holds one empty string, however often it was repeated: --desc --descending still
// gives a single entry.
const std::vector<std::string> kFlag = {""};

// Prefixes are matched against the options valid at that point. For sort, --desc fits only
// --descending, while --d also fits --data-dir and --dry-run and is refused. Before the command
// only global options count, so --line means --line-ending there, but after split it could be
// --lines too. An exact name wins: --report is accepted although --report-file begins the same
// way. Errors are told in the order of the line, except that -h anywhere in it gives help instead.
// The lambda at the end takes each test's name from its case.
INSTANTIATE_TEST_SUITE_P(
    CliTable, CliGrammar,
    ::testing::Values(
        // Long names cut short, as long as no other option begins the same way.
        GrammarCase{.name = "unique_prefix",
                    .args = {"sort", "--desc", "a"},
                    .command = "sort",
                    .options = {{"descending", kFlag}},
                    .files = {"a"}},
        GrammarCase{.name = "prefix_with_value_after_equals",
                    .args = {"sort", "--ord=natural"},
                    .command = "sort",
                    .options = {{"order", {"natural"}}}},
        GrammarCase{.name = "prefix_with_value_after_it",
                    .args = {"merge", "--o", "m.txt", "--blank", "2"},
                    .command = "merge",
                    .options = {{"out", {"m.txt"}}, {"blank-lines", {"2"}}}},
        GrammarCase{.name = "prefix_of_a_global_option_before_the_command",
                    .args = {"--line", "lf", "sort"},
                    .command = "sort",
                    .options = {{"line-ending", {"lf"}}}},
        GrammarCase{.name = "prefix_of_a_longer_name_that_is_not_an_option_here",
                    .args = {"split", "--title", "2"},
                    .command = "split",
                    .options = {{"title-lines", {"2"}}}},
        GrammarCase{.name = "help_by_a_prefix",
                    .args = {"sort", "--he"},
                    .action = Action::Help,
                    .command = "sort",
                    .options = {{"help", kFlag}}},
        GrammarCase{.name = "version_by_a_prefix",
                    .args = {"--vers"},
                    .action = Action::Version,
                    .options = {{"version", kFlag}}},
        GrammarCase{.name = "ambiguous_prefix",
                    .args = {"sort", "--d", "a"},
                    .action = Action::UsageError,
                    .error = "ambiguous option '--d' for sort: --data-dir, --descending or --dry-run (see "
                             "lindquay-cli sort --help)",
                    .command = "sort"},
        GrammarCase{.name = "ambiguous_prefix_names_every_candidate",
                    .args = {"sort", "--re=json"},
                    .action = Action::UsageError,
                    .error = "ambiguous option '--re' for sort: --recursive, --report, --report-file or "
                             "--reverse-file (see "
                             "lindquay-cli sort --help)",
                    .command = "sort"},
        GrammarCase{.name = "ambiguous_prefix_before_the_command",
                    .args = {"--re", "sort"},
                    .action = Action::UsageError,
                    .error = "ambiguous option '--re': --recursive, --report or --report-file (see "
                             "lindquay-cli --help)",
                    .command = "sort"},
        GrammarCase{
            .name = "ambiguous_only_among_this_commands_options",
            .args = {"split", "--line", "5"},
            .action = Action::UsageError,
            .error = "ambiguous option '--line' for split: --line-ending or --lines (see lindquay-cli "
                     "split --help)",
            .command = "split"},
        GrammarCase{.name = "a_command_option_is_not_known_before_the_command",
                    .args = {"--desc", "sort"},
                    .action = Action::UsageError,
                    .error = "unknown option '--desc' (see lindquay-cli --help)",
                    .command = "sort"},
        // A name given whole wins over the longer names it begins.
        GrammarCase{.name = "exact_name_wins_over_a_longer_one",
                    .args = {"--report", "json", "sort"},
                    .command = "sort",
                    .options = {{"report", {"json"}}}},
        GrammarCase{.name = "prefix_of_the_longer_one",
                    .args = {"sort", "--report-f", "r.json"},
                    .command = "sort",
                    .options = {{"report-file", {"r.json"}}}},
        // Values after "=".
        GrammarCase{.name = "empty_value_after_equals",
                    .args = {"headtail", "--head=", "--tail=x"},
                    .command = "headtail",
                    .options = {{"head", {""}}, {"tail", {"x"}}}},
        GrammarCase{.name = "equals_sign_inside_the_value",
                    .args = {"find", "--key=a=b"},
                    .command = "find",
                    .options = {{"key", {"a=b"}}}},
        GrammarCase{.name = "flag_given_a_value",
                    .args = {"sort", "--descending="},
                    .action = Action::UsageError,
                    .error = "option '--descending' takes no value",
                    .command = "sort"},
        GrammarCase{.name = "flag_by_a_prefix_given_a_value",
                    .args = {"sort", "--desc=yes"},
                    .action = Action::UsageError,
                    .error = "option '--descending' takes no value",
                    .command = "sort"},
        GrammarCase{.name = "value_missing_at_the_end",
                    .args = {"merge", "a", "--o"},
                    .action = Action::UsageError,
                    .error = "option '--out' needs a value",
                    .command = "merge"},
        // An option that takes a value takes the next argument, whatever it looks like.
        GrammarCase{.name = "value_that_looks_like_a_short_option",
                    .args = {"find", "--key", "-q", "a"},
                    .command = "find",
                    .options = {{"key", {"-q"}}},
                    .files = {"a"}},
        GrammarCase{.name = "value_that_looks_like_the_end_of_options",
                    .args = {"find", "--key", "--", "--desc"},
                    .action = Action::UsageError,
                    .error = "unknown option '--desc' for find (see lindquay-cli find --help)",
                    .command = "find"},
        GrammarCase{.name = "value_that_looks_like_help",
                    .args = {"find", "--key", "--help"},
                    .command = "find",
                    .options = {{"key", {"--help"}}}},
        GrammarCase{.name = "negative_numbers",
                    .args = {"delete", "--from", "-5", "--to=-1"},
                    .command = "delete",
                    .options = {{"from", {"-5"}}, {"to", {"-1"}}}},
        GrammarCase{.name = "empty_value_after_the_name",
                    .args = {"find", "--key", "", ""},
                    .command = "find",
                    .options = {{"key", {""}}},
                    .files = {""}},
        // "--" ends the options; files stand anywhere.
        GrammarCase{.name = "double_dash_ends_the_options",
                    .args = {"sort", "--", "--desc", "-q", "-", "--"},
                    .command = "sort",
                    .files = {"--desc", "-q", "-", "--"}},
        GrammarCase{.name = "double_dash_before_the_command",
                    .args = {"-q", "--", "sort"},
                    .options = {{"quiet", kFlag}},
                    .files = {"sort"}},
        GrammarCase{.name = "options_after_the_files",
                    .args = {"sort", "a", "--desc", "-", "b", "-q", "--line-ending=lf"},
                    .command = "sort",
                    .options = {{"descending", kFlag}, {"quiet", kFlag}, {"line-ending", {"lf"}}},
                    .files = {"a", "-", "b"}},
        GrammarCase{.name = "a_file_named_like_a_command",
                    .args = {"sort", "merge"},
                    .command = "sort",
                    .files = {"merge"}},
        // Short options.
        GrammarCase{.name = "bundled_short_flags",
                    .args = {"-qh", "sort"},
                    .action = Action::Help,
                    .command = "sort",
                    .options = {{"quiet", kFlag}, {"help", kFlag}}},
        GrammarCase{.name = "unknown_letter_in_a_bundle",
                    .args = {"sort", "-qx"},
                    .action = Action::UsageError,
                    .error = "unknown option '-x' for sort (see lindquay-cli sort --help)",
                    .command = "sort"},
        GrammarCase{.name = "dash_and_digit_is_an_option",
                    .args = {"sort", "-5"},
                    .action = Action::UsageError,
                    .error = "unknown option '-5' for sort (see lindquay-cli sort --help)",
                    .command = "sort"},
        // Repeated options: every value in order; a flag holds one.
        GrammarCase{.name = "repeated_values_in_order",
                    .args = {"--ext", "*.log", "merge", "--blank-lines", "3", "--ext=*.md", "--blank", "0"},
                    .command = "merge",
                    .options = {{"ext", {"*.log", "*.md"}}, {"blank-lines", {"3", "0"}}}},
        GrammarCase{.name = "repeated_flag",
                    .args = {"-q", "sort", "--desc", "--descending", "-qq"},
                    .command = "sort",
                    .options = {{"quiet", kFlag}, {"descending", kFlag}}},
        // Unknown names, and which error is told.
        GrammarCase{.name = "unknown_option_with_a_value",
                    .args = {"sort", "--bogus=1"},
                    .action = Action::UsageError,
                    .error = "unknown option '--bogus' for sort (see lindquay-cli sort --help)",
                    .command = "sort"},
        GrammarCase{.name = "unknown_command",
                    .args = {"sorted", "--help"},
                    .action = Action::UsageError,
                    .error = "unknown command 'sorted' (see lindquay-cli --help)"},
        GrammarCase{.name = "commands_are_not_cut_short",
                    .args = {"so", "a"},
                    .action = Action::UsageError,
                    .error = "unknown command 'so' (see lindquay-cli --help)"},
        GrammarCase{.name = "the_first_error_is_told",
                    .args = {"split", "--jobs", "x", "--bogus", "--d"},
                    .action = Action::UsageError,
                    .error = "--jobs: 'x' is not a whole number",
                    .command = "split"},
        GrammarCase{.name = "help_wins_over_errors",
                    .args = {"split", "--bogus", "--jobs=x", "-h"},
                    .action = Action::Help,
                    .command = "split",
                    .options = {{"help", kFlag}}}),
    [](const auto& info) { return info.param.name; });

// Mixes files, an option with a value, a flag and "--" in one line. "k" goes to --key, while the
// lone "-" and the empty string count as files. After "--" the words --key and -q are files as
// well.
TEST(CliTable, FilesKeepTheirOrderAroundOptions)
{
    const ParsedArgs r =
        parseArgs({"find", "b", "--key", "k", "-", "--ignore-case", "", "--", "--key", "-q"});
    ASSERT_EQ(r.action, ParsedArgs::Action::Run) << r.error;
    EXPECT_EQ(r.files, (std::vector<std::string>{"b", "-", "", "--key", "-q"}));
    // Still the first value, because the second --key stands after "--" and is no option.
    EXPECT_EQ(r.options.value("key"), "k");
    // The same holds for -q, which would otherwise have set quiet.
    EXPECT_FALSE(r.options.has("quiet"));
}

} // namespace
