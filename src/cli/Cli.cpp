#include "cli/Cli.h"

#include "commands/JobRunner.h"

#include "cli/CliChecks.h"
#include "cli/CliCommand.h"
#include "cli/CliParser.h"
#include "cli/DryRun.h"
#include "cli/TerminalText.h"
#include "commands/Undo.h"
#include "filelist/FolderWalk.h"
#include "job/DataFolder.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/NumberText.h"
#include "textio/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace lindquay::cli {

namespace {

constexpr const char* kProgram = "lindquay-cli";
constexpr const char* kOutputLost = "结果未能全部写到标准输出（它已关闭或写入失败）";
// A match as grep marks it by default: bold red.
constexpr const char* kMatchColor = "\033[01;31m";
constexpr const char* kColorEnd = "\033[m";

// A message as stderr shows it: on a terminal the file names in it are quoted where they hold control
// characters; elsewhere (a file, a pipe) it goes out as it is.
std::string shown(const std::string& text, bool terminal)
{
    return terminal ? terminalText(text) : text;
}

// Messages and write-backs of a branch, on the terminal. Result entries go to stdout. The messages of one
// job make one line on stderr (a check may show a message and then open a picker), written by flush().
class CliUi : public BranchUi
{
public:
    CliUi(const CliCommand& command, std::ostream& out, std::ostream& err, const TextCodec& terminal,
          bool errIsTerminal)
        : command_(command), out_(out), err_(err), terminal_(terminal), errIsTerminal_(errIsTerminal)
    {
    }

    void showMessage(const std::string& text, Icon) override { pending_ += text; }
    // Where the window would put the caret, the command line names the option to look at.
    void setFocus(Entry entry) override { pending_ += optionNote(command_, entry); }
    void setText(Entry, const std::string&) override {}
    void appendText(Entry, const std::string& text) override
    {
        std::string shownText = namesQuoted_.empty() ? text : quoteNames(text);
        for (const auto& [plain, quoted] : quotedEntries_) {
            for (std::size_t at = 0; (at = shownText.find(plain, at)) != std::string::npos;
                 at += quoted.size())
                shownText.replace(at, plain.size(), quoted);
        }
        if (beforeOutput_)
            beforeOutput_();
        // Once stdout has failed, the rest would be lost too; the job's end says so.
        if (out_)
            out_ << (terminal_.isUtf8() ? shownText : terminal_.fromUtf8(shownText));
    }
    void beforeOutput(std::function<void()> call) { beforeOutput_ = std::move(call); }
    // The results name the file at path as name (Find's entries, convert --detect's lines).
    void nameEntriesOf(const std::string& path, const std::string& name)
    {
        quotedEntries_.emplace_back(path, name);
    }
    // On a terminal, Find's entries ("文件：PATH 第N行找到：...") show these files' names quoted.
    void quoteEntriesOf(const std::vector<std::string>& files)
    {
        for (const std::string& file : files) {
            if (const std::string quoted = quotedName(file); quoted != file) {
                quotedEntries_.emplace_back("文件：" + file + " 第", "文件：" + quoted + " 第");
                quotedEntries_.emplace_back("文件：" + file + " " + kFoundCountWord,
                                            "文件：" + quoted + " " + kFoundCountWord);
            }
        }
    }
    // Find's names alone (--files-with-matches), each ended by end, shown quoted where they need it.
    void quoteNamesOf(const std::vector<std::string>& files, char end)
    {
        nameEnd_ = end;
        for (const std::string& file : files) {
            if (const std::string quoted = quotedName(file); quoted != file)
                namesQuoted_.emplace(file, quoted);
        }
    }
    void openPicker(Picker picker) override
    {
        pending_ += picker == Picker::SplitOutDir ? "（用 --out DIR 指定输出目录）"
                                                  : "（用 --out FILE 指定输出文件）";
    }
    void setBusy(bool) override {}

    // Whether a message was shown since the last flush.
    bool hasMessage() const { return !pending_.empty(); }
    const std::string& message() const { return pending_; }
    void flush()
    {
        if (!pending_.empty())
            err_ << shown(pending_, errIsTerminal_) << '\n';
        pending_.clear();
    }

private:
    std::string quoteNames(const std::string& text) const
    {
        std::string shownText;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find(nameEnd_, at);
            if (end == std::string::npos)
                end = text.size();
            const std::string name = text.substr(at, end - at);
            const auto quoted = namesQuoted_.find(name);
            shownText += quoted == namesQuoted_.end() ? name : quoted->second;
            shownText.append(text, end, end < text.size() ? 1 : 0);
            at = end + 1;
        }
        return shownText;
    }

    const CliCommand& command_;
    std::ostream& out_;
    std::ostream& err_;
    const TextCodec& terminal_;
    std::function<void()> beforeOutput_;
    bool errIsTerminal_;
    std::vector<std::pair<std::string, std::string>> quotedEntries_;
    std::map<std::string, std::string> namesQuoted_;
    char nameEnd_ = '\n';
    std::string pending_;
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

// "12.3 MB/s": a rate in bytes per second, in units of 1000.
std::string rateText(double bytesPerSecond)
{
    const char* units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    std::size_t unit = 0;
    while (bytesPerSecond >= 1000 && unit + 1 < std::size(units)) {
        bytesPerSecond /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond, units[unit]);
    return text;
}

// "剩余 1:05" or "剩余 1:02:05".
std::string timeLeftText(double seconds)
{
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "剩余 %lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "剩余 %lld:%02lld", whole / 60, whole % 60);
    return text;
}

// One line on the terminal that shows the file (or the job's status text), the step it is in, how far that
// step has got, the rate and the time left, redrawn at most ten times a second: "[2/5] a.txt: UTF-8, LF 读取
// 45% 12.3 MB/s 剩余 0:08". Every command's line has this form; a step without a measure (the sort inside
// the line table) shows no percentage, and rate and time left come once they can be estimated.
class ProgressLine
{
public:
    ProgressLine(std::ostream& err, const std::vector<std::string>& files)
        : err_(err), files_(files), start_(std::chrono::steady_clock::now()), phaseStart_(start_)
    {
    }
    ~ProgressLine() { clear(); }

    void update(std::size_t filesDone, std::size_t current, std::uint64_t done, std::uint64_t total)
    {
        current_ = current;
        finished_ = filesDone > current;
        bytesDone_ = done;
        bytesTotal_ = total;
        // Reading is measured in bytes as a streaming command is, until the step gives a measure of its own.
        if (phase_ == JobPhase::Working || (phase_ == JobPhase::Reading && phaseDone_ == 0))
            percent_ = total ? static_cast<int>(done * 100 / total) : 100;
        draw(finished_);
    }
    // A line-table job's step: its own measure gives the percentage and the time left.
    void phase(std::size_t index, JobPhase phase, std::uint64_t done, std::uint64_t total)
    {
        const bool next = phase != phase_ || index != current_;
        if (next) {
            phase_ = phase;
            current_ = index;
            phaseStart_ = std::chrono::steady_clock::now();
        }
        phaseDone_ = done;
        phaseTotal_ = total;
        percent_ = total ? static_cast<int>(done * 100 / total) : -1;
        draw(next);
    }
    // A new status text starts a new step, whose progress is not known yet; after a finished file it
    // belongs to the next one.
    void status(const std::string& text)
    {
        if (finished_ && current_ + 1 < files_.size())
            ++current_;
        finished_ = false;
        status_ = text;
        percent_ = -1;
        draw(true);
    }
    // The form of file index, shown after its name while it is worked on.
    void form(std::size_t index, const std::string& text)
    {
        formIndex_ = index;
        form_ = text;
        draw(true);
    }
    void clear()
    {
        if (shown_)
            err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    static const char* phaseName(JobPhase phase)
    {
        switch (phase) {
        case JobPhase::Reading:
            return "读取";
        case JobPhase::Sorting:
            return "排序";
        case JobPhase::Writing:
            return "写回";
        case JobPhase::Working:
            break;
        }
        return "处理";
    }

    // Rate and time left, once a quarter of a second has given something to go by.
    std::string estimate(std::chrono::steady_clock::time_point now) const
    {
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed < 0.25 || bytesDone_ == 0)
            return {};
        const double rate = static_cast<double>(bytesDone_) / elapsed;
        std::string text = " " + rateText(rate);
        double left = -1;
        if (phase_ == JobPhase::Working || phase_ == JobPhase::Reading) {
            if (bytesTotal_ >= bytesDone_)
                left = static_cast<double>(bytesTotal_ - bytesDone_) / rate;
        } else if (phaseTotal_ > 0 && phaseDone_ > 0) {
            const double inPhase = std::chrono::duration<double>(now - phaseStart_).count();
            left = inPhase * static_cast<double>(phaseTotal_ - std::min(phaseDone_, phaseTotal_)) /
                   static_cast<double>(phaseDone_);
        }
        if (left >= 0)
            text += " " + timeLeftText(left);
        return text;
    }

    void draw(bool now)
    {
        const auto time = std::chrono::steady_clock::now();
        if (!now && shown_ && time - last_ < std::chrono::milliseconds(100))
            return;
        last_ = time;
        shown_ = true;
        std::string text = status_;
        const std::string form = formIndex_ == current_ ? form_ : std::string();
        if (text.empty()) {
            text = current_ < files_.size() ? quotedName(files_[current_]) : std::string();
            if (text.size() > 60)
                text = "..." + text.substr(text.size() - 57);
            if (!form.empty())
                text += ": " + form;
        } else {
            text = shortened(terminalText(text), 64);
            if (!form.empty())
                text += "（" + form + "）";
        }
        err_ << "\r\033[K[" << (current_ + 1) << '/' << files_.size() << "] " << text << ' '
             << phaseName(phase_);
        if (percent_ >= 0)
            err_ << ' ' << percent_ << '%';
        err_ << estimate(time) << std::flush;
    }

    std::ostream& err_;
    const std::vector<std::string>& files_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point phaseStart_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
    std::size_t current_ = 0;
    bool finished_ = false;
    int percent_ = 0;
    JobPhase phase_ = JobPhase::Working;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::uint64_t phaseDone_ = 0;
    std::uint64_t phaseTotal_ = 0;
    std::string status_;
    std::size_t formIndex_ = SIZE_MAX;
    std::string form_;
};

int usageError(std::ostream& err, const std::string& message, bool terminal = false)
{
    err << kProgram << ": " << shown(message, terminal) << '\n';
    return 2;
}

std::filesystem::path dataDirOf(const Options& options)
{
    return options.has("data-dir") ? platform::pathOf(options.value("data-dir")) : defaultDataDir();
}

// The summary line and the notes of a report, on stderr.
void printSummary(std::ostream& err, const JobReport& report, bool terminal)
{
    err << shown(report.summary(), terminal) << '\n';
    for (const auto& note : report.notes)
        err << "  " << shown(note, terminal) << '\n';
}

// With -q, of the summary only the job's notes: they are warnings (a job that cannot be undone, old content
// over the copy limit), not chatter.
void printSummaryOrNotes(std::ostream& err, const JobReport& report, bool quiet, bool terminal)
{
    if (!quiet) {
        printSummary(err, report, terminal);
        return;
    }
    for (const auto& note : report.notes)
        err << shown(note, terminal) << '\n';
}

// --report json: the whole report on stdout, or into --report-file (replaced whole, never half written).
// Returns false, having said why, when the file cannot be written.
bool writeReport(const Options& options, const JobReport& report, std::ostream& out, std::ostream& err,
                 bool terminal)
{
    if (!options.has("report") && !options.has("report-file"))
        return true;
    const std::string json = report.toJson() + "\n";
    if (!options.has("report-file")) {
        out << json << std::flush;
        return true;
    }
    try {
        WorkFiles work(dataDirOf(options));
        SafeRewrite file(platform::pathOf(options.value("report-file")), work, LineEnding::Lf);
        file.out().writeRaw(json);
        file.commit();
    } catch (const std::exception& e) {
        err << kProgram << ": --report-file: " << shown(e.what(), terminal) << '\n';
        return false;
    }
    return true;
}

// --report-file naming a file the job writes (a listed file, Merge's output) would put the report over the
// job's work: refused before the job, with the file named. Empty when the report has a file of its own.
std::string reportOverJobsFile(const Options& options, const std::vector<std::string>& files,
                               const Panel& panel, const std::vector<std::string>& outputs = {})
{
    if (!options.has("report-file"))
        return {};
    const std::filesystem::path report = platform::pathOf(options.value("report-file"));
    std::vector<std::filesystem::path> written;
    for (const auto* names : {&files, &outputs}) {
        for (const std::string& name : *names)
            written.push_back(platform::pathOf(name));
    }
    if (const auto* merge = std::get_if<MergePanel>(&panel))
        written.push_back(merge->outputFile);
    for (const auto& file : written) {
        if (sameFile(report, file))
            return "--report-file: “" + platform::textOf(file) +
                   "”是这项作业要写的文件，报告会盖掉作业的结果；请另选一个文件";
    }
    return {};
}

// How Find and grep name standard input, and how the report names standard output.
constexpr const char* kStdinName = "(standard input)";
constexpr const char* kStdoutName = "(standard output)";

// A stream as a file: standard input's bytes in a temporary file in the data folder, which the job reads and
// rewrites as it would any file (a sort larger than memory goes through the line table), or a result bound
// for standard output; removed however the job ends.
class StreamFile
{
public:
    explicit StreamFile(const std::filesystem::path& dataDir) : work_(dataDir) { work_.createScratch(path_); }
    StreamFile(const std::filesystem::path& dataDir, std::istream& in) : work_(dataDir)
    {
        const FileDescriptor fd = work_.createScratch(path_);
        std::vector<char> buffer(1 << 16);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            if (const std::error_code ec =
                    platform::writeAll(fd, buffer.data(), static_cast<std::size_t>(in.gcount())))
                FileError::fromErrorCode("写入文件", path_, ec);
        }
    }
    ~StreamFile()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    std::string path() const { return platform::textOf(path_); }
    // The job's result, onto out.
    void copyTo(std::ostream& out) const
    {
        std::ifstream result(path_, std::ios::binary);
        if (result && result.peek() != std::ifstream::traits_type::eof())
            out << result.rdbuf();
    }

private:
    WorkFiles work_;
    std::filesystem::path path_;
};

// The report with the refusal's text, which the checks showed but did not keep.
JobReport withRefusal(const JobReport& report, const std::string& refusal, const std::string& spool = {},
                      const std::string& toStdout = {})
{
    JobReport copy = report;
    if (copy.outcome == "refused" && copy.error.empty())
        copy.error = refusal;
    // A stream is named as Find names it, never by the temporary file that held it.
    for (auto& f : copy.files) {
        if (!spool.empty() && f.path == spool)
            f.path = kStdinName;
        for (auto& output : f.outputs) {
            if (!toStdout.empty() && output == toStdout)
                output = kStdoutName;
        }
    }
    return copy;
}

// lindquay-cli undo [--dry-run]
int runUndo(const Options& options, const std::vector<std::string>& files, std::ostream& out,
            std::ostream& err, const CliEnvironment& env)
{
    if (!files.empty() || options.has("files0-from"))
        return usageError(err, "undo takes no files: it undoes the last job, whichever files it changed");
    const std::filesystem::path dataDir = dataDirOf(options);
    const bool quiet = options.has("quiet");
    const bool terminal = env.stderrIsTerminal;
    if (options.has("dry-run")) {
        // A data folder that is refused is said so, never taken for one with nothing to undo.
        try {
            checkDataFolder(dataDir);
        } catch (const FileError& e) {
            err << kProgram << ": " << e.what() << '\n';
            return 1;
        }
        const UndoPlan plan = planUndo(dataDir);
        // What the clean-up after a job that died would do, which undo does first.
        for (const std::string& line : plan.recovery)
            out << shown(line, env.stdoutIsTerminal) << '\n';
        if (!plan.possible()) {
            // As undo would: 1 when it names files it would leave, 2 when there is nothing at all.
            err << plan.nothingToUndo() << '\n';
            return plan.left.empty() ? 2 : 1;
        }
        // Only says what undo would do: nothing is asked.
        std::string text = plan.question();
        const std::string ask = "，是否继续？";
        if (const std::size_t at = text.find(ask); at != std::string::npos)
            text.replace(at, ask.size(), "。");
        out << (plan.command.empty() ? std::string("中断的作业") : commandCaption(plan.command)) << "："
            << text << '\n';
        return 0;
    }
    JobContext context;
    context.dataDir = dataDir;
    context.cancel = env.cancel;
    const JobResult result = undoLastJob(context);
    if (result.outcome == JobOutcome::Refused) {
        // The refusal names each file left and where its old content is; only an undo with no file to name
        // had nothing to undo at all.
        err << shown(result.refusal, terminal) << '\n';
        if (result.report &&
            !writeReport(options, withRefusal(*result.report, result.refusal), out, err, terminal))
            return 1;
        return result.report ? 1 : 2;
    }
    // Files the undo left as they are: named also with -q, and the undo did not do all it was asked.
    bool leftAny = false;
    if (result.report) {
        if (!quiet)
            printSummary(err, *result.report, terminal);
        for (const auto& f : result.report->files) {
            if (f.role != "left")
                continue;
            leftAny = true;
            err << "  " << (terminal ? quotedName(f.path) : f.path) << "："
                << shown(f.notes.empty() ? std::string() : f.notes.front(), terminal) << '\n';
        }
        if (!writeReport(options, withRefusal(*result.report, result.refusal), out, err, terminal))
            return 1;
    }
    switch (result.outcome) {
    case JobOutcome::Completed:
        return leftAny ? 1 : 0;
    case JobOutcome::Cancelled:
        return 130;
    default:
        err << kProgram << ": " << shown(result.error, terminal) << '\n';
        return 1;
    }
}

// How a preview ended: 0 when it would change something, 1 when it would not, 2 when it was refused or
// failed (as grep's statuses answer whether a line was found), 130 when stopped.
int endDryRun(DryRunWriter& dryRun, const JobResult& result, CliUi& ui, std::ostream& out, std::ostream& err,
              bool quiet, bool terminal)
{
    if (result.outcome == JobOutcome::Completed)
        dryRun.finish();
    out.flush();
    if (result.outcome == JobOutcome::Refused && !ui.hasMessage())
        ui.showMessage(std::string(kProgram) + ": refused", BranchUi::Icon::Information);
    ui.flush();
    if (!out) {
        err << kProgram << ": " << kOutputLost << '\n';
        return 2;
    }
    switch (result.outcome) {
    case JobOutcome::Completed: {
        const std::string notice = invalidTextNotice(result.invalidText);
        const std::string notText = notTextNotice(result.notText);
        if (!notice.empty())
            err << shown(notice, terminal) << '\n';
        if (!notText.empty())
            err << shown(notText, terminal) << '\n';
        if (!quiet)
            err << dryRun.summary() << '\n';
        return dryRun.anyChange() ? 0 : 1;
    }
    case JobOutcome::Cancelled:
        err << "预览已取消，未写入任何文件。" << '\n';
        return 130;
    case JobOutcome::Refused:
        return 2;
    case JobOutcome::Silent:
        return 1;
    case JobOutcome::Failed:
    case JobOutcome::InternalError:
        err << kProgram << ": " << shown(result.error, terminal) << '\n';
        return result.outcome == JobOutcome::InternalError ? 70 : 2;
    }
    return 2;
}

} // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& env)
{
    ParsedArgs parsed = parseArgs(args);
    const CliCommand* command = parsed.command;
    const bool terminal = env.stderrIsTerminal;
    switch (parsed.action) {
    case ParsedArgs::Action::Help:
        out << helpText(command);
        return 0;
    case ParsedArgs::Action::Version:
        out << versionText() << '\n';
        return 0;
    case ParsedArgs::Action::UsageError:
        return usageError(err, parsed.error, terminal);
    case ParsedArgs::Action::Run:
        break;
    }
    if (!command)
        return usageError(err, "no command given (see lindquay-cli --help)");
    const Options& options = parsed.options;
    if (!command->makePanel)
        return runUndo(options, parsed.files, out, err, env);

    // As the command's checks would refuse them, and before the file list is gathered.
    if (const std::string refusal = refuseNumberValues(*command, options); !refusal.empty()) {
        err << shown(refusal, terminal) << '\n';
        return 2;
    }
    std::string error;
    std::optional<Panel> panel = command->makePanel(options, error);
    if (!panel)
        return usageError(err, error + " (see lindquay-cli " + command->name + " --help)");
    FindPanel* const find = std::get_if<FindPanel>(&*panel);
    if (find) {
        const std::string color = options.value("color", "auto");
        if (color == "always" ||
            (color == "auto" && env.stdoutIsTerminal && !env.term.empty() && env.term != "dumb")) {
            find->entryForm.markStart = kMatchColor;
            find->entryForm.markEnd = kColorEnd;
        }
    }

    const std::string encoding = options.value("encoding", "auto");
    try {
        checkEncodingName(encoding);
    } catch (const std::invalid_argument& e) {
        return usageError(err, std::string("--encoding: ") + e.what());
    }
    if (options.has("data-dir") && options.value("data-dir").empty())
        return usageError(err, "--data-dir: needs a folder");
    const TextCodec terminalCodec(TextCodec::terminalEncodingName());

    std::vector<std::string> files = std::move(parsed.files);
    // They pick a folder's files: without a folder they would be ignored, which a script would not notice.
    if (!options.has("folder")) {
        for (const char* name : {"ext", "recursive"}) {
            if (options.has(name))
                return usageError(err, std::string("--") + name + ": only with --folder");
        }
    }
    if (options.has("files0-from")) {
        const std::string listName = options.value("files0-from");
        std::string refusal;
        if (listName == "-") {
            if (!env.in)
                return usageError(err, "--files0-from: no standard input");
            refusal = appendFiles0(*env.in, files);
        } else {
            std::ifstream list(platform::pathOf(listName), std::ios::binary);
            if (!list)
                refusal = FileError("打开文件", platform::pathOf(listName), systemErrorText(errno)).what();
            else
                refusal = appendFiles0(list, files);
        }
        if (!refusal.empty()) {
            err << kProgram << ": --files0-from: " << shown(refusal, terminal) << '\n';
            return 2;
        }
    }
    // A filter: "-" among the files, or no file at all while stdin is a pipe or a file. Split and Merge make
    // files of their own, which a stream cannot stand for.
    const auto dashes = std::count(files.begin(), files.end(), "-");
    const bool stream = dashes > 0 || (files.empty() && !options.has("folder") &&
                                       !options.has("files0-from") && env.in && !env.stdinIsTerminal);
    if (stream) {
        if (std::holds_alternative<SplitPanel>(*panel) || std::holds_alternative<MergePanel>(*panel))
            return usageError(err, std::string(command->name) + " does not read standard input (\"-\")");
        if (dashes > 1)
            return usageError(err, "\"-\" (standard input) may be listed once");
        if (options.has("folder"))
            return usageError(err, "\"-\" (standard input) does not go with --folder");
        if (options.value("files0-from") == "-")
            return usageError(err, "\"-\" (standard input) cannot be a file when --files0-from reads it");
        if (!env.in)
            return usageError(err, "no standard input");
    }
    const bool toOutput = options.has("output") || options.has("output-dir");
    if (toOutput) {
        if (options.has("output") && options.has("output-dir"))
            return usageError(err, "-o/--output and --output-dir do not go together");
        if (options.has("detect"))
            return usageError(err, "--detect writes no file: -o and --output-dir do not go with it");
        if (options.has("output") && options.value("output").empty())
            return usageError(err, "-o/--output: needs a file (- for standard output)");
    }
    std::optional<StreamFile> spool;
    std::size_t stdinAt = SIZE_MAX;
    if (stream) {
        try {
            spool.emplace(dataDirOf(options), *env.in);
        } catch (const std::exception& e) {
            err << kProgram << ": " << shown(e.what(), terminal) << '\n';
            return find ? 2 : 1;
        }
        const auto dash = std::find(files.begin(), files.end(), "-");
        if (dash == files.end())
            files = {spool->path()};
        else
            *dash = spool->path();
        stdinAt =
            static_cast<std::size_t>(std::find(files.begin(), files.end(), spool->path()) - files.begin());
    }
    // Every listed file before the first is touched: a job stopped by the third file leaves the first two
    // rewritten. A folder's files are regular files already.
    if (const std::string refusal = refuseListedFiles(files); !refusal.empty()) {
        err << kProgram << ": " << shown(refusal, terminal) << '\n';
        return 2;
    }
    std::vector<std::string> patterns = options.values("ext");
    if (patterns.empty())
        patterns.push_back("*.txt");
    FolderWalk walk(patterns, files, StarRule::Shell);
    for (const std::string& folder : options.values("folder")) {
        if (options.has("recursive"))
            walk.recursive(folder);
        else
            walk.flat(folder);
    }

    // -o FILE and --output-dir DIR: the results go elsewhere and the listed files stay as they are; "-o -"
    // is standard output, as for a filter.
    std::vector<std::string> outputs;
    std::optional<StreamFile> toStdout;
    if (toOutput) {
        if (options.has("output") && files.size() != 1)
            return usageError(err, "-o/--output takes one file, not " + std::to_string(files.size()) +
                                       " (use --output-dir DIR for several)");
        if (options.value("output") == "-") {
            if (stdinAt != 0) {
                try {
                    toStdout.emplace(dataDirOf(options));
                } catch (const std::exception& e) {
                    err << kProgram << ": " << shown(e.what(), terminal) << '\n';
                    return 1;
                }
                outputs = {toStdout->path()};
            }
        } else if (const std::string refusal = planOutputs(
                       options.value("output"), options.value("output-dir"), files, stdinAt, outputs);
                   !refusal.empty()) {
            err << kProgram << ": " << shown(refusal, terminal) << '\n';
            return 2;
        }
    }

    if (const std::string refusal = reportOverJobsFile(options, files, *panel, outputs); !refusal.empty())
        return usageError(err, refusal);

    JobContext context;
    context.files = std::move(files);
    context.dataDir = dataDirOf(options);
    context.outputs = outputs;
    // Nothing of a stream is kept: there is no file to give it back to.
    if (spool && outputs.empty())
        context.streamed.insert(stdinAt);
    if (toStdout)
        context.streamed.insert(0);
    context.keepForUndo = !options.has("no-undo");
    context.keepLinks = options.has("keep-links");
    // Checked against its range by the parser, but a blank value passes there.
    if (options.has("undo-copy-limit")) {
        const OptionSpec& limit = *optionNamed(command, "undo-copy-limit");
        const auto mib = parseWholeNumber(options.value("undo-copy-limit"), limit.min, limit.max);
        if (!mib)
            return usageError(err, "--undo-copy-limit: needs a whole number from " +
                                       std::to_string(limit.min) + " to " + std::to_string(limit.max));
        context.undoCopyLimit = static_cast<std::uint64_t>(*mib) << 20;
    }
    context.encoding = encoding;
    const std::string lineEnding = options.value("line-ending", "keep");
    if (lineEnding == "lf")
        context.lineEnding = LineEnding::Lf;
    else if (lineEnding == "crlf")
        context.lineEnding = LineEnding::CrLf;
    context.binary = options.has("binary");
    // Checked against its range by the parser; absent, one file per core.
    if (options.has("jobs")) {
        const auto jobs = parseInt32(options.value("jobs"));
        if (!jobs || *jobs < 1 || *jobs > static_cast<std::int32_t>(kMaxJobs))
            return usageError(err, "--jobs: needs a whole number from 1 to " + std::to_string(kMaxJobs));
        context.jobs = static_cast<unsigned>(*jobs);
    }
    context.cancel = env.cancel;
    // The files as messages name them.
    std::vector<std::string> names = context.files;
    if (spool)
        names[stdinAt] = kStdinName;
    ProgressLine progress(err, names);
    const bool quiet = options.has("quiet");
    // The calls come from the job's thread and from those of the files worked on at once.
    std::mutex progressMutex;
    // Once stderr takes no more (a closed pipe), the progress and form lines stop; the job goes on.
    if (env.stderrIsTerminal && !quiet) {
        context.onProgress = [&](std::size_t filesDone, std::size_t current, std::uint64_t done,
                                 std::uint64_t total) {
            const std::lock_guard lock(progressMutex);
            if (err)
                progress.update(filesDone, current, done, total);
        };
        context.onStatus = [&](const std::string& text) {
            const std::lock_guard lock(progressMutex);
            if (err)
                progress.status(text);
        };
        context.onPhase = [&](std::size_t index, JobPhase phase, std::uint64_t done, std::uint64_t total) {
            const std::lock_guard lock(progressMutex);
            progress.phase(index, phase, done, total);
        };
        context.onForm = [&](std::size_t index, const FileForm& form) {
            const std::lock_guard lock(progressMutex);
            if (err)
                progress.form(index, form.describe());
        };
    }
    // No progress line to show it on: a line per file, in list order also when files are worked on at
    // once.
    std::map<std::size_t, std::string> formLines;
    std::size_t nextFormLine = 0;
    const auto printFormLines = [&](bool all) {
        for (auto it = formLines.begin(); it != formLines.end() && (all || it->first == nextFormLine);) {
            err << names[it->first] << ": " << it->second << '\n';
            nextFormLine = it->first + 1;
            it = formLines.erase(it);
        }
    };
    if (!env.stderrIsTerminal && !quiet) {
        context.onForm = [&](std::size_t index, const FileForm& form) {
            const std::lock_guard lock(progressMutex);
            if (!err)
                return;
            formLines.emplace(index, form.describe());
            printFormLines(false);
        };
    }

    CliUi ui(*command, out, err, terminalCodec, terminal);
    // Results on the terminal that shows the progress line start at the line's beginning.
    if (env.stdoutIsTerminal && env.stderrIsTerminal && !quiet)
        ui.beforeOutput([&] {
            const std::lock_guard lock(progressMutex);
            progress.clear();
        });
    if (env.stdoutIsTerminal) {
        if (find && find->filesWithMatches)
            ui.quoteNamesOf(context.files, find->entryForm.afterName == '\0' ? '\0' : '\n');
        else
            ui.quoteEntriesOf(context.files);
    }
    if (spool)
        ui.nameEntriesOf(spool->path(), kStdinName);
    // --dry-run: the job runs as a preview, whose diff goes to stdout.
    std::optional<DryRunWriter> dryRun;
    if (options.has("dry-run")) {
        dryRun.emplace(
            out, options.value("dry-run") == "stat" ? DryRunWriter::Mode::Stat : DryRunWriter::Mode::Diff,
            names);
        context.preview = &*dryRun;
    }
    const JobResult result = runJob(*panel, context, ui);
    printFormLines(true);
    progress.clear();
    if (dryRun)
        return endDryRun(*dryRun, result, ui, out, err, quiet, terminal);
    // A filter's result goes to stdout; Find's entries went there already.
    // Only a command that rewrites its input has a result to give; convert --detect lists, as Find does.
    const bool lists = find || (std::string(command->name) == "convert" && options.has("detect"));
    if (!lists && result.outcome == JobOutcome::Completed) {
        if (toStdout)
            toStdout->copyTo(out);
        else if (spool && outputs.empty())
            spool->copyTo(out);
    }
    out.flush();
    if (result.outcome == JobOutcome::Refused && !ui.hasMessage())
        ui.showMessage(std::string(kProgram) + ": refused", BranchUi::Icon::Information);
    const std::string refusal = result.outcome == JobOutcome::Refused ? ui.message() : std::string();
    ui.flush();
    if (result.report &&
        !writeReport(options,
                     withRefusal(*result.report, refusal, spool ? spool->path() : std::string(),
                                 toStdout ? toStdout->path() : std::string()),
                     out, err, terminal))
        return 1;
    // Find's errors are grep's status 2; its "no line found" is 1.
    const int failedStatus = find ? 2 : 1;
    out.flush();
    if (!out) {
        err << kProgram << ": " << kOutputLost << '\n';
        return result.outcome == JobOutcome::InternalError ? 70 : failedStatus;
    }
    // After a failure, the files done before it (the failure's own line comes first).
    const auto failedAfterSome = [&] {
        if (result.report && (quiet || result.report->filesDone() > 0))
            printSummaryOrNotes(err, *result.report, quiet, terminal);
    };
    switch (result.outcome) {
    case JobOutcome::Completed: {
        // The notice also when quiet: it explains a key found nowhere.
        const std::string notice = invalidTextNotice(result.invalidText);
        const std::string notText = notTextNotice(result.notText);
        if (!quiet)
            err << kDoneMessage << '\n';
        if (!notice.empty())
            err << shown(notice, terminal) << '\n';
        if (!notText.empty())
            err << shown(notText, terminal) << '\n';
        printSummaryOrNotes(err, *result.report, quiet, terminal);
        if (find && result.report && result.report->total(&FileFigures::linesFound) == 0)
            return 1;
        return 0;
    }
    case JobOutcome::Refused:
        return 2;
    case JobOutcome::Silent:
        return usageError(err, command->nothingToDo);
    case JobOutcome::Cancelled:
        // Said even with -q: the job did not do all it was asked to.
        printSummary(err, *result.report, terminal);
        return 130;
    case JobOutcome::Failed:
        err << kProgram << ": " << shown(result.error, terminal) << '\n';
        failedAfterSome();
        return failedStatus;
    case JobOutcome::InternalError:
        err << kProgram << ": " << shown(result.error, terminal) << '\n';
        failedAfterSome();
        return 70;
    }
    return 1;
}

} // namespace lindquay::cli
