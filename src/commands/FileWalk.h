#pragma once

#include "commands/BranchUi.h"
#include "commands/JobContext.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lindquay {

// The number of files a walk over count files works on at once: jobs (0 for one per core), at most count.
unsigned workersFor(unsigned jobs, std::size_t count);

// What one file of a walk gives the result box (Find lines' entries). With one file at a time the text goes
// out in batches as it grows; otherwise it is held until every file before it in the list is done.
class FileOutput
{
public:
    std::string text;
    // Which of the walk's workers works on the file: 0 to workersFor(...) - 1. See PerWorker.
    unsigned worker = 0;
    // Call after appending: hands the text on when it streams and has grown large.
    void flushIfLarge()
    {
        if (stream_ && text.size() >= kBatch)
            stream_(text);
    }

private:
    friend void walkFiles(JobContext&, BranchUi&, std::optional<Entry>,
                          const std::function<void(std::size_t, FileOutput&)>&);
    static constexpr std::size_t kBatch = 64 * 1024;
    std::function<void(std::string&)> stream_;
};

// Runs work(index, output) for every listed file, up to workersFor(context.jobs, ...) files at once, on
// threads of its own when more than one. Each file's output goes to the entry outputEntry (when given) in
// list order, so the result reads as with one file at a time. A failure or a cancel stops the walk: no file
// is started after it, the files in work run to their end (or to the cancel), the output of the files before
// the failing one is still shown, and the failure of the first failing file in the list is thrown. The
// status line names the files in work. With several at once, a rewrite's finished file waits in
// context.replaces (SafeRewrite::holdIn) and replaces its file in list order: after a failure or a cancel the
// files before it in the list are done and none after it is changed; the folders are synced once each.
void walkFiles(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry,
               const std::function<void(std::size_t index, FileOutput& output)>& work);

// What each worker of a walk keeps for itself across its files: a codec and the matchers built on it serve
// one thread at a time. make() builds a worker's own on its first file.
template <class T> class PerWorker
{
public:
    PerWorker(const JobContext& context, std::function<std::unique_ptr<T>()> make)
        : items_(workersFor(context.jobs, context.files.size())), make_(std::move(make))
    {
    }
    T& operator()(const FileOutput& file)
    {
        std::unique_ptr<T>& item = items_.at(file.worker);
        if (!item)
            item = make_();
        return *item;
    }

private:
    std::vector<std::unique_ptr<T>> items_;
    std::function<std::unique_ptr<T>()> make_;
};

} // namespace lindquay
