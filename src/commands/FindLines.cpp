#include "commands/FindLines.h"

#include "commands/Branch.h"
#include "commands/KeyMatch.h"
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
    try {
        key.emplace(KeyMatcher::fromPanel(panel.key, panel.ignoreCase, codec));
    } catch (const std::invalid_argument& e) {
        ui.showMessage(e.what(), Icon::Information);
        ui.setFocus(Entry::SearchKey);
        return BranchEnd::Refused;
    }
    // Paths are in the file system's encoding; entries are shown as UTF-8.
    const TextCodec names(TextCodec::systemEncodingName());

    ui.setBusy(true);
    ui.setText(kResultBox, "");
    std::string entries;
    const auto flush = [&] {
        if (!entries.empty()) {
            ui.appendText(kResultBox, entries);
            entries.clear();
        }
    };
    try {
        for (std::size_t index = 0; index < context.files.size(); ++index) {
            const std::string& path = context.files[index];
            const std::string prefix = "文件：" + (names.isUtf8() ? path : names.toUtf8(path)) + " 第";
            LineReader reader(path);
            FileProgress progress(context, index, reader);
            ReaderKeyMatch match(*key, reader);
            std::int64_t number = 0;
            std::string_view line;
            while (reader.next(line)) {
                progress.line();
                ++number;
                if (!match.matches(line, *minCount))
                    continue;
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                entries += prefix;
                entries.append(digits, end);
                entries += "行找到：";
                // A line that is valid UTF-8 already is shown as it stands.
                if (codec.isUtf8() ? utf8::isValid(line) : isAscii(line))
                    entries += line;
                else
                    entries += codec.toUtf8(line);
                entries += "\r\n";
                if (entries.size() >= kBatch)
                    flush();
            }
            reader.close();
            progress.done();
        }
    } catch (...) {
        // What was found before a failure or a cancel is still shown.
        flush();
        throw;
    }
    flush();
    return BranchEnd::Completed;
}

} // namespace lindquay
