#include "commands/JobContext.h"

#include "job/WorkFiles.h"
#include "platform/Paths.h"
#include "textio/LineReader.h"

#include <mutex>

#include <memory>
#include <stdexcept>
#include <string>

namespace lindquay {

JobContext::JobContext() = default;
JobContext::~JobContext() = default;
JobContext::JobContext(JobContext&&) noexcept = default;
JobContext& JobContext::operator=(JobContext&&) noexcept = default;

void JobContext::JobThread::check(const char* use) const
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner;
    if (id_.compare_exchange_strong(owner, self) || owner == self)
        return;
    throw std::logic_error(std::string("JobContext::") + use + " called off the job's thread");
}

WorkFiles& JobContext::work() const
{
    if (!work_) {
        jobThread_.check("work");
        work_ = std::make_unique<WorkFiles>(dataDir);
    }
    return *work_;
}

void JobContext::endWork()
{
    work_.reset();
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
        if (encoding != codecNameOf(encoding))
            f.encoding = encoding; // "auto", UTF-16
    } catch (const EncodingError&) {
        f.encoding = encoding;
    }
    f.lineEnding = !lineEnding ? "keep" : *lineEnding == LineEnding::CrLf ? "CR LF" : "LF";
    return f;
}

bool JobContext::leavesAlone(std::size_t index, const LineReader& reader) const
{
    if (binary || !reader.form().binary)
        return false;
    reportForm(index, reader.form());
    reportFile(index, reader.size(), reader.size(), reader.size(), true);
    {
        const std::lock_guard lock(notes->mutex);
        notes->notText.push_back({index, platform::textOf(reader.path())});
    }
    FileFigures f = figures(index, platform::textOf(reader.path()), &reader.form());
    f.notes.push_back(kNotTextNote);
    fileDone(std::move(f));
    return true;
}

const TextCodec& JobContext::codecNamed(const std::string& name) const
{
    jobThread_.check("codecFor");
    auto it = codecs_.find(name);
    if (it == codecs_.end())
        it = codecs_.emplace(name, std::make_unique<TextCodec>(name)).first;
    return *it->second;
}

} // namespace lindquay
