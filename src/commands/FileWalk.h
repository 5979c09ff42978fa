#pragma once

#include "commands/BranchUi.h"
#include "commands/JobContext.h"
#include "job/ReplaceBatch.h"
#include "platform/ThreadGroup.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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
    friend class FileWalk;
    static constexpr std::size_t kBatch = 64 * 1024;
    std::function<void(std::string&)> stream_;
};

// What a walk does with one listed file: work(index, output).
using FileWork = std::function<void(std::size_t index, FileOutput& output)>;

// Runs work(index, output) for every listed file, up to workersFor(context.jobs, ...) files at once, on
// threads of its own when more than one. Each file's output goes to the entry outputEntry (when given) in
// list order, so the result reads as with one file at a time. A failure or a cancel stops the walk: no file
// is started after it, the files in work run to their end (or to the cancel), the output of the files before
// the failing one is still shown, and the failure of the first failing file in the list is thrown. The
// status line names the files in work. With several at once, a rewrite's finished file waits in
// context.replaces (SafeRewrite::holdIn) and replaces its file in list order: after a failure or a cancel the
// files before it in the list are done and none after it is changed; the folders are synced once each.
// A worker thread that the system does not start leaves its files to those that started, or to the calling
// thread (one at a time) when none did.
void walkFiles(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry, const FileWork& work);

// The walk of walkFiles. It runs on the job's thread, which hands the finished files out in list order while
// the workers start and finish files; what they share is under one mutex.
class FileWalk
{
public:
    // The workers start through a platform::ThreadGroup, so a test refuses them with its StartHook.
    FileWalk(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry, FileWork work);
    ~FileWalk();
    FileWalk(const FileWalk&) = delete;
    FileWalk& operator=(const FileWalk&) = delete;

    // Walks the list as walkFiles says. Once only.
    void run();

private:
    // A listed file once a worker has finished it, until its turn comes.
    struct Finished
    {
        bool done = false;
        std::string text; // its output, waiting for the files before it
        std::exception_ptr error;
    };

    void walkInOrder();
    // false when no worker thread started: then nothing has been done.
    bool walkAtOnce(unsigned workers);
    void startWorkers(unsigned workers);
    void workLoop(unsigned worker);
    // The next file for a worker; none when the list is done or the walk stops.
    std::optional<std::size_t> startFile();
    void finishFile(std::size_t index, FileOutput& output, std::exception_ptr error);
    // On the walk's thread, until every file is handed out or the walk stops and the files in work are done.
    void watch();
    // Each finished file whose turn has come, in list order: replaces it (when its rewrite waits in the
    // batch) and shows its output; at a failed file, that failure is the walk's. Called with the lock held,
    // which it releases while a file is replaced and its output shown.
    void handOut(std::unique_lock<std::mutex>& lock);
    void showInWork(std::unique_lock<std::mutex>& lock);
    // After a failure or a cancel: no file starts any more. Called with the lock held.
    void stopStarting();
    void stopAndJoin();
    // After every worker has ended: hands out what is left and throws the walk's failure.
    void endWalk(std::exception_ptr walkError);
    void show(std::string& text);

    JobContext& context_;
    BranchUi& ui_;
    const std::optional<Entry> outputEntry_;
    const FileWork work_;
    const std::size_t count_;

    std::mutex mutex_;
    std::condition_variable changed_;  // a file started or finished: the walk's thread looks
    std::condition_variable mayStart_; // held output shrank, or the walk stops: the workers look
    // Under mutex_:
    std::size_t next_ = 0;            // the first file not started
    std::vector<std::size_t> inWork_; // started and not finished, in the order they started
    bool inWorkChanged_ = false;      // since the status line last named them
    std::vector<Finished> finished_;  // by list index
    std::size_t held_ = 0;            // bytes of output in finished_ waiting for their turn
    bool stop_ = false;

    // The walk's thread's own:
    std::size_t handedOut_ = 0;     // the files before it are replaced and their output shown
    std::exception_ptr failure_;    // the first failure in list order, once the hand-out has reached it
    ReplaceBatch replaces_;         // finished rewrites waiting to replace their files in list order
    platform::ThreadGroup threads_; // the workers that started
    std::chrono::steady_clock::time_point lastStatus_{};
};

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
