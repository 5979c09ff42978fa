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
#include "textio/ByteSearch.h"
#include "textio/EncodingCheck.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"
#include "textio/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace lindquay {

namespace {

constexpr Entry kResultBox = Entry::SearchResult;

const char* const kNamesOrCountsMessage = "“只列出文件名”与“只统计行数”只能选一项！";
const char* const kContextWithListMessage =
    "“显示上下文”只用于列出找到的行，不能与“只列出文件名”或“只统计行数”同时选用！";
const char* const kAskContextLines = "请输入显示上下文的行数！";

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

// What a file's walk gives: every line found (with the lines around it, when context is not negative),
// the file's name at the first line found, or the count of the lines found.
enum class Listing { Lines, FileName, Count };

// One file's entries for the result box.
class ResultEntries
{
public:
    // binary: the file looks binary, so that its lines are not shown; a match is said once, as grep does.
    // context: the lines shown before and after each line found; negative for none.
    ResultEntries(FileOutput& out, const FindWorker& worker, const std::string& path, bool binary,
                  Listing listing, std::int32_t context)
        : out_(out), codec_(worker.match.codec), form_(worker.form), spans_(worker.spans.get()),
          shownPath_(worker.names.isUtf8() ? path : worker.names.toUtf8(path)),
          prefix_("文件：" + shownPath_ + form_.afterName + "第"), binary_(binary), listing_(listing),
          context_(listing == Listing::Lines ? context : -1)
    {
        if (context_ > 0)
            before_.resize(static_cast<std::size_t>(context_));
    }

    Listing listing() const { return listing_; }
    bool showsContext() const { return context_ >= 0; }

    // After the last line (or the first found, for the file's name), with the lines found.
    void finish(std::uint64_t found)
    {
        std::string& text = out_.text;
        switch (listing_) {
        case Listing::FileName:
            if (found > 0) {
                text += shownPath_;
                // With NUL after names, it ends the name instead of the line end, as grep -lZ does.
                if (form_.afterName == '\0')
                    text += '\0';
                else
                    text += form_.lineEnd;
            }
            break;
        case Listing::Count: {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, found).ptr;
            text += "文件：" + shownPath_ + form_.afterName + kFoundCountWord;
            text.append(digits, end);
            text += "行" + form_.lineEnd;
            break;
        }
        case Listing::Lines:
            if (binary_ && found > 0)
                text += "二进制文件 " + shownPath_ + " 匹配" + form_.lineEnd;
            break;
        }
        out_.flushIfLarge();
    }

    // A line found. valid: the line is known to be text in its encoding.
    void add(std::int64_t number, std::string_view line, bool valid = false)
    {
        if (binary_)
            return;
        if (context_ > 0) {
            // The lines kept before it, oldest first.
            const std::size_t size = before_.size();
            for (std::size_t k = 0; k < kept_; ++k) {
                const auto& [n, text] = before_[(next_ + size - kept_ + k) % size];
                entry(n, text, false);
            }
            kept_ = 0;
        }
        entry(number, line, true, valid);
        after_ = context_;
    }

    // A line not found, with context shown: after a line found, or kept for the next one found.
    void pass(std::int64_t number, std::string_view line)
    {
        if (binary_)
            return;
        if (after_ > 0) {
            --after_;
            entry(number, line, false);
            return;
        }
        if (before_.empty())
            return;
        auto& slot = before_[next_];
        slot.first = number;
        slot.second.assign(line);
        next_ = (next_ + 1) % before_.size();
        kept_ = std::min(kept_ + 1, before_.size());
    }

private:
    void entry(std::int64_t number, std::string_view line, bool found, bool valid = false)
    {
        std::string& text = out_.text;
        // Each group opens with a separator; the walk drops the one before the job's first group.
        if (context_ >= 0 && (!shownAny_ || number != lastShown_ + 1)) {
            text += kGroupSeparator;
            text += form_.lineEnd;
        }
        shownAny_ = true;
        lastShown_ = number;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text += prefix_;
        text.append(digits, end);
        text += found ? "行找到：" : kContextWord;
        // A line that is valid UTF-8 already is shown as it stands.
        if (codec_.isUtf8() ? valid || checkUtf8(line) : isAscii(line))
            addLine(line, found);
        else
            addLine(codec_.toUtf8(line), found);
        text += form_.lineEnd;
        out_.flushIfLarge();
    }

    void addLine(std::string_view line, bool found)
    {
        std::string& text = out_.text;
        if (!spans_ || !found) {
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
    Listing listing_;
    std::int32_t context_;
    // The last lines passed, for the next line found: a ring of context_ slots, kept_ of them in use,
    // next_ the one written next.
    std::vector<std::pair<std::int64_t, std::string>> before_;
    std::size_t kept_ = 0;
    std::size_t next_ = 0;
    std::int32_t after_ = 0; // lines still to show after the last line found
    bool shownAny_ = false;
    std::int64_t lastShown_ = 0;
};

// Goes through the lines of reader as entries' listing asks; number is the line last read. Returns the lines
// found (for the file's name: 1 at the first, where it stops reading).
template <typename Matches>
std::uint64_t findLines(LineReader& reader, FileProgress& progress, ResultEntries& entries,
                        std::int64_t& number, Matches matches)
{
    std::uint64_t found = 0;
    const Listing listing = entries.listing();
    const bool context = entries.showsContext();
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        ++number;
        if (matches(line)) {
            ++found;
            if (listing == Listing::FileName)
                break;
            if (listing == Listing::Lines)
                entries.add(number, line);
        } else if (context) {
            entries.pass(number, line);
        }
    }
    return found;
}

// findLines for many lines at once, where no line around a line found is shown: candidate(text, from, end)
// gives the first place at or after from that a line found must hold (npos for none), so that only the lines
// that hold one are cut out and decided (decide(line)); the lines between are only counted. When the place
// begins a match, candidate may set end to where it ends (else npos): a match within the line decides it when
// one is enough (oneEnough).
template <typename Candidate, typename Decide>
std::uint64_t findInBlocks(LineReader& reader, FileProgress& progress, ResultEntries& entries,
                           std::int64_t& number, bool oneEnough, Candidate candidate, Decide decide)
{
    constexpr std::size_t npos = std::string_view::npos;
    std::uint64_t found = 0;
    const Listing listing = entries.listing();
    std::string_view block;
    while (reader.nextLines(block)) {
        const bool ended = block.back() == '\n'; // else the file's last line, without a line end
        const bool valid = reader.validSoFar();
        std::size_t at = 0; // the start of the next line not yet counted
        while (at < block.size()) {
            std::size_t matchEnd = npos;
            const std::size_t hit = candidate(block, at, matchEnd);
            if (hit == npos || (ended && hit >= block.size()))
                break;
            // The line that holds the place: a place on a LF is in the line that LF ends.
            const std::string_view before = block.substr(at, hit - at);
            const std::size_t skipped = countByte(before, '\n');
            const std::size_t start = skipped == 0 ? at : at + findLastByte(before, '\n') + 1;
            const void* lf =
                hit < block.size() ? std::memchr(block.data() + hit, '\n', block.size() - hit) : nullptr;
            const std::size_t end =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - block.data()) : block.size();
            std::size_t lineEnd = end;
            if (lf && lineEnd > start && block[lineEnd - 1] == '\r')
                --lineEnd;
            number += static_cast<std::int64_t>(skipped) + 1;
            progress.addLines(skipped + 1);
            at = lf ? end + 1 : end;
            const std::string_view line = block.substr(start, lineEnd - start);
            if (!(oneEnough && matchEnd <= lineEnd) && !decide(line))
                continue;
            ++found;
            if (listing == Listing::FileName)
                return found;
            if (listing == Listing::Lines)
                entries.add(number, line, valid);
        }
        const std::size_t rest = countByte(block.substr(at), '\n') + (!ended && at < block.size() ? 1 : 0);
        number += static_cast<std::int64_t>(rest);
        progress.addLines(rest);
    }
    return found;
}

// The window's or the terminal's calls, with the separator that opens the job's first group of lines left
// out: each file's first group opens with one, since a file does not know whether one before it showed
// lines.
class FirstSeparatorDropped : public BranchUi
{
public:
    FirstSeparatorDropped(BranchUi& ui, std::string separator) : ui_(ui), separator_(std::move(separator)) {}
    void showMessage(const std::string& text, Icon icon) override { ui_.showMessage(text, icon); }
    void setFocus(Entry entry) override { ui_.setFocus(entry); }
    void setText(Entry entry, const std::string& text) override { ui_.setText(entry, text); }
    void appendText(Entry entry, const std::string& text) override
    {
        if (entry == kResultBox && !seen_ && !text.empty()) {
            seen_ = true;
            if (text.compare(0, separator_.size(), separator_) == 0) {
                if (text.size() > separator_.size())
                    ui_.appendText(entry, text.substr(separator_.size()));
                return;
            }
        }
        ui_.appendText(entry, text);
    }
    void openPicker(Picker picker) override { ui_.openPicker(picker); }
    void setBusy(bool busy) override { ui_.setBusy(busy); }

private:
    BranchUi& ui_;
    const std::string separator_;
    bool seen_ = false;
};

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
    if (panel.filesWithMatches && panel.countLines)
        return refuse(ui, Refusal::inform(kNamesOrCountsMessage));
    std::int32_t contextLines = -1;
    if (panel.showContext) {
        if (panel.filesWithMatches || panel.countLines)
            return refuse(ui, Refusal::inform(kContextWithListMessage));
        if (const auto missing = requireText(panel.contextLines, TextUse::Trimmed,
                                             Refusal::inform(kAskContextLines, Entry::ContextLines)))
            return refuse(ui, *missing);
        const auto lines = checkNumber(panel.contextLines, Entry::ContextLines);
        if (!lines)
            return refuse(ui, lines.refusal());
        contextLines = *lines;
    }
    const Listing listing = panel.filesWithMatches ? Listing::FileName
                            : panel.countLines     ? Listing::Count
                                                   : Listing::Lines;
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
    FirstSeparatorDropped shown(ui, kGroupSeparator + panel.entryForm.lineEnd);
    walkFiles(context, shown, kResultBox, [&](std::size_t index, FileOutput& output) {
        const std::string& path = context.files[index];
        LineReader reader(platform::pathOf(path), context.formChoice());
        const FindWorker& worker = workers(output, reader.form());
        FileProgress progress(context, index, reader);
        ResultEntries entries(output, worker, path, reader.form().binary && !context.binary, listing,
                              contextLines);
        std::int64_t number = 0;
        std::uint64_t found = 0;
        // Without lines shown around those found, the lines are searched many at once where the matcher can.
        const bool inBlocks = !entries.showsContext() && *minCount > 0;
        if (const auto& pattern = worker.match.pattern) {
            const auto decide = [&](std::string_view line) {
                try {
                    return CountPatternMatch(line, *pattern, *minCount);
                } catch (const PatternLimitHit& hit) {
                    throw PatternStopped(hit, platform::pathOf(path), number, false);
                }
            };
            if (inBlocks && pattern->searchesLines()) {
                found = findInBlocks(
                    reader, progress, entries, number, *minCount == 1,
                    [&](std::string_view text, std::size_t from, std::size_t& end) {
                        try {
                            return pattern->findInLines(text, from, &end);
                        } catch (const PatternLimitHit&) {
                            // The next line is decided on its own, where a limit stops the job with its
                            // number.
                            return from;
                        }
                    },
                    decide);
            } else {
                found = findLines(reader, progress, entries, number, decide);
            }
        } else if (const KeyMatcher& key = *worker.match.key; inBlocks && key.hasCandidateSearch()) {
            found = findInBlocks(
                reader, progress, entries, number, *minCount == 1,
                [&](std::string_view text, std::size_t from, std::size_t& end) {
                    return key.findCandidate(text, from, &end);
                },
                [&](std::string_view line) { return CountKeyMatch(line, key, *minCount); });
        } else {
            ReaderKeyMatch match(key, reader);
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
