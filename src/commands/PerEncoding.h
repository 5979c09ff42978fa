#pragma once

#include "commands/FileWalk.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lindquay {

// What each worker of a walk keeps for each encoding its files turn out to be in: a codec and what the branch
// builds on it (a key matcher, the head and tail texts), made with the worker's first file in that encoding.
// As with PerWorker, nothing of it serves two threads at once.
template <class T> class PerEncoding
{
public:
    // make(codecName) builds a worker's own for that encoding (FileForm::codec).
    PerEncoding(const JobContext& context,
                std::function<std::unique_ptr<T>(const std::string& codecName)> make)
        : workers_(workersFor(context.jobs, context.files.size())), make_(std::move(make))
    {
    }

    T& operator()(const FileOutput& file, const FileForm& form)
    {
        std::unique_ptr<T>& item = workers_.at(file.worker)[form.codec];
        if (!item)
            item = make_(form.codec);
        return *item;
    }

private:
    std::vector<std::map<std::string, std::unique_ptr<T>>> workers_;
    std::function<std::unique_ptr<T>(const std::string&)> make_;
};

} // namespace lindquay
