#include "commands/HeadTail.h"

#include "commands/Checks.h"
#include "commands/FileWalk.h"
#include "commands/JobRunner.h"
#include "commands/PerEncoding.h"
#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "platform/Paths.h"
#include "textio/IoBuffer.h"
#include "textio/LineReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace lindquay {

namespace {

std::vector<std::size_t> charStarts(std::string_view s, const TextCodec& codec, bool* valid = nullptr)
{
    std::vector<std::size_t> starts;
    if (valid)
        *valid = true;
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        std::size_t length = 1;
        if (codec.decodeChar(s.substr(i), length) >= TextCodec::kUndecodable && valid)
            *valid = false;
        i += length;
    }
    starts.push_back(s.size());
    return starts;
}

// Whether the characters of s starting at byte pos have the byte lengths given by starts[from .. to].
bool sameChars(std::string_view s, std::size_t pos, const std::vector<std::size_t>& starts, std::size_t from,
               std::size_t to, const TextCodec& codec)
{
    for (std::size_t j = from; j < to; ++j) {
        const std::size_t length = codec.charLength(s.substr(pos));
        if (length != starts[j + 1] - starts[j])
            return false;
        pos += length;
    }
    return true;
}

} // namespace

HeadStep::HeadStep(std::string head, const TextCodec& codec) : head_(std::move(head)), codec_(&codec)
{
    bool valid = true;
    starts_ = charStarts(head_, codec, &valid);
    fast_ = isAscii(head_) || (codec.isUtf8() && valid);
}

// Whether line begins with the head text's characters from the k-th on.
bool HeadStep::startsWithFrom(std::string_view line, std::size_t k) const
{
    const std::string_view rest = std::string_view(head_).substr(starts_[k]);
    if (line.size() < rest.size() || line[0] != rest[0] ||
        (rest.size() > 1 && std::memcmp(line.data() + 1, rest.data() + 1, rest.size() - 1) != 0))
        return false;
    return fast_ || sameChars(line, 0, starts_, k, starts_.size() - 1, *codec_);
}

std::string_view HeadStep::missingPart(std::string_view line) const
{
    const std::size_t h = starts_.size() - 1;
    for (std::size_t k = 0; k < h; ++k) {
        if (startsWithFrom(line, k))
            return std::string_view(head_).substr(0, starts_[k]);
    }
    return head_;
}

TailStep::TailStep(std::string tail, const TextCodec& codec) : tail_(std::move(tail)), codec_(&codec)
{
    starts_ = charStarts(tail_, codec, &valid_);
    ascii_ = isAscii(tail_);
}

// Whether line ends with the tail text's first k characters.
bool TailStep::endsWithUpTo(std::string_view line, std::size_t k) const
{
    const std::string_view part = std::string_view(tail_).substr(0, starts_[k]);
    if (line.size() < part.size() || line.back() != part.back() ||
        (part.size() > 1 &&
         std::memcmp(line.data() + line.size() - part.size(), part.data(), part.size() - 1) != 0))
        return false;
    // In UTF-8 a valid character's bytes always stand for that character; an ASCII line has no other
    // reading.
    if ((codec_->isUtf8() && valid_) || (ascii_ && isAscii(line)))
        return true;
    // Elsewhere an ASCII byte may be the second byte of a double-byte character: find the line's
    // characters.
    const std::size_t target = line.size() - part.size();
    std::size_t pos = 0;
    while (pos < target)
        pos += codec_->charLength(line.substr(pos));
    return pos == target && sameChars(line, pos, starts_, 0, k, *codec_);
}

std::string_view TailStep::missingPart(std::string_view line) const
{
    const std::size_t t = starts_.size() - 1;
    for (std::size_t k = t; k > 0; --k) {
        if (endsWithUpTo(line, k))
            return std::string_view(tail_).substr(starts_[k]);
    }
    return tail_;
}

LineNumbering::LineNumbering(std::string title, bool titleRow, std::string separator)
    : title_(std::move(title)), titleRow_(titleRow), separator_(std::move(separator))
{
}

std::string_view LineNumbering::next()
{
    if (titleRow_ && counter_ == 1) {
        counter_ = 0;
        prefix_ = title_ + separator_;
        shown_ = -1;
        return prefix_;
    }
    if (counter_ == 0)
        counter_ = 1;
    if (shown_ >= 0 && shown_ + 1 == counter_) {
        // Counting on in the text is cheaper than writing the number anew on every line.
        std::size_t i = prefix_.size() - separator_.size();
        for (;;) {
            if (i == 0) {
                prefix_.insert(prefix_.begin(), '1');
                break;
            }
            --i;
            if (prefix_[i] != '9') {
                ++prefix_[i];
                break;
            }
            prefix_[i] = '0';
        }
    } else {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, counter_).ptr;
        prefix_.assign(digits, end);
        prefix_ += separator_;
    }
    shown_ = counter_;
    ++counter_;
    return prefix_;
}

namespace {

// Output lines are put together here and handed to the writer in blocks of more than its own buffer,
// which it writes through directly: a line made of three pieces costs three copies and no calls into the
// writer.
class LineAssembler
{
public:
    LineAssembler(LineWriter& out) : out_(out), buf_(kSize), crlf_(out.ending() == LineEnding::CrLf) {}

    void begin(std::size_t maxBytes)
    {
        maxBytes += 2;
        if (used_ + maxBytes > buf_.size()) {
            flush();
            if (maxBytes > buf_.size())
                buf_.grow(maxBytes, 0);
        }
    }
    void put(std::string_view s)
    {
        char* to = buf_.data() + used_;
        const char* from = s.data();
        const std::size_t n = s.size();
        // Heads, tails and numbers are short: copy them without a call.
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i)
                to[i] = from[i];
        } else {
            std::memcpy(to, from, n);
        }
        used_ += n;
    }
    void end()
    {
        if (crlf_)
            buf_.data()[used_++] = '\r';
        buf_.data()[used_++] = '\n';
    }
    // A line that keeps the terminator it had.
    void end(Terminator t)
    {
        if (t == Terminator::CrLf)
            buf_.data()[used_++] = '\r';
        if (t != Terminator::None)
            buf_.data()[used_++] = '\n';
    }
    void flush()
    {
        if (used_ > 0)
            out_.writeRaw(std::string_view(buf_.data(), used_));
        used_ = 0;
    }

private:
    static constexpr std::size_t kSize = 2 << 20;
    LineWriter& out_;
    IoBuffer buf_;
    std::size_t used_ = 0;
    bool crlf_;
};

} // namespace

TrimStep::TrimStep(bool start, bool end, const TextCodec& codec) : start_(start), end_(end), codec_(&codec)
{
    // A blank the encoding cannot hold cannot be in its files either.
    for (const char* blank : {" ", "\t", "\u3000"}) {
        bool lossless = true;
        std::string bytes;
        try {
            bytes = codec.fromUtf8(blank, &lossless);
        } catch (const std::invalid_argument&) {
            continue;
        }
        if (lossless && !bytes.empty())
            blanks_.push_back(std::move(bytes));
    }
    // In UTF-8 the last bytes of a character never form another one, nor do single ASCII bytes in the other
    // encodings read; a longer blank elsewhere (GB18030's A1 A1) is found by walking from the start.
    fromTheEnd_ = codec.isUtf8() || std::all_of(blanks_.begin(), blanks_.end(),
                                                [](const std::string& b) { return b.size() == 1; });
}

bool TrimStep::isBlankAt(std::string_view rest, std::size_t& length) const
{
    for (const std::string& b : blanks_) {
        if (rest.substr(0, b.size()) == b) {
            length = b.size();
            return true;
        }
    }
    return false;
}

std::string_view TrimStep::trimmed(std::string_view line) const
{
    std::size_t length = 0;
    if (start_) {
        while (!line.empty() && isBlankAt(line, length))
            line.remove_prefix(length);
    }
    if (!end_ || line.empty())
        return line;
    if (fromTheEnd_) {
        bool found = true;
        while (found && !line.empty()) {
            found = false;
            for (const std::string& b : blanks_) {
                if (line.size() >= b.size() && line.substr(line.size() - b.size()) == b) {
                    line.remove_suffix(b.size());
                    found = true;
                    break;
                }
            }
        }
        return line;
    }
    std::size_t keep = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (isBlankAt(line.substr(i), length)) {
            i += length;
        } else {
            i += std::max<std::size_t>(1, codec_->charLength(line.substr(i)));
            keep = i;
        }
    }
    return line.substr(0, keep);
}

namespace {

// What one line becomes: its text after trimming, and what is put before and after it.
struct LineParts
{
    std::string_view prefix, line, suffix;
    bool trimmed = false;
    bool added() const { return !prefix.empty() || !suffix.empty(); }
};

// Cuts and completes the lines of one file as steps say; joined holds a short line with its prefix.
class LineShaper
{
public:
    explicit LineShaper(HeadTailSteps& steps) : steps_(steps), tailSize_(steps.tail ? steps.tail->size() : 0)
    {
        if (steps_.numbering)
            steps_.numbering->startFile();
    }
    std::size_t tailSize() const { return tailSize_; }
    LineParts shape(std::string_view line)
    {
        LineParts parts;
        // A line that lost blanks has changed, whatever is added to it.
        if (steps_.trim) {
            const std::size_t before = line.size();
            line = steps_.trim->trimmed(line);
            parts.trimmed = line.size() != before;
        }
        parts.line = line;
        if (steps_.numbering)
            parts.prefix = steps_.numbering->next();
        else if (steps_.head)
            parts.prefix = steps_.head->missingPart(line);
        if (steps_.tail) {
            // The prefix is whole characters, so when the line alone is as long as the tail text the tail
            // step can look at the line alone.
            if (line.size() >= tailSize_) {
                parts.suffix = steps_.tail->missingPart(line);
            } else {
                joined_.assign(parts.prefix);
                joined_.append(line);
                parts.suffix = steps_.tail->missingPart(joined_);
            }
        }
        return parts;
    }

private:
    HeadTailSteps& steps_;
    const std::size_t tailSize_;
    std::string joined_;
};

void previewHeadTail(LineReader& reader, HeadTailSteps& steps, const JobContext& context, std::size_t index,
                     const std::string& path)
{
    const FileForm& form = reader.form();
    FileChanges changes(*context.preview, index, path, form, form, reader.identity());
    FileProgress progress(context, index, reader);
    LineShaper shaper(steps);
    const Terminator written = form.lineEnding == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
    std::string made;
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        const std::string_view before = line;
        const LineParts parts = shaper.shape(line);
        const Terminator end = reader.terminator();
        const Terminator after = !parts.added() && form.keepEnds ? end : written;
        if (!parts.added() && !parts.trimmed) {
            if (after == end)
                changes.kept(before, end);
            else
                changes.changed(before, end, before, after);
            continue;
        }
        made.assign(parts.prefix);
        made.append(parts.line);
        made.append(parts.suffix);
        changes.changed(before, end, made, after);
    }
    reader.close();
    progress.done();
    context.fileDone(
        context.lineFigures(index, path, form, progress.lines(), progress.lines(), !changes.anyChange()));
    changes.finish();
}

} // namespace

void HeadTailFile(const std::string& path, const std::function<HeadTailSteps&(const FileForm&)>& stepsFor,
                  const JobContext& context, std::size_t index)
{
    LineReader reader(platform::pathOf(path), context.formChoice());
    if (context.leavesAlone(index, reader))
        return;
    if (context.previewing()) {
        previewHeadTail(reader, stepsFor(reader.form()), context, index, path);
        return;
    }
    SafeRewrite rewrite(context.rewriteTarget(index, path, reader.identity()), context.work(), reader.form());
    rewrite.holdIn(context.replaces, index);
    LineAssembler out(rewrite.out());
    FileProgress progress(context, index, reader);
    LineShaper shaper(stepsFor(reader.form()));
    const bool keepEnds = reader.form().keepEnds;
    std::uint64_t changed = 0;
    std::string_view line;
    while (reader.next(line)) {
        progress.line();
        const LineParts parts = shaper.shape(line);
        out.begin(parts.prefix.size() + parts.line.size() + shaper.tailSize());
        out.put(parts.prefix);
        out.put(parts.line);
        out.put(parts.suffix);
        if (!parts.added() && keepEnds) {
            out.end(reader.terminator());
        } else {
            out.end();
        }
        changed += parts.added() || parts.trimmed ? 1 : 0;
    }
    out.flush();
    rewrite.out().writeTrailing(reader.trailing());
    reader.close();
    const FileForm& form = reader.form();
    // Bytes go out as they came; UTF-16 is encoded again, so that is compared.
    const bool unchanged = changed == 0 && (keepEnds || reader.allEndedWith(form.lineEnding)) &&
                           (form.storage == Storage::Bytes || rewrite.matches(platform::pathOf(path)));
    if (!unchanged || context.writesElsewhere(index))
        rewrite.commit();
    progress.done();
    context.fileDone(context.lineFigures(index, path, form, progress.lines(), progress.lines(), unchanged));
}

namespace {

// A panel text that the encoding of the files cannot hold; entry is its box.
class TextRefused : public EncodingError
{
public:
    TextRefused(const std::string& message, Entry entry) : EncodingError(message), entry_(entry) {}
    Entry entry() const { return entry_; }

private:
    Entry entry_;
};

// A panel text in the files' encoding.
std::string inFileEncoding(const std::string& text, const TextCodec& codec, std::string_view label,
                           Entry entry)
{
    std::string message;
    try {
        bool lossless = true;
        std::string converted = codec.fromUtf8(text, &lossless);
        if (lossless)
            return converted;
        message = "“" + std::string(label) + "”中有编码 " + codec.name() + " 无法表示的字符，请重新输入！";
    } catch (const std::invalid_argument& e) {
        message = e.what();
    }
    throw TextRefused(message, entry);
}

// The panel's steps with their texts in codec's encoding (which must outlive them); throws TextRefused.
void makeSteps(const HeadTailPanel& panel, const TextCodec& codec, HeadTailSteps& steps)
{
    if (panel.trimStart || panel.trimEnd)
        steps.trim.emplace(panel.trimStart, panel.trimEnd, codec);
    if (panel.lineNumbers) {
        const std::string title =
            panel.titleRow ? inFileEncoding("行号", codec, "首行标题", Entry::TitleRow) : "";
        using Separator = HeadTailPanel::Separator;
        std::string separator;
        if (panel.separator == Separator::Tab)
            separator = "\t";
        else if (panel.separator == Separator::Space)
            separator = " ";
        steps.numbering.emplace(title, panel.titleRow, separator);
    } else if (!panel.headText.empty()) {
        steps.head.emplace(inFileEncoding(panel.headText, codec, "行首：自定义", Entry::HeadText), codec);
    }
    if (!panel.tailText.empty())
        steps.tail.emplace(inFileEncoding(panel.tailText, codec, "行尾：自定义", Entry::TailText), codec);
}

} // namespace

BranchEnd runHeadTail(HeadTailPanel panel, JobContext& context, BranchUi& ui)
{
    // The texts are used as typed: a text of spaces is one to add.
    if (!panel.lineNumbers && !panel.trimStart && !panel.trimEnd &&
        isMissing(panel.headText, TextUse::AsTyped) && isMissing(panel.tailText, TextUse::AsTyped))
        return refuse(ui, Refusal::inform("请在“行首：自定义”或“行尾：自定义”中输入要加在每行前后的文字！",
                                          Entry::HeadText));

    // The texts are checked in the encoding chosen before any file is touched.
    try {
        HeadTailSteps checked;
        makeSteps(panel, context.chosenCodec(), checked);
    } catch (const TextRefused& e) {
        return refuse(ui, Refusal::inform(e.what(), e.entry()));
    }
    // This command leaves the pointer as it is.
    // The steps keep a codec, which serves one thread at a time: each worker has its own, for each
    // encoding the files turn out to be in.
    struct Worker
    {
        explicit Worker(const std::string& codecName) : codec(codecName) {}
        TextCodec codec;
        HeadTailSteps steps;
    };
    PerEncoding<Worker> workers(context, [&](const std::string& codecName) {
        auto w = std::make_unique<Worker>(codecName);
        makeSteps(panel, w->codec, w->steps);
        return w;
    });
    checkListedFiles(context);
    walkFiles(context, ui, std::nullopt, [&](std::size_t index, FileOutput& file) {
        HeadTailFile(
            context.files[index],
            [&](const FileForm& form) -> HeadTailSteps& { return workers(file, form).steps; }, context,
            index);
    });
    return BranchEnd::Completed;
}

} // namespace lindquay
