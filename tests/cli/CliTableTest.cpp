#include "TestSupport.h"
#include "cli/CliChecks.h"
#include "cli/CliCommand.h"
#include "cli/CliParser.h"

#include <gtest/gtest.h>

#include <set>

using namespace lindquay::cli;
using lindquay::test::TempDir;

namespace {

// A value the option takes, as the table describes it.
std::string sampleValue(const OptionSpec& optionSpec, const TempDir& dir)
{
    switch (optionSpec.kind) {
    case ValueKind::None:
        return {};
    case ValueKind::Text:
        return "-x y"; // texts may begin with "-"
    case ValueKind::Number:
        return std::to_string(optionSpec.max);
    case ValueKind::Choice:
    case ValueKind::Encoding:
        return optionSpec.choices.back();
    case ValueKind::Folder:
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
        EXPECT_TRUE(names.insert(command.name).second) << "one name per command: " << command.name;
        EXPECT_EQ(commandNamed(command.name), &command);
        std::vector<OptionSpec> options = command.options;
        options.insert(options.end(), globalOptions().begin(), globalOptions().end());
        for (const auto& optionSpec : options) {
            SCOPED_TRACE(std::string(command.name) + " --" + optionSpec.name);
            EXPECT_EQ(optionNamed(&command, optionSpec.name)->kind, optionSpec.kind);
            EXPECT_EQ(optionSpec.takesValue(), *optionSpec.valueName != '\0');
            if (optionSpec.kind == ValueKind::Choice || optionSpec.kind == ValueKind::Encoding) {
                EXPECT_FALSE(optionSpec.choices.empty());
            }
            if (optionSpec.kind == ValueKind::Number) {
                EXPECT_LE(optionSpec.min, optionSpec.max);
            }
            if (std::string(optionSpec.name) == "help" || std::string(optionSpec.name) == "version")
                continue;

            const std::string value = sampleValue(optionSpec, dir);
            std::vector<std::string> args = {command.name, std::string("--") + optionSpec.name};
            if (optionSpec.takesValue())
                args.push_back(value);
            const ParsedArgs parsed = parseArgs(args);
            ASSERT_EQ(parsed.action, ParsedArgs::Action::Run) << parsed.error;
            EXPECT_EQ(parsed.command, &command);
            EXPECT_TRUE(parsed.options.has(optionSpec.name));
            EXPECT_EQ(parsed.options.value(optionSpec.name), value);
            EXPECT_TRUE(parsed.files.empty());

            if (optionSpec.takesValue()) {
                EXPECT_EQ(parseArgs({command.name, std::string("--") + optionSpec.name}).error,
                          std::string("option '--") + optionSpec.name + "' needs a value");
            } else {
                EXPECT_EQ(parseArgs({command.name, std::string("--") + optionSpec.name + "=1"}).error,
                          std::string("option '--") + optionSpec.name + "' takes no value");
            }
            std::vector<std::string> refused;
            if (optionSpec.kind == ValueKind::Choice)
                refused.push_back("bogus");
            if (optionSpec.kind == ValueKind::Number) {
                refused.push_back("1x");
                if (optionSpec.min > INT64_MIN)
                    refused.push_back(std::to_string(optionSpec.min - 1));
                refused.push_back(std::to_string(optionSpec.max + 1));
                refused.push_back("99999999999999999999");
                refused.push_back("-");
            }
            for (const auto& bad : refused) {
                const ParsedArgs r =
                    parseArgs({command.name, std::string("--") + optionSpec.name + "=" + bad});
                if (optionSpec.kind == ValueKind::Number && optionSpec.entry) {
                    // A number box's value is refused in the box's own words, naming the option.
                    ASSERT_EQ(r.action, ParsedArgs::Action::Run) << r.error;
                    const std::string refusal = refuseNumberValues(command, r.options);
                    EXPECT_EQ(refusal.rfind("“", 0), 0) << bad << ": " << refusal;
                    EXPECT_TRUE(refusal.ends_with(std::string("（对应选项 --") + optionSpec.name + "）"))
                        << bad << ": " << refusal;
                    continue;
                }
                EXPECT_EQ(r.action, ParsedArgs::Action::UsageError) << bad;
                EXPECT_EQ(r.error.rfind(std::string("--") + optionSpec.name + ": ", 0), 0) << r.error;
            }
        }
    }
}

TEST(CliTable, RefusalsSayWhatIsWrongWithTheValue)
{
    EXPECT_EQ(parseArgs({"headtail", "--number", "comma"}).error,
              "--number: takes tab or space, not 'comma'");
    // Numbers that fill no panel entry are refused by the parser.
    EXPECT_EQ(parseArgs({"split", "--jobs", "99999999999999999999"}).error,
              "--jobs: 99999999999999999999 is out of range (1 to 16)");
    EXPECT_EQ(parseArgs({"split", "--jobs", " +0 "}).error, "--jobs: +0 is out of range (1 to 16)");
    EXPECT_EQ(parseArgs({"split", "--jobs", "1.5"}).error, "--jobs: '1.5' is not a whole number");
    EXPECT_EQ(parseArgs({"split", "--undo-copy-limit", "+"}).error,
              "--undo-copy-limit: '+' is not a whole number");
}

// A number box's option takes the box's range and is refused with the box's message, as the window does.
TEST(CliTable, NumberBoxesAreRefusedAsTheirCommandRefusesThem)
{
    const auto refusal = [](std::vector<std::string> args) {
        const ParsedArgs r = parseArgs(args);
        EXPECT_EQ(r.action, ParsedArgs::Action::Run) << r.error;
        return refuseNumberValues(*r.command, r.options);
    };
    const std::string lines =
        "“每…行拆分为一个文件”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --lines）";
    EXPECT_EQ(refusal({"split", "--lines", "99999999999999999999"}), lines);
    EXPECT_EQ(refusal({"split", "--lines", " +0 "}), lines);
    EXPECT_EQ(refusal({"split", "--lines", "1.5"}), lines);
    EXPECT_EQ(refusal({"split", "--lines", "+"}), lines);
    EXPECT_EQ(refusal({"split", "--lines", " 7 ", "--title-lines", "0"}), "");
    // Blank is the command's to ask for or fill in.
    EXPECT_EQ(refusal({"split", "--lines", "  "}), "");
    EXPECT_EQ(refusal({"delete", "--from", "1", "--to", "0"}),
              "“行至第…行”中应填写 1 至 2147483647 之间的整数，请重新输入！（对应选项 --to）");
    EXPECT_EQ(refusal({"merge", "--blank-lines", "32768"}),
              "“文件之间插入…条空行”中应填写 0 至 32767 之间的整数，请重新输入！（对应选项 --blank-lines）");
    for (const auto& command : commandTable()) {
        for (const auto& optionSpec : command.options) {
            if (optionSpec.kind != ValueKind::Number)
                continue;
            SCOPED_TRACE(std::string(command.name) + " --" + optionSpec.name);
            ASSERT_TRUE(optionSpec.entry) << "every number of a command fills a box";
            EXPECT_EQ(optionSpec.min, lindquay::numberEntry(*optionSpec.entry).min);
            EXPECT_EQ(optionSpec.max, lindquay::numberEntry(*optionSpec.entry).max);
        }
    }
}

TEST(CliTable, FilesKeepTheirOrderAroundOptions)
{
    const ParsedArgs r =
        parseArgs({"find", "b", "--key", "k", "-", "--ignore-case", "", "--", "--key", "-q"});
    ASSERT_EQ(r.action, ParsedArgs::Action::Run) << r.error;
    EXPECT_EQ(r.files, (std::vector<std::string>{"b", "-", "", "--key", "-q"}));
    EXPECT_EQ(r.options.value("key"), "k");
    EXPECT_FALSE(r.options.has("quiet"));
}

} // namespace
