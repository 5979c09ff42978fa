#pragma once

#include "commands/Branch.h"

#include <functional>
#include <map>
#include <string>

namespace lindquay {

// What a branch prepares for the encoding of its files (a key, the head and tail texts, ...), made the first
// time a file in that encoding comes and kept for the rest of the job.
template <typename T> class PerEncoding
{
public:
    PerEncoding(const JobContext& context, std::function<T(const TextCodec&)> make)
        : context_(context), make_(std::move(make))
    {
    }

    T& operator[](const FileForm& form)
    {
        auto it = made_.find(form.codec);
        if (it == made_.end())
            it = made_.emplace(form.codec, make_(context_.codecFor(form))).first;
        return it->second;
    }

private:
    const JobContext& context_;
    std::function<T(const TextCodec&)> make_;
    std::map<std::string, T> made_;
};

} // namespace lindquay
