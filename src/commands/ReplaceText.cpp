/*
 * Replaces matches within single lines, reading a file once and, unless its result goes elsewhere,
 * opening no output until a line changes. runReplace turns the panel into a rule and tries it out,
 * then ReplaceInFile handles the listed files with a replacer fetched for each one's encoding. At
 * the first match a second reader goes over the lines before it, and from there on lines go out as
 * they are read. A preview takes the same path but reports to FileChanges, so a rewrite and a
 * preview are never both active for one file.
 */
#include "commands/ReplaceText.h"

#include "commands/Checks.h"
#include "commands/FileWalk.h"
#include "commands/JobRunner.h"
#include "commands/PatternMatch.h"
#include "commands/PerEncoding.h"
#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "platform/Paths.h"
#include "textio/ByteSearch.h"
#include "textio/LineReader.h"

#include <memory>
#include <optional>

namespace lindquay {

namespace {

// A worker's codec and the replacer built on it.
struct ReplaceWorker
{
    ReplaceWorker(const std::string& encoding, const ReplaceRule& rule)
        : codec(encoding), replacer(rule, codec)
    {
    }
    // Must stay declared before replacer: members are initialised in declaration order, and
    // replacer is built from codec.
    TextCodec codec;
    LineReplacer replacer;
};

} // namespace

namespace {

// A line end as the lines hold it, from the bytes a reader consumed for the line.
std::string_view terminatorOf(std::uint64_t consumed, std::size_t lineLength)
{
    // For "abc", 5 bytes consumed leave 2 for "\r\n", 4 leave 1 for "\n", and 3 leave none, as on
    // a last line without an end.
    const std::uint64_t length = consumed - lineLength;
    return length == 2 ? std::string_view("\r\n") : length == 1 ? std::string_view("\n") : std::string_view();
}

} // namespace

void ReplaceInFile(const std::string& path,
                   const std::function<const LineReplacer&(const FileForm&)>& replacerFor,
                   const JobContext& context, std::size_t index)
{
    LineReader reader(platform::pathOf(path), context.formChoice());
    if (context.leavesAlone(index, reader))
        return;
    FileProgress progress(context, index, reader);
    const LineReplacer& replacer = replacerFor(reader.form());
    // Bytes to look for before the matcher is run; empty means that every line must go through the
    // matcher.
    const std::string_view required = replacer.requiredBytes();
    // Without a line end chosen for every file, each line keeps its own, the last line's absence of one
    // included, so that every line without a match goes out as it came in.
    const bool ownEnds = !context.lineEnding;
    KeptLines kept(reader, !ownEnds);
    const auto write = [ownEnds](LineWriter& out, KeptLines& keptLines, std::string_view line,
                                 std::string_view terminator, bool changed) {
        if (ownEnds) {
            out.writeRaw(line);
            out.writeRaw(terminator);
        } else if (changed) {
            out.writeLine(line);
        } else {
            keptLines.write(out, line);
        }
    };
    std::optional<SafeRewrite> rewrite;
    // In a preview the changes are told rather than written, from the first line that changes on.
    std::optional<FileChanges> changes;
    bool changing = false;
    const Terminator written =
        reader.form().lineEnding == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
    // Dereferences changes, so it may be called only in a preview; changing, which guards the
    // later call, is set only there.
    const auto tellKept = [&](std::string_view kept, Terminator end) {
        if (ownEnds)
            changes->kept(kept, end);
        else
            changes->rewritten(kept, end);
    };
    if (context.previewing())
        changes.emplace(*context.preview, index, path, reader.form(), reader.form(), reader.identity());
    // A result that goes elsewhere is written whole, changed or not.
    if (context.writesElsewhere(index) && !context.previewing()) {
        // Opened before the first line is read, so the main loop never finds rewrite empty and
        // needs no second pass.
        rewrite.emplace(context.rewriteTarget(index, path, reader.identity()), context.work(), reader.form());
        rewrite->holdIn(context.replaces, index);
    }
    std::string changed;
    // Counts from 1 and already includes the line in hand, so it serves both as the bound for the
    // second pass and as the line reported when a pattern stops.
    std::int64_t number = 0;
    std::uint64_t linesChanged = 0;
    std::uint64_t replacements = 0;
    std::uint64_t consumed = 0;
    std::string_view line;
    try {
        while (reader.next(line)) {
            progress.line();
            ++number;
            // The difference between two readings covers one line with its end: for "ab\r\ncd\n"
            // the count goes 4, 7, giving 4 - 2 = 2 and 3 - 2 = 1 bytes of line end.
            const std::uint64_t now = reader.bytesConsumed();
            const std::string_view terminator = terminatorOf(now - consumed, line.size());
            consumed = now;
            std::int64_t n = 0;
            // When the search fails, apply is skipped and changed may still hold an earlier line's
            // result; it is read only when n is not 0.
            if (required.empty() || searchBytes(line, required) != std::string_view::npos)
                n = replacer.apply(line, changed);
            // Before the first change an unchanged line is neither written nor told; the second
            // pass supplies it if a change comes later.
            if (n == 0) {
                if (rewrite)
                    write(rewrite->out(), kept, line, terminator, false);
                else if (changing)
                    tellKept(line, reader.terminator());
                continue;
            }
            if (changes) {
                if (!changing) {
                    changing = true;
                    LineReader again(platform::pathOf(path), context.formChoice());
                    std::string_view before;
                    for (std::int64_t i = 1; i < number && again.next(before); ++i) {
                        context.throwIfCancelled();
                        tellKept(before, again.terminator());
                    }
                }
                changes->changed(line, reader.terminator(), changed, ownEnds ? reader.terminator() : written);
                ++linesChanged;
                replacements += static_cast<std::uint64_t>(n);
                continue;
            }
            if (!rewrite) {
                // The first change: the lines before it go out as they are, read again from the start.
                rewrite.emplace(context.rewriteTarget(index, path, reader.identity()), context.work(),
                                reader.form());
                // This comes before any line is written, as in the case where the rewrite is
                // opened at the start.
                rewrite->holdIn(context.replaces, index);
                LineReader again(platform::pathOf(path), context.formChoice());
                // The second pass has its own KeptLines and its own byte count, since both belong
                // to the reader whose lines are written.
                KeptLines keptAgain(again, !ownEnds);
                std::uint64_t consumedAgain = 0;
                std::string_view before;
                for (std::int64_t i = 1; i < number && again.next(before); ++i) {
                    // Cancelling is checked directly here, because progress.line() would count
                    // these lines twice and spoil the figures taken from progress.lines().
                    context.throwIfCancelled();
                    const std::uint64_t at = again.bytesConsumed();
                    write(rewrite->out(), keptAgain, before, terminatorOf(at - consumedAgain, before.size()),
                          false);
                    consumedAgain = at;
                }
            }
            write(rewrite->out(), kept, changed, terminator, true);
            ++linesChanged;
            replacements += static_cast<std::uint64_t>(n);
        }
    } catch (const PatternLimitHit& hit) {
        // Leaves before commit is reached, with the path and the number of the line that hit the
        // limit added to the error.
        throw PatternStopped(hit, platform::pathOf(path), number, true);
    }
    if (rewrite)
        rewrite->out().writeTrailing(reader.trailing());
    // Closed only after its trailing bytes are taken, and before commit puts the result in place,
    // possibly over the file just read.
    reader.close();
    if (rewrite)
        rewrite->commit();
    progress.done();
    FileFigures figures = context.figures(index, path, &reader.form());
    figures.linesRead = progress.lines();
    // A rewrite holds every line, not just the changed ones: 10 lines with 2 changed give 10
    // written. A result that goes elsewhere without a match gives 10 written and still counts as
    // unchanged.
    figures.linesWritten = rewrite ? progress.lines() : 0;
    figures.linesChanged = linesChanged;
    figures.replacements = replacements;
    figures.unchanged = linesChanged == 0;
    if (changes) {
        // A preview has no rewrite, so the figure set above is 0; this gives what the job would
        // write.
        figures.linesWritten = changing ? progress.lines() : 0;
        figures.unchanged = !changing;
    }
    context.fileDone(std::move(figures));
    if (changes)
        changes->finish();
}

BranchEnd runReplace(ReplacePanel panel, JobContext& context, BranchUi& ui)
{
    if (const auto refusal = checkKey(panel.key, panel.regex, Entry::ReplaceKey))
        return refuse(ui, *refusal);
    if (panel.replacement.find_first_of("\r\n") != std::string::npos)
        return refuse(ui,
                      Refusal::inform("“替换为”不能含有换行符：替换只在一行之内进行。", Entry::ReplaceWith));
    ReplaceRule rule;
    rule.key = panel.key;
    rule.replacement = panel.replacement;
    rule.regex = panel.regex;
    rule.ignoreCase = panel.ignoreCase;
    rule.wholeWord = panel.wholeWord;
    // A blank entry leaves maxPerLine at the rule's own default, which sets no limit.
    if (!isMissing(panel.maxPerLine, TextUse::Trimmed)) {
        const auto most = checkNumber(panel.maxPerLine, Entry::ReplaceMaxPerLine);
        if (!most)
            return refuse(ui, most.refusal());
        rule.maxPerLine = *most;
    }
    // The pattern and the replacement are checked in the encoding chosen before any file is touched; each
    // worker makes its own for each encoding its files turn out to be in.
    try {
        (void)LineReplacer(rule, context.chosenCodec());
    } catch (const PatternError& e) {
        // The two exception types tell which entry is at fault, so the refusal points to the key
        // or to the replacement.
        return refuse(ui, Refusal::inform(e.what(), Entry::ReplaceKey));
    } catch (const ReplacementError& e) {
        return refuse(ui, Refusal::inform(e.what(), Entry::ReplaceWith));
    }
    checkListedFiles(context);
    // The factory holds rule by reference, so rule must not change or go out of scope while files
    // are walked.
    PerEncoding<ReplaceWorker> workers(context, [&](const std::string& codecName) {
        return std::make_unique<ReplaceWorker>(codecName, rule);
    });
    ui.setBusy(true);
    // The inner lambda states its reference return type because a deduced one would copy the
    // replacer and leave ReplaceInFile with a reference to a temporary.
    walkFiles(context, ui, std::nullopt, [&](std::size_t i, FileOutput& file) {
        ReplaceInFile(
            context.files[i],
            [&](const FileForm& form) -> const LineReplacer& { return workers(file, form).replacer; },
            context, i);
    });
    return BranchEnd::Completed;
}

} // namespace lindquay
