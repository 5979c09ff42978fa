#include "commands/JobContext.h"

#include "job/WorkFiles.h"

#include <memory>

namespace lindquay {

WorkFiles& JobContext::work() const
{
    if (!work_)
        work_ = std::make_shared<WorkFiles>(dataDir);
    return *work_;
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

const TextCodec& JobContext::codecNamed(const std::string& name) const
{
    auto it = codecs_->find(name);
    if (it == codecs_->end())
        it = codecs_->emplace(name, std::make_unique<TextCodec>(name)).first;
    return *it->second;
}

} // namespace lindquay
