#include "cli/Cli.h"

#include "cli/CliCommand.h"
#include "filelist/FolderWalk.h"
#include "textio/SafeRewrite.h"
#include "textio/TextCodec.h"

#include <chrono>
#include <stdexcept>

namespace lindquay::cli {

namespace {

constexpr const char* kProgram = "lindquay-cli";

const char* kUsage = R"(usage: lindquay-cli [GLOBAL OPTIONS] COMMAND [OPTIONS] [FILE ...]

Global options
  --encoding NAME        text encoding: system (default), utf-8, gb18030, or another name the converter knows
  --line-ending crlf|lf  line end written after every line (default crlf)
  --data-dir DIR         folder of the scratch file and the line database (default: the user data folder)
  -q, --quiet            no progress and no completion line
  -h, --help             usage, also after a command: lindquay-cli split --help

The file list (in this order; may be combined, duplicates kept)
  FILE ...                             listed files, in the order given
  --folder DIR [--ext *.EXT]... [--recursive]
                                       appends DIR's matching files as the add-folder dialog does
                                       (patterns default to *.txt; --recursive walks all subfolders)

Commands
)";

// The option that gives a panel entry its value, for the messages of the checks.
const char* optionOf(Entry entry)
{
    switch (entry) {
    case Entry::LinesPerPiece:
        return "--lines";
    case Entry::TitleLines:
        return "--title-lines";
    case Entry::OutputDir:
        return "--out";
    case Entry::NameLength:
        return "--name-chars";
    case Entry::BlankLines:
        return "--blank-lines";
    case Entry::FirstLine:
        return "--from";
    case Entry::LastLine:
        return "--to";
    case Entry::DeleteKey:
    case Entry::SearchKey:
        return "--key";
    case Entry::DeleteKeyCount:
    case Entry::SearchCount:
        return "--count";
    case Entry::HeadText:
        return "--head";
    case Entry::TitleRow:
        return "--title";
    case Entry::TailText:
        return "--tail";
    case Entry::SearchResult:
        break;
    }
    return nullptr;
}

// Messages and write-backs of a branch, on the terminal. Result entries go to stdout.
class CliUi : public BranchUi
{
public:
    CliUi(std::ostream& out, std::ostream& err, const TextCodec& terminal)
        : out_(out), err_(err), terminal_(terminal)
    {
    }

    void showMessage(const std::string& text, Icon) override { err_ << text << '\n'; }
    // Where the window would put the caret, the command line names the option to look at.
    void setFocus(Entry entry) override
    {
        if (const char* option = optionOf(entry))
            err_ << "（对应选项 " << option << "）\n";
    }
    void setText(Entry, const std::string&) override {}
    void appendText(Entry, const std::string& text) override
    {
        out_ << (terminal_.isUtf8() ? text : terminal_.fromUtf8(text));
    }
    void openPicker(Picker picker) override
    {
        err_ << (picker == Picker::SplitOutDir ? "（用 --out DIR 指定输出目录）"
                                               : "（用 --out FILE 指定输出文件）")
             << '\n';
    }
    void setBusy(bool) override {}

private:
    std::ostream& out_;
    std::ostream& err_;
    const TextCodec& terminal_;
};

// Keeps text within maxBytes for one terminal line: the words before the opening quote and the end of the
// quoted path, cut at UTF-8 character starts.
std::string shortened(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    const std::string quote = "“";
    const std::size_t open = text.find(quote);
    const std::size_t headSize = open == std::string::npos || open > maxBytes / 2 ? 0 : open + quote.size();
    std::size_t tail = text.size() - (maxBytes - headSize - 3);
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80)
        ++tail;
    return text.substr(0, headSize) + "..." + text.substr(tail);
}

// One line on the terminal that shows the file (or the job's status text) and how far it has got, redrawn at
// most ten times a second.
class ProgressLine
{
public:
    ProgressLine(std::ostream& err, const std::vector<std::string>& files) : err_(err), files_(files) {}
    ~ProgressLine() { clear(); }

    void update(std::size_t filesDone, std::size_t current, std::uint64_t done, std::uint64_t total)
    {
        current_ = current;
        finished_ = filesDone > current;
        percent_ = total ? static_cast<int>(done * 100 / total) : 100;
        draw(finished_);
    }
    // A new status text starts a new step, whose progress is not known yet; after a finished file it belongs
    // to the next one.
    void status(const std::string& text)
    {
        if (finished_ && current_ + 1 < files_.size())
            ++current_;
        finished_ = false;
        status_ = text;
        percent_ = -1;
        draw(true);
    }
    void clear()
    {
        if (shown_)
            err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    void draw(bool now)
    {
        const auto time = std::chrono::steady_clock::now();
        if (!now && shown_ && time - last_ < std::chrono::milliseconds(100))
            return;
        last_ = time;
        shown_ = true;
        std::string text = status_;
        if (text.empty()) {
            text = current_ < files_.size() ? files_[current_] : std::string();
            if (text.size() > 60)
                text = "..." + text.substr(text.size() - 57);
        } else {
            text = shortened(text, 64);
        }
        err_ << "\r\033[K[" << (current_ + 1) << '/' << files_.size() << "] " << text;
        if (percent_ >= 0)
            err_ << ' ' << percent_ << '%';
        err_ << std::flush;
    }

    std::ostream& err_;
    const std::vector<std::string>& files_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
    std::size_t current_ = 0;
    bool finished_ = false;
    int percent_ = 0;
    std::string status_;
};

const CliCommand* findCommand(const std::string& name)
{
    for (const auto& command : commandTable()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

void printUsage(std::ostream& os)
{
    os << kUsage;
    for (const auto& command : commandTable())
        os << "  " << command.name << std::string(9 - std::string(command.name).size(), ' ')
           << command.summary << '\n';
    os << "\nExit status: 0 completed, 1 a file operation failed, 2 refused by a check or wrong usage.\n";
}

void printCommandUsage(std::ostream& os, const CliCommand& command)
{
    os << "usage: lindquay-cli [GLOBAL OPTIONS] " << command.name << ' ' << command.usage << " [FILE ...]\n"
       << "  " << command.summary << '\n';
}

int usageError(std::ostream& err, const std::string& message, const CliCommand* command)
{
    err << kProgram << ": " << message << '\n';
    if (command)
        printCommandUsage(err, *command);
    else
        err << "Try 'lindquay-cli --help'.\n";
    return 2;
}

bool validPattern(const std::string& pattern)
{
    return pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 && pattern.find('?') == std::string::npos;
}

} // namespace

std::string Options::value(const std::string& name, const std::string& fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<CliCommand>& commandTable()
{
    static const std::vector<CliCommand> table = {splitCommand(),   mergeCommand(), deleteCommand(),
                                                  findCommand(),    dedupCommand(), sortCommand(),
                                                  headtailCommand()};
    return table;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& env)
{
    std::string encoding = "system";
    LineEnding lineEnding = LineEnding::CrLf;
    std::filesystem::path dataDir;
    bool quiet = false;
    bool help = false;
    const CliCommand* command = nullptr;
    Options options;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> patterns;
    bool recursive = false;
    bool endOfOptions = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto takeValue = [&](std::string& value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!command && !endOfOptions) {
                command = findCommand(arg);
                if (!command)
                    return usageError(err, "unknown command '" + arg + "'", nullptr);
            } else {
                files.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        std::string value;
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--encoding") {
            if (!takeValue(encoding))
                return usageError(err, "--encoding needs a name", command);
        } else if (arg == "--line-ending") {
            if (!takeValue(value) || (value != "crlf" && value != "lf"))
                return usageError(err, "--line-ending takes crlf or lf", command);
            lineEnding = value == "lf" ? LineEnding::Lf : LineEnding::CrLf;
        } else if (arg == "--data-dir") {
            if (!takeValue(value) || value.empty())
                return usageError(err, "--data-dir needs a folder", command);
            dataDir = value;
        } else if (arg == "--folder") {
            if (!takeValue(value) || value.empty())
                return usageError(err, "--folder needs a folder", command);
            folders.push_back(value);
        } else if (arg == "--ext") {
            if (!takeValue(value) || !validPattern(value))
                return usageError(err, "--ext takes a pattern such as *.txt (no '?')", command);
            patterns.push_back(value);
        } else if (arg == "--recursive") {
            recursive = true;
        } else if (command && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const std::string name = arg.substr(2);
            const OptionSpec* option = nullptr;
            for (const auto& o : command->options) {
                if (name == o.name)
                    option = &o;
            }
            if (!option)
                return usageError(err, "unknown option '" + arg + "' for " + command->name, command);
            if (option->takesValue && !takeValue(value))
                return usageError(err, "option '" + arg + "' needs a value", command);
            options.add(name, value);
        } else {
            return usageError(err, "unknown option '" + arg + "'", command);
        }
    }

    if (help) {
        if (command)
            printCommandUsage(out, *command);
        else
            printUsage(out);
        return 0;
    }
    if (!command) {
        printUsage(err);
        return 2;
    }

    std::string error;
    const std::optional<Panel> panel = command->makePanel(options, error);
    if (!panel)
        return usageError(err, error, command);

    std::optional<TextCodec> codec;
    try {
        codec.emplace(encoding);
    } catch (const std::invalid_argument& e) {
        return usageError(err, e.what(), command);
    }
    const TextCodec terminal(TextCodec::systemEncodingName());

    if (patterns.empty())
        patterns.push_back("*.txt");
    const std::string extString = extensionString(patterns);
    for (auto folder : folders) {
        if (recursive)
            AddListFile(files, folder, extString);
        else
            flatWalk(folder, extString, files);
    }

    JobContext context;
    context.files = std::move(files);
    context.dataDir = dataDir.empty() ? defaultDataDir() : dataDir;
    context.encoding = encoding;
    context.lineEnding = lineEnding;
    context.cancel = env.cancel;
    ProgressLine progress(err, context.files);
    if (env.stderrIsTerminal && !quiet) {
        context.progress = [&](std::size_t filesDone, std::size_t current, std::uint64_t done,
                               std::uint64_t total) { progress.update(filesDone, current, done, total); };
        context.status = [&](const std::string& text) { progress.status(text); };
    }

    CliUi ui(out, err, terminal);
    const JobResult result = runJob(*panel, context, ui);
    progress.clear();
    out.flush();
    switch (result.outcome) {
    case JobOutcome::Completed:
        if (!quiet)
            err << kDoneMessage << '\n';
        return 0;
    case JobOutcome::Refused:
    case JobOutcome::Silent:
        return 2;
    case JobOutcome::Cancelled:
        err << kProgram << ": 已取消，正在处理的文件保持原样\n";
        return 130;
    case JobOutcome::Failed:
        err << kProgram << ": " << result.error << '\n';
        return 1;
    case JobOutcome::InternalError:
        err << kProgram << ": " << result.error << '\n';
        return 70;
    }
    return 1;
}

} // namespace lindquay::cli
