#include "commands/LineShuffle.h"

#include "commands/JobContext.h"
#include "commands/PlacePreview.h"
#include "commands/StreamReverse.h"
#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"
#include "textio/LineWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lindquay {

namespace {

// How many lines on a shuffle fetches a line's bytes before they are copied.
constexpr std::size_t kAhead = 8;

// The bytes a part gathers before they go to its scratch file, all parts together.
constexpr std::size_t kGatherBytes = std::size_t{32} << 20;

// One part's lines, each followed by LF in the scratch file (a line holds none); which of them ended with
// CR LF is kept beside them, a bit a line.
struct Part
{
    std::filesystem::path path; // empty while the lines are all in held
    FileDescriptor fd;
    std::string held;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0; // in the scratch file
    std::vector<std::uint64_t> crlf;
};

class Parts
{
public:
    Parts(WorkFiles* work, std::size_t count) : work_(work), parts_(count)
    {
        gather_ = count == 1 ? 0 : std::max<std::size_t>(kGatherBytes / count, 64 * 1024);
        for (Part& part : parts_)
            part.held.reserve(gather_ + 4096);
    }
    ~Parts()
    {
        for (Part& part : parts_) {
            if (part.path.empty())
                continue;
            part.fd.reset();
            try {
                work_->remove(part.path);
            } catch (...) {
                // The job's end removes what is left of its scratch files.
            }
        }
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    std::size_t size() const { return parts_.size(); }
    Part& operator[](std::size_t i) { return parts_[i]; }

    void add(std::size_t i, std::string_view line, bool crlf)
    {
        Part& part = parts_[i];
        const std::uint64_t n = part.lines++;
        if (n / 64 >= part.crlf.size())
            part.crlf.push_back(0);
        if (crlf)
            part.crlf[n / 64] |= std::uint64_t{1} << (n % 64);
        part.held.append(line);
        part.held += '\n';
        if (gather_ != 0 && part.held.size() >= gather_)
            spill(part);
    }
    // Everything gathered into the scratch files.
    void spillAll()
    {
        if (gather_ == 0)
            return;
        for (Part& part : parts_)
            spill(part);
    }
    // A part's lines back from its scratch file, into held.
    void load(Part& part)
    {
        if (part.path.empty())
            return;
        part.held.resize(static_cast<std::size_t>(part.bytes));
        std::size_t done = 0;
        while (done < part.held.size()) {
            std::error_code ec;
            const std::size_t n =
                platform::readAt(part.fd, done, part.held.data() + done, part.held.size() - done, ec);
            if (ec)
                FileError::fromErrorCode("读取文件", part.path, ec);
            if (n == 0)
                throw FileError("读取文件", part.path, kChangedDuringJob);
            done += n;
        }
    }
    void release(Part& part)
    {
        std::string().swap(part.held);
        std::vector<std::uint64_t>().swap(part.crlf);
    }

private:
    void spill(Part& part)
    {
        if (part.held.empty())
            return;
        if (part.path.empty())
            part.fd = work_->createScratch(part.path);
        if (const std::error_code ec = platform::writeAll(part.fd, part.held.data(), part.held.size()))
            FileError::fromErrorCode("写入文件", part.path, ec);
        part.bytes += part.held.size();
        part.held.clear();
    }

    WorkFiles* work_;
    std::vector<Part> parts_;
    std::size_t gather_;
};

} // namespace

namespace {

using LineOut = std::function<void(std::string_view, Terminator)>;

// Tells a preview, or writes the file, with the lines in the order each gives; done notes the file read to
// its end, lines: how many it had.
void finishShuffle(JobContext& context, std::size_t index, LineReader& reader,
                   const std::function<void(const LineOut&)>& each, const std::function<void()>& done,
                   std::uint64_t lines)
{
    const FileForm& form = reader.form();
    const std::string& path = context.files[index];
    const FileIdentity readFile = reader.identity();
    std::uint64_t written = 0;
    const auto figuresOf = [&](bool unchanged) {
        return context.lineFigures(index, path, form, lines, written, unchanged);
    };
    if (context.previewing()) {
        context.reportStatus("预览文件“" + path + "”");
        FileChanges changes(*context.preview, index, path, form, form, readFile);
        PlacePreview places(changes, platform::pathOf(path), context.formChoice());
        each([&](std::string_view text, Terminator end) {
            places.line(text, end);
            ++written;
        });
        places.finish();
        done();
        context.fileDone(figuresOf(!changes.anyChange()));
        changes.finish();
        return;
    }
    context.reportStatus("重写文件“" + path + "”");
    SafeRewrite rewrite(context.rewriteTarget(index, path, readFile), context.work(), form);
    LineWriter& out = rewrite.out();
    each([&](std::string_view text, Terminator end) {
        out.writeLine(text, end);
        ++written;
    });
    // Every line is out: the file is let go before it is replaced, which Windows refuses while it is open.
    reader.close();
    // An order that comes out as it was leaves the file as it was.
    const bool unchanged = rewrite.matches(platform::pathOf(path));
    if (!unchanged || context.writesElsewhere(index))
        rewrite.commit();
    done();
    context.fileDone(figuresOf(unchanged));
}

// The line end a shuffled line goes out with. Under "与原文件一致" each line keeps its own, and the old last
// line without one gets the file's; when it had none, the new last line goes without, unless it is empty (and
// would be no line).
Terminator shuffledEnd(const FileForm& form, Terminator own, bool lastEnded, bool newLast, bool empty)
{
    const Terminator fileEnd = form.lineEnding == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
    if (!form.keepEnds)
        return fileEnd;
    if (!lastEnded && newLast && !empty)
        return Terminator::None;
    return own == Terminator::None ? fileEnd : own;
}

// A file within one part and stored as bytes: read whole, its lines found in place, as shuf does.
void shuffleInMemory(JobContext& context, std::size_t index, LineReader& reader, ShuffleDraws& draws)
{
    const FileForm& form = reader.form();
    const std::uint64_t size = reader.size();
    const std::uint64_t begin = form.bom.size();
    context.reportForm(index, form);
    context.reportFile(index, 0, 0, size, false);
    std::string data(static_cast<std::size_t>(size - std::min(size, begin)), '\0');
    for (std::size_t done = 0; done < data.size();) {
        context.throwIfCancelled();
        std::error_code ec;
        const std::size_t want = std::min<std::size_t>(data.size() - done, std::size_t{4} << 20);
        const std::size_t n =
            platform::readAt(reader.descriptor(), begin + done, data.data() + done, want, ec);
        if (ec)
            FileError::fromErrorCode("读取文件", reader.path(), ec);
        if (n == 0)
            throw FileError("读取文件", reader.path(), kChangedDuringJob);
        done += n;
    }
    WholeLinesCheck check(reader, context.codecFor(form));
    check.bytes(begin, data, true, true);
    // Where each line starts; one more for the end.
    std::vector<std::uint32_t> starts;
    for (std::size_t at = 0; at < data.size();) {
        starts.push_back(static_cast<std::uint32_t>(at));
        const auto* lf = static_cast<const char*>(std::memchr(data.data() + at, '\n', data.size() - at));
        at = lf ? static_cast<std::size_t>(lf - data.data()) + 1 : data.size();
    }
    const std::uint64_t lines = starts.size();
    starts.push_back(static_cast<std::uint32_t>(data.size()));
    const bool lastEnded = data.empty() || data.back() == '\n';
    std::vector<std::uint32_t> order(starts.size() - 1);
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<std::uint32_t>(k);
    for (std::size_t k = order.size(); k > 1; --k)
        std::swap(order[k - 1], order[static_cast<std::size_t>(draws.below(k))]);
    const auto each = [&](const LineOut& out) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            if ((k & 0xFFF) == 0)
                context.throwIfCancelled();
            // The lines lie anywhere in the file: the one a few places on is fetched while this one is
            // copied.
            if (k + kAhead < order.size())
                __builtin_prefetch(data.data() + starts[order[k + kAhead]]);
            const std::size_t n = order[k];
            std::string_view line(data.data() + starts[n], starts[n + 1] - starts[n]);
            Terminator own = Terminator::None;
            if (!line.empty() && line.back() == '\n') {
                own = Terminator::Lf;
                line.remove_suffix(1);
                if (!line.empty() && line.back() == '\r') {
                    own = Terminator::CrLf;
                    line.remove_suffix(1);
                }
            }
            out(line, shuffledEnd(form, own, lastEnded, k + 1 == order.size(), line.empty()));
        }
    };
    const auto done = [&] {
        context.reportFile(index, size, size, size, true);
        context.noteValidity(index, reader.path(), form, check.valid());
    };
    finishShuffle(context, index, reader, each, done, lines);
}

} // namespace

bool shuffleFileStreamed(JobContext& context, std::size_t index, LineReader& reader, std::uint64_t seed,
                         const ShuffleParts& limits)
{
    const FileForm& form = reader.form();
    const std::uint64_t size = reader.size();
    ShuffleDraws draws(seed);
    if (size <= std::min(limits.wholeBytes, std::uint64_t{0xFFFFFFFF}) && form.storage == Storage::Bytes) {
        shuffleInMemory(context, index, reader, draws);
        return true;
    }
    const std::uint64_t wanted = std::max<std::uint64_t>(1, (size + limits.partBytes - 1) / limits.partBytes);
    if (wanted > limits.maxParts)
        return false;
    Parts parts(&context.work(), static_cast<std::size_t>(wanted));

    // Each line into a part of its own draw: a part's lines are as likely any of the file's as any other
    // part's, so that the parts' lines each shuffled make every order of them all as likely.
    FileProgress progress(context, index, reader);
    std::string_view line;
    std::size_t lastPart = 0;
    std::uint64_t lastInPart = 0;
    bool lastEnded = true;
    while (reader.next(line)) {
        progress.line();
        const std::size_t i = parts.size() == 1 ? 0 : static_cast<std::size_t>(draws.below(parts.size()));
        lastPart = i;
        lastInPart = parts[i].lines;
        lastEnded = reader.terminator() != Terminator::None;
        parts.add(i, line, reader.terminator() == Terminator::CrLf);
    }
    parts.spillAll();
    std::size_t finalPart = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].lines != 0)
            finalPart = i;
    }

    std::vector<std::uint64_t> order;
    std::vector<std::size_t> starts;
    const auto each = [&](const LineOut& out) {
        for (std::size_t p = 0; p < parts.size(); ++p) {
            Part& part = parts[p];
            if (part.lines == 0)
                continue;
            parts.load(part);
            starts.clear();
            starts.reserve(static_cast<std::size_t>(part.lines) + 1);
            starts.push_back(0);
            for (std::size_t at = 0; at < part.held.size();) {
                const auto* lf =
                    static_cast<const char*>(std::memchr(part.held.data() + at, '\n', part.held.size() - at));
                at = lf ? static_cast<std::size_t>(lf - part.held.data()) + 1 : part.held.size();
                starts.push_back(at);
            }
            order.resize(static_cast<std::size_t>(part.lines));
            for (std::size_t k = 0; k < order.size(); ++k)
                order[k] = k;
            for (std::size_t k = order.size(); k > 1; --k)
                std::swap(order[k - 1], order[static_cast<std::size_t>(draws.below(k))]);
            for (std::size_t k = 0; k < order.size(); ++k) {
                context.throwIfCancelled();
                if (k + kAhead < order.size())
                    __builtin_prefetch(part.held.data() +
                                       starts[static_cast<std::size_t>(order[k + kAhead])]);
                const auto n = static_cast<std::size_t>(order[k]);
                const std::string_view text(part.held.data() + starts[n], starts[n + 1] - starts[n] - 1);
                Terminator own = (part.crlf[n / 64] >> (n % 64) & 1) != 0 ? Terminator::CrLf : Terminator::Lf;
                if (p == lastPart && n == lastInPart && !lastEnded)
                    own = Terminator::None;
                out(text,
                    shuffledEnd(form, own, lastEnded, p == finalPart && k + 1 == order.size(), text.empty()));
            }
            parts.release(part);
        }
    };
    finishShuffle(
        context, index, reader, each, [&progress] { progress.done(); }, progress.lines());
    return true;
}

} // namespace lindquay
