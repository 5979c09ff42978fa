/*
 * Removes lines from the listed files by number, key, pattern, emptiness or character set.
 * runDelete checks the entries of the chosen mode, refusing bad ones, and only then lets walkFiles
 * call a per-file routine for the files. A per-file routine comes down to a keep test, applied
 * along one of two paths: previewKeeping reports what would change, while the other writes the
 * kept lines through a SafeRewrite and ends in finishRemoval. DeleteKeyLines runs its own loop
 * because its matcher needs the reader; the other routines share rewriteKeeping.
 */
#include "commands/DeleteLines.h"

#include "commands/Checks.h"
#include "commands/FileWalk.h"
#include "commands/JobRunner.h"
#include "commands/PerEncoding.h"
#include "commands/WorkerMatch.h"
#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "platform/Paths.h"
#include "textio/LineReader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lindquay {

namespace {

// After the last line: replaces the file unless nothing was removed and every line went out as it came (its
// own line end kept, or the one chosen being every line's already), then hands in the file's figures.
void finishRemoval(LineReader& reader, SafeRewrite& rewrite, FileProgress& progress,
                   const JobContext& context, std::size_t index, const std::string& path,
                   std::uint64_t written)
{
    // Has to precede the commit below, or the new file would lack what the reader reports as
    // trailing.
    rewrite.out().writeTrailing(reader.trailing());
    reader.close();
    const FileForm& form = reader.form();
    const std::uint64_t read = progress.lines();
    // Equal counts are enough to prove that no line went, because the loops only drop lines and
    // never add any. With 10 lines read and 9 written the file has changed whatever its line ends;
    // with 10 and 10 the line ends decide.
    const bool unchanged = written == read && (form.keepEnds || reader.allEndedWith(form.lineEnding));
    if (!unchanged || context.writesElsewhere(index))
        rewrite.commit();
    progress.done();
    // Comes after the commit, so a commit that throws hands in no figures for the file.
    context.fileDone(context.lineFigures(index, path, form, read, written, unchanged));
}

// In a preview: tells the file's changes, line by line, rather than writing them. The figures are the ones
// the job would hand in.
template <typename Keep>
void previewKeeping(LineReader& reader, const JobContext& context, std::size_t index, const std::string& path,
                    Keep keep)
{
    FileChanges changes(*context.preview, index, path, reader.form(), reader.form(), reader.identity());
    FileProgress progress(context, index, reader);
    // When a line end was chosen, a line that stays is reported as rewritten rather than kept,
    // since its end may differ from the one it came with.
    const bool ownEnds = reader.form().keepEnds;
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        // Must be called exactly once for each line, in file order: rewriteKeeping passes a test
        // that counts its own calls to number the lines.
        if (!keep(line))
            changes.removed(line, reader.terminator());
        else if (ownEnds)
            changes.kept(line, reader.terminator());
        else
            changes.rewritten(line, reader.terminator());
    }
    reader.close();
    progress.done();
    // The lines written are worked out, not counted: 10 read and 3 removed give 7. The last
    // argument plays the part of unchanged in finishRemoval.
    context.fileDone(context.lineFigures(index, path, reader.form(), progress.lines(),
                                         progress.lines() - changes.removedLines(), !changes.anyChange()));
    changes.finish();
}

// One rewrite of path that keeps the lines for which keep(line, number) is true, keep being what keepFor
// makes for the file's form.
template <typename KeepFor>
void rewriteKeeping(const std::string& path, const JobContext& context, std::size_t index, KeepFor keepFor)
{
    LineReader reader(platform::pathOf(path), context.formChoice());
    // Asked before the SafeRewrite is made, so a file left alone has no rewrite begun for it.
    if (context.leavesAlone(index, reader))
        return;
    if (context.previewing()) {
        auto keep = keepFor(reader.form());
        std::int64_t number = 0;
        // The wrapper adds the line number that previewKeeping does not pass; the increment comes
        // first, so the first line is number 1.
        previewKeeping(reader, context, index, path,
                       [&](std::string_view line) { return keep(line, ++number); });
        return;
    }
    SafeRewrite rewrite(context.rewriteTarget(index, path, reader.identity()), context.work(), reader.form());
    rewrite.holdIn(context.replaces, index);
    LineWriter& out = rewrite.out();
    FileProgress progress(context, index, reader);
    // The test can be made only now that the reader knows the file's form, because a pattern has
    // to be in that file's encoding.
    auto keep = keepFor(reader.form());
    KeptLines kept(reader, true, reader.form().keepEnds);
    std::int64_t number = 0;
    std::uint64_t written = 0;
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        // The number rises for removed lines too, so it stays the line's place in the source:
        // removing 2 to 3 of five lines keeps 1, 4 and 5.
        if (keep(line, ++number)) {
            kept.write(out, line);
            ++written;
        }
    }
    // Reached only when the loop has run to the end; an exception from the test skips it and with
    // it the commit.
    finishRemoval(reader, rewrite, progress, context, index, path, written);
}

// The same test whatever the file's form.
template <typename Keep> auto always(Keep keep)
{
    // The test is copied, but what it captured by reference is not, so such variables must outlive
    // the rewriteKeeping call.
    return [keep](const FileForm&) { return keep; };
}

} // namespace

void DeleteLineRange(const std::string& path, std::int32_t first, std::int32_t last,
                     const JobContext& context, std::size_t index)
{
    rewriteKeeping(path, context, index,
                   always([first, last](std::string_view, std::int64_t n) { return n < first || n > last; }));
}

void DeleteKeyLines(const std::string& path, const std::function<const KeyMatcher&(const FileForm&)>& keyFor,
                    std::int32_t minCount, const JobContext& context, std::size_t index, bool keepMatching)
{
    LineReader reader(platform::pathOf(path), context.formChoice());
    if (context.leavesAlone(index, reader))
        return;
    if (context.previewing()) {
        ReaderKeyMatch match(keyFor(reader.form()), reader);
        previewKeeping(reader, context, index, path,
                       [&](std::string_view line) { return match.matches(line, minCount) == keepMatching; });
        return;
    }
    SafeRewrite rewrite(context.rewriteTarget(index, path, reader.identity()), context.work(), reader.form());
    rewrite.holdIn(context.replaces, index);
    LineWriter& out = rewrite.out();
    FileProgress progress(context, index, reader);
    // Built on the reader as well as the key, which rewriteKeeping could not offer: its keepFor is
    // given only the form.
    ReaderKeyMatch match(keyFor(reader.form()), reader);
    KeptLines kept(reader, true, reader.form().keepEnds);
    std::uint64_t written = 0;
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        // The comparison serves both settings: with keepMatching false the lines that do not match
        // stay, with true those that do.
        if (match.matches(line, minCount) == keepMatching) {
            kept.write(out, line);
            ++written;
        }
    }
    finishRemoval(reader, rewrite, progress, context, index, path, written);
}

void DeletePatternLines(const std::string& path,
                        const std::function<const PatternMatcher&(const FileForm&)>& patternFor,
                        std::int32_t minCount, const JobContext& context, std::size_t index,
                        bool keepMatching)
{
    // Declared outside the try so that the handler can still read it after the loop has been
    // unwound.
    std::int64_t number = 0;
    try {
        rewriteKeeping(path, context, index, [&](const FileForm& form) {
            const PatternMatcher& pattern = patternFor(form);
            // The pattern is held by reference, so what patternFor returns has to last until the
            // file is finished.
            return [&number, &pattern, minCount, keepMatching](std::string_view line, std::int64_t n) {
                number = n;
                return CountPatternMatch(line, pattern, minCount) == keepMatching;
            };
        });
    } catch (const PatternLimitHit& hit) {
        throw PatternStopped(hit, platform::pathOf(path), number, true);
    }
}

void DeleteEmptyLines(const std::string& path, const JobContext& context, std::size_t index)
{
    // Only length 0 counts: a line holding a single space stays.
    rewriteKeeping(path, context, index,
                   always([](std::string_view line, std::int64_t) { return !line.empty(); }));
}

void DeleteCharSetLines(const std::string& path, std::string_view set, const JobContext& context,
                        std::size_t index, const TextCodec& codec)
{
    if (isAscii(set)) {
        // ASCII bytes are characters of their own in every encoding we read, and any other byte belongs
        // to a character outside the set, so the bytes decide.
        std::array<bool, 256> inSet{};
        for (const char c : set)
            inSet[static_cast<unsigned char>(c)] = true;
        rewriteKeeping(path, context, index, always([&inSet](std::string_view line, std::int64_t) {
                           for (const char c : line) {
                               // The cast matters where char is signed: a byte such as 0xE4 would
                               // otherwise become a negative index. One byte outside the set is
                               // enough to keep the line.
                               if (!inSet[static_cast<unsigned char>(c)])
                                   return true;
                           }
                           return false;
                       }));
        return;
    }
    // Views into set, one for each character. In UTF-8, a set of "é" and a space gives one entry
    // of 2 bytes and one of 1.
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < set.size();) {
        const std::size_t length = codec.charLength(set.substr(i));
        chars.push_back(set.substr(i, length));
        i += length;
    }
    rewriteKeeping(path, context, index, always([&](std::string_view line, std::int64_t) {
                       for (std::size_t i = 0; i < line.size();) {
                           // Whole characters are compared because different ones can share bytes:
                           // in UTF-8, "é" is C3 A9 and "ã" is C3 A3.
                           const std::string_view c = line.substr(i, codec.charLength(line.substr(i)));
                           if (std::find(chars.begin(), chars.end(), c) == chars.end())
                               return true;
                           i += c.size();
                       }
                       return false;
                   }));
}

BranchEnd runDelete(DeletePanel panel, JobContext& context, BranchUi& ui)
{
    using Mode = DeletePanel::Mode;
    const auto refuseWith = [&ui](const std::string& message, Entry entry) {
        return refuse(ui, Refusal::inform(message, entry));
    };
    switch (panel.mode) {
    case Mode::Range: {
        if (isMissing(panel.lastLine, TextUse::Trimmed)) {
            panel.lastLine = panel.firstLine;
            ui.setText(Entry::LastLine, panel.lastLine);
        }
        if (isMissing(panel.firstLine, TextUse::Trimmed))
            return refuseWith("请输入要删除的行！", Entry::FirstLine);
        const auto first = checkNumber(panel.firstLine, Entry::FirstLine);
        if (!first)
            return refuse(ui, first.refusal());
        const auto last = checkNumber(panel.lastLine, Entry::LastLine);
        if (!last)
            return refuse(ui, last.refusal());
        // Such a range removes nothing, and the job would still say it was done.
        if (*first > *last)
            return refuseWith("“删除第…行”的行号大于“行至第…行”的行号，请重新输入！", Entry::FirstLine);
        checkListedFiles(context);
        ui.setBusy(true);
        walkFiles(context, ui, std::nullopt, [&](std::size_t i, FileOutput&) {
            DeleteLineRange(context.files[i], *first, *last, context, i);
        });
        break;
    }
    case Mode::Key: {
        if (const auto refusal = checkKey(panel.key, panel.regex, Entry::DeleteKey))
            return refuse(ui, *refusal);
        const auto minCount = checkKeyCount(panel.minCount, Entry::DeleteKeyCount, ui);
        if (!minCount)
            return refuse(ui, minCount.refusal());
        // The key or pattern is checked in the encoding chosen; each worker makes its own for each
        // encoding the files turn out to be in.
        const TextCodec& codec = context.chosenCodec();
        // The objects made here are dropped at once; they serve only to make a bad key or pattern
        // throw, so that it is refused at its entry before any file is opened.
        try {
            if (panel.regex)
                PatternMatcher(panel.key, panel.ignoreCase, codec);
            else
                KeyMatcher::fromPanel(panel.key, panel.ignoreCase, codec);
        } catch (const PatternError& e) {
            return refuseWith(e.what(), Entry::DeleteKey);
        } catch (const std::invalid_argument& e) {
            return refuseWith(e.what(), Entry::DeleteKey);
        }
        checkListedFiles(context);
        PerEncoding<WorkerMatch> match(context, [&](const std::string& codecName) {
            return std::make_unique<WorkerMatch>(codecName, panel.key, panel.ignoreCase, panel.regex);
        });
        ui.setBusy(true);
        walkFiles(context, ui, std::nullopt, [&](std::size_t i, FileOutput& file) {
            // This must be the same flag the WorkerMatch was made with, since it decides whether
            // its pattern or its key is dereferenced.
            if (panel.regex)
                DeletePatternLines(
                    context.files[i],
                    [&](const FileForm& form) -> const PatternMatcher& { return *match(file, form).pattern; },
                    *minCount, context, i, panel.keepMatching);
            else
                DeleteKeyLines(
                    context.files[i],
                    [&](const FileForm& form) -> const KeyMatcher& { return *match(file, form).key; },
                    *minCount, context, i, panel.keepMatching);
        });
        break;
    }
    case Mode::Empty:
        checkListedFiles(context);
        ui.setBusy(true);
        walkFiles(context, ui, std::nullopt,
                  [&](std::size_t i, FileOutput&) { DeleteEmptyLines(context.files[i], context, i); });
        break;
    case Mode::CharSet: {
        std::string set;
        if (panel.tabInSet)
            set += '\t';
        if (panel.spaceInSet)
            set += ' ';
        // With nothing ticked, the per-file test would remove just the empty lines, so the job is
        // refused instead.
        if (set.empty())
            return refuse(
                ui, Refusal::inform("“删除只含有以下特列字符的行”要勾选“TAB键符”和“空格字符”中的至少一项！",
                                    Entry::CharSetTab));
        checkListedFiles(context);
        ui.setBusy(true);
        // The set is ASCII, the same in every encoding read.
        PerWorker<TextCodec> codecs(
            context, [&] { return std::make_unique<TextCodec>(codecNameOf(context.encoding)); });
        walkFiles(context, ui, std::nullopt, [&](std::size_t i, FileOutput& file) {
            DeleteCharSetLines(context.files[i], set, context, i, codecs(file));
        });
        break;
    }
    }
    return BranchEnd::Completed;
}

} // namespace lindquay
