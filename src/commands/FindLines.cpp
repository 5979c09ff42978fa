#include "commands/FindLines.h"

#include "commands/Branch.h"
#include "commands/KeyMatch.h"
#include "commands/PatternMatch.h"
#include "textio/LineReader.h"
#include "textio/NumberText.h"
#include "textio/Progress.h"
#include "textio/TextCodec.h"
#include "textio/Utf8.h"

#include <charconv>
#include <climits>
#include <optional>
#include <stdexcept>

namespace lindquay {

namespace {

constexpr Entry kResultBox = Entry::SearchResult;
// Entries reach the result box in batches of about this size.
constexpr std::size_t kBatch = 64 * 1024;

// The result box's entries, handed to it in batches.
class ResultEntries
{
public:
    ResultEntries(BranchUi& ui, const TextCodec& codec) : ui_(ui), codec_(codec) {}

    void startFile(const std::string& path)
    {
        // Paths are in the file system's encoding; entries are shown as UTF-8.
        prefix_ = "文件：" + (names_.isUtf8() ? path : names_.toUtf8(path)) + " 第";
    }

    void add(std::int64_t number, std::string_view line)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text_ += prefix_;
        text_.append(digits, end);
        text_ += "行找到：";
        // A line that is valid UTF-8 already is shown as it stands.
        if (codec_.isUtf8() ? utf8::isValid(line) : isAscii(line))
            text_ += line;
        else
            text_ += codec_.toUtf8(line);
        text_ += "\r\n";
        if (text_.size() >= kBatch)
            flush();
    }

    void flush()
    {
        if (!text_.empty()) {
            ui_.appendText(kResultBox, text_);
            text_.clear();
        }
    }

private:
    BranchUi& ui_;
    const TextCodec& codec_;
    const TextCodec names_{TextCodec::systemEncodingName()};
    std::string prefix_;
    std::string text_;
};

// Adds an entry for every line of reader that matches; number is the line last read. Returns the lines found.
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

BranchEnd runFind(FindPanel panel, JobContext& context, BranchUi& ui)
{
    using Icon = BranchUi::Icon;
    if (panel.key.empty()) {
        ui.showMessage("请输入要查询的内容！", Icon::Information);
        ui.setFocus(Entry::SearchKey);
        return BranchEnd::Refused;
    }
    const auto minCount = parseInt32(panel.minCount);
    if (!minCount) {
        ui.showMessage(invalidNumberMessage("出现…次的行", 1, INT32_MAX), Icon::Information);
        ui.setFocus(Entry::SearchCount);
        return BranchEnd::Refused;
    }
    if (*minCount < 1)
        return BranchEnd::Silent;
    const TextCodec codec(context.encoding);
    std::optional<KeyMatcher> key;
    std::optional<PatternMatcher> pattern;
    const auto refuseKey = [&ui](const char* message) {
        ui.showMessage(message, Icon::Information);
        ui.setFocus(Entry::SearchKey);
        return BranchEnd::Refused;
    };
    try {
        if (panel.regex)
            pattern.emplace(panel.key, panel.ignoreCase, codec);
        else
            key.emplace(KeyMatcher::fromPanel(panel.key, panel.ignoreCase, codec));
    } catch (const PatternError& e) {
        return refuseKey(e.what());
    } catch (const std::invalid_argument& e) {
        return refuseKey(e.what());
    }

    ui.setBusy(true);
    ui.setText(kResultBox, "");
    ResultEntries entries(ui, codec);
    try {
        for (std::size_t index = 0; index < context.files.size(); ++index) {
            const std::string& path = context.files[index];
            LineReader reader(path);
            FileProgress progress(context, index, reader);
            entries.startFile(path);
            std::int64_t number = 0;
            std::uint64_t found = 0;
            if (pattern) {
                try {
                    found = findLines(reader, progress, entries, number, [&](std::string_view line) {
                        return CountPatternMatch(line, *pattern, *minCount);
                    });
                } catch (const PatternLimitHit& hit) {
                    throw PatternStopped(hit, path, number, false);
                }
            } else {
                ReaderKeyMatch match(*key, reader);
                found = findLines(reader, progress, entries, number,
                                  [&](std::string_view line) { return match.matches(line, *minCount); });
            }
            reader.close();
            progress.done();
            FileFigures figures = context.figures(index, path);
            figures.linesRead = progress.lines();
            figures.linesFound = found;
            context.fileDone(std::move(figures));
        }
    } catch (...) {
        // What was found before a failure or a cancel is still shown.
        entries.flush();
        throw;
    }
    entries.flush();
    return BranchEnd::Completed;
}

} // namespace lindquay
