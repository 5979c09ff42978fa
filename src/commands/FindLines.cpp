#include "commands/FindLines.h"

#include "commands/Checks.h"
#include "commands/CompiledPattern.h"
#include "commands/FileWalk.h"
#include "commands/JobRunner.h"
#include "commands/KeyMatch.h"
#include "commands/PatternMatch.h"
#include "commands/PerEncoding.h"
#include "commands/WorkerMatch.h"
#include "job/FileProgress.h"
#include "platform/Paths.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"
#include "textio/Utf8.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace lindquay {

namespace {

constexpr Entry kResultBox = Entry::SearchResult;

// A worker's own codecs and matcher, for one encoding.
struct FindWorker
{
    FindWorker(const std::string& codecName, const FindPanel& panel)
        : match(codecName, panel.key, panel.ignoreCase, panel.regex), form(panel.entryForm)
    {
        if (!form.markStart.empty())
            spans = std::make_unique<MatchSpans>(panel.key, panel.ignoreCase, panel.regex);
    }
    WorkerMatch match;
    // Paths are in the file system's encoding; entries are shown as UTF-8.
    const TextCodec names{TextCodec::pathEncodingName()};
    const FindEntryForm& form;
    std::unique_ptr<MatchSpans> spans; // when matches are marked
};

// One file's entries for the result box.
class ResultEntries
{
public:
    // binary: the file looks binary, so that its lines are not shown; a match is said once, as grep does.
    ResultEntries(FileOutput& out, const FindWorker& worker, const std::string& path, bool binary)
        : out_(out), codec_(worker.match.codec), form_(worker.form), spans_(worker.spans.get()),
          shownPath_(worker.names.isUtf8() ? path : worker.names.toUtf8(path)),
          prefix_("文件：" + shownPath_ + form_.afterName + "第"), binary_(binary)
    {
    }

    // After the last line, with the lines found.
    void finish(std::uint64_t found)
    {
        if (binary_ && found > 0) {
            out_.text += "二进制文件 " + shownPath_ + " 匹配" + form_.lineEnd;
            out_.flushIfLarge();
        }
    }

    void add(std::int64_t number, std::string_view line)
    {
        if (binary_)
            return;
        std::string& text = out_.text;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text += prefix_;
        text.append(digits, end);
        text += "行找到：";
        // A line that is valid UTF-8 already is shown as it stands.
        if (codec_.isUtf8() ? utf8::isValid(line) : isAscii(line))
            addLine(line);
        else
            addLine(codec_.toUtf8(line));
        text += form_.lineEnd;
        out_.flushIfLarge();
    }

private:
    void addLine(std::string_view line)
    {
        std::string& text = out_.text;
        if (!spans_) {
            text += line;
            return;
        }
        std::size_t at = 0;
        for (const auto& [start, length] : spans_->find(line)) {
            if (start < at)
                continue;
            text.append(line.substr(at, start - at));
            text += form_.markStart;
            text.append(line.substr(start, length));
            text += form_.markEnd;
            at = start + length;
        }
        text.append(line.substr(at));
    }

    FileOutput& out_;
    const TextCodec& codec_;
    const FindEntryForm& form_;
    const MatchSpans* spans_;
    std::string shownPath_;
    std::string prefix_;
    bool binary_;
};

// Adds an entry for every line of reader that matches; number is the line last read. Returns the lines
// found.
template <typename Matches>
std::uint64_t findLines(LineReader& reader, FileProgress& progress, ResultEntries& entries,
                        std::int64_t& number, Matches matches)
{
    std::uint64_t found = 0;
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        ++number;
        if (matches(line)) {
            entries.add(number, line);
            ++found;
        }
    }
    return found;
}

} // namespace

struct MatchSpans::Compiled : CompiledPattern
{
    using CompiledPattern::CompiledPattern;
};

MatchSpans::MatchSpans(const std::string& key, bool ignoreCase, bool regex)
{
    // A literal takes no PCRE2_UCP; in UTF mode its caseless match is Unicode's all the same.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (regex ? PCRE2_UCP : PCRE2_LITERAL);
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    try {
        compiled_ = std::make_unique<Compiled>(key, options);
    } catch (const PatternError&) {
        // The job's own matcher has refused the key already; one this cannot take marks nothing.
    }
}

MatchSpans::~MatchSpans() = default;

std::vector<std::pair<std::size_t, std::size_t>> MatchSpans::find(std::string_view line) const
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (!compiled_)
        return spans;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled_->matchData);
    PCRE2_SIZE start = 0;
    while (start <= line.size()) {
        if (compiled_->match(line, start, 0) < 0)
            break;
        const PCRE2_SIZE begin = ovector[0];
        const PCRE2_SIZE end = ovector[1];
        if (end > begin) {
            spans.emplace_back(begin, end - begin);
            start = end;
            continue;
        }
        // An empty match: go on after the character it stands before.
        if (begin >= line.size())
            break;
        start = begin + 1;
        while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
            ++start;
    }
    return spans;
}

BranchEnd runFind(FindPanel panel, JobContext& context, BranchUi& ui)
{
    if (const auto refusal = checkKey(panel.key, panel.regex, Entry::SearchKey))
        return refuse(ui, *refusal);
    const auto minCount = checkKeyCount(panel.minCount, Entry::SearchCount, ui);
    if (!minCount)
        return refuse(ui, minCount.refusal());
    // The key or pattern is checked in the encoding chosen; each worker makes its own for each encoding
    // the files turn out to be in.
    const TextCodec& codec = context.chosenCodec();
    const auto refuseKey = [&ui](const char* message) {
        return refuse(ui, Refusal::inform(message, Entry::SearchKey));
    };
    try {
        if (panel.regex)
            (void)PatternMatcher(panel.key, panel.ignoreCase, codec);
        else
            (void)KeyMatcher::fromPanel(panel.key, panel.ignoreCase, codec);
    } catch (const PatternError& e) {
        return refuseKey(e.what());
    } catch (const std::invalid_argument& e) {
        return refuseKey(e.what());
    }

    checkListedFiles(context);

    ui.setBusy(true);
    ui.setText(kResultBox, "");
    PerEncoding<FindWorker> workers(context, [&](const std::string& codecName) {
        return std::make_unique<FindWorker>(codecName, panel);
    });
    walkFiles(context, ui, kResultBox, [&](std::size_t index, FileOutput& output) {
        const std::string& path = context.files[index];
        LineReader reader(platform::pathOf(path), context.formChoice());
        const FindWorker& worker = workers(output, reader.form());
        FileProgress progress(context, index, reader);
        ResultEntries entries(output, worker, path, reader.form().binary && !context.binary);
        std::int64_t number = 0;
        std::uint64_t found = 0;
        if (const auto& pattern = worker.match.pattern) {
            try {
                found = findLines(reader, progress, entries, number, [&](std::string_view line) {
                    return CountPatternMatch(line, *pattern, *minCount);
                });
            } catch (const PatternLimitHit& hit) {
                throw PatternStopped(hit, platform::pathOf(path), number, false);
            }
        } else {
            ReaderKeyMatch match(*worker.match.key, reader);
            found = findLines(reader, progress, entries, number,
                              [&](std::string_view line) { return match.matches(line, *minCount); });
        }
        entries.finish(found);
        reader.close();
        progress.done();
        FileFigures figures = context.figures(index, path, &reader.form());
        figures.linesRead = progress.lines();
        figures.linesFound = found;
        context.fileDone(std::move(figures));
    });
    return BranchEnd::Completed;
}

} // namespace lindquay
