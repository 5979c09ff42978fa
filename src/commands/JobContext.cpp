/*
 * Gives the per-file commands what they share across one job: the work area, the target of each
 * rewrite, the figures handed to the record, and codecs by name. A command first asks leavesAlone,
 * which finishes a binary file itself; otherwise it rewrites through rewriteTarget and reports
 * through fileDone. The work area and the codecs are made on first use and tied to one thread,
 * because neither is guarded by a lock.
 */
#include "commands/JobContext.h"

#include "job/WorkFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <memory>
#include <stdexcept>
#include <string>

namespace lindquay {

JobContext::JobContext() = default;
JobContext::~JobContext() = default;
JobContext::JobContext(JobContext&&) noexcept = default;
JobContext& JobContext::operator=(JobContext&&) noexcept = default;

// The first caller claims the empty id_. Later the exchange fails and loads the holder into owner,
// so the same thread passes and another one throws.
void JobContext::JobThread::check(const char* use) const
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner;
    if (id_.compare_exchange_strong(owner, self) || owner == self)
        return;
    throw std::logic_error(std::string("JobContext::") + use + " called off the job's thread");
}

// The thread is checked only while work_ is still empty. The job's thread must therefore call this
// once before workers do; after that they just read the pointer.
WorkFiles& JobContext::work() const
{
    if (!work_) {
        jobThread_.check("work");
        work_ = std::make_unique<WorkFiles>(dataDir);
    }
    return *work_;
}

// References from work() end here; a later call makes a new work area.
void JobContext::endWork()
{
    work_.reset();
}

// The counts are unsigned, so written must not exceed read: 10 read and 7 written give 3 removed.
FileFigures JobContext::lineFigures(std::size_t index, const std::string& path, const FileForm& form,
                                    std::uint64_t read, std::uint64_t written, bool unchanged) const
{
    FileFigures f = figures(index, path, &form);
    f.linesRead = read;
    f.linesWritten = written;
    f.linesRemoved = read - written;
    if (unchanged)
        f.notes.push_back(kUnchangedNote);
    return f;
}

FileFigures JobContext::figures(std::size_t index, const std::string& path, const FileForm* form) const
{
    FileFigures f;
    f.index = index;
    f.path = path;
    if (form) {
        f.encoding = form->encoding;
        if (!form->bom.empty())
            f.encoding += " BOM";
        if (!form->likely.empty())
            f.encoding += "（可能是 " + form->likely + "）";
        f.lineEnding = form->lineEnding == LineEnding::CrLf ? "CR LF" : "LF";
        return f;
    }
    try {
        f.encoding = TextCodec(codecNameOf(encoding)).name();
        // A setting that maps to a differently named codec is shown as set.
        if (encoding != codecNameOf(encoding))
            f.encoding = encoding; // "auto", UTF-16
    } catch (const EncodingError&) {
        f.encoding = encoding;
    }
    f.lineEnding = !lineEnding ? "keep" : *lineEnding == LineEnding::CrLf ? "CR LF" : "LF";
    return f;
}

// The target may point at read, so the caller's identity must outlive its use.
RewriteTarget JobContext::rewriteTarget(std::size_t index, const std::string& path,
                                        const FileIdentity& read) const
{
    JobRecord* const kept = streamed.count(index) ? nullptr : recorder();
    if (!writesElsewhere(index))
        return {.path = platform::pathOf(path), .readFrom = &read, .record = kept, .links = rewriteLinks()};
    // The output is checked against itself as found when the rewrite begins, as a new file of the job is.
    return {.path = platform::pathOf(outputs[index]), .record = kept, .links = rewriteLinks()};
}

void JobContext::fileDone(FileFigures figures) const
{
    if (!record)
        return;
    if (writesElsewhere(figures.index)) {
        figures.outputs.push_back(outputs[figures.index]);
        const auto& notes = figures.notes;
        // lineFigures and leavesAlone leave a note without setting the flag, so both are looked
        // at.
        const bool copied = figures.unchanged ||
                            std::find(notes.begin(), notes.end(), kUnchangedNote) != notes.end() ||
                            std::find(notes.begin(), notes.end(), kNotTextNote) != notes.end();
        if (copied)
            figures.notes.push_back(kOutputCopyNote);
    }
    record->fileDone(std::move(figures));
}

// Call only for a file written elsewhere: rewriteTarget then ignores the empty identity passed
// here. Cancelling throws before commit is reached.
void JobContext::copyToOutput(std::size_t index, const std::filesystem::path& from) const
{
    std::error_code ec;
    const FileDescriptor in = platform::openForReading(from, ec);
    if (!in)
        FileError::fromErrorCode("读取文件", from, ec);
    SafeRewrite copy(rewriteTarget(index, platform::textOf(from), FileIdentity()), work(), FileForm());
    copy.holdIn(replaces, index);
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t at = 0;;) {
        throwIfCancelled();
        const std::size_t n = platform::readAt(in, at, buffer.data(), buffer.size(), ec);
        if (ec)
            FileError::fromErrorCode("读取文件", from, ec);
        if (n == 0)
            break;
        copy.out().writeRaw(std::string_view(buffer.data(), n));
        at += n;
    }
    copy.commit();
}

// True means the file is fully dealt with and the caller must stop. The copy comes before the
// figures, so a copy that throws leaves no finished record.
bool JobContext::leavesAlone(std::size_t index, const LineReader& reader) const
{
    if (binary || !reader.form().binary)
        return false;
    reportForm(index, reader.form());
    if (writesElsewhere(index))
        copyToOutput(index, reader.path());
    reportFile(index, reader.size(), reader.size(), reader.size(), true);
    {
        // Held for the shared list only and released before fileDone.
        const std::lock_guard lock(notes->mutex);
        notes->notText.push_back({index, platform::textOf(reader.path())});
    }
    FileFigures f = figures(index, platform::textOf(reader.path()), &reader.form());
    f.notes.push_back(kNotTextNote);
    fileDone(std::move(f));
    if (preview) {
        FilePreview skipped;
        skipped.index = index;
        skipped.path = index < files.size() ? files[index] : platform::textOf(reader.path());
        skipped.outcome = FilePreview::Outcome::Skipped;
        skipped.identity = reader.identity();
        skipped.note = kNotTextNote;
        preview->fileDone(std::move(skipped), nullptr);
    }
    return true;
}

// Unlike work(), this checks the thread on every call, since any call may change the map. Each
// codec is held by pointer, so references stay good as the map grows.
const TextCodec& JobContext::codecNamed(const std::string& name) const
{
    jobThread_.check("codecFor");
    auto it = codecs_.find(name);
    if (it == codecs_.end())
        it = codecs_.emplace(name, std::make_unique<TextCodec>(name)).first;
    return *it->second;
}

} // namespace lindquay
