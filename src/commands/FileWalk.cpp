#include "commands/FileWalk.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

namespace lindquay {

namespace {

// Output held back for files after a slow one; past this, no new file starts until the slow one is done.
constexpr std::size_t kHeldLimit = std::size_t(256) << 20;
// The status line is redrawn at most this often.
constexpr auto kStatusInterval = std::chrono::milliseconds(100);

std::string fileName(const std::string& path)
{
    return platform::textOf(platform::pathOf(path).filename());
}

// "正在处理：a.txt、b.txt、c.txt 等 8 个文件"
std::string inWorkText(const JobContext& context, const std::vector<std::size_t>& inWork)
{
    constexpr std::size_t kNamesShown = 3;
    std::string text = "正在处理：";
    for (std::size_t i = 0; i < inWork.size() && i < kNamesShown; ++i) {
        if (i > 0)
            text += "、";
        text += fileName(context.files[inWork[i]]);
    }
    if (inWork.size() > kNamesShown)
        text += " 等 " + std::to_string(inWork.size()) + " 个文件";
    return text;
}

// Whether two entries of the list name one file (the same path twice, a link, another spelling). Such a file
// is worked on once after the other, as the list says: at once, both would start from its old content.
bool listsAFileTwice(const std::vector<std::string>& files)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ids;
    ids.reserve(files.size());
    for (const std::string& path : files) {
        std::error_code ec;
        const platform::FileId id = platform::status(platform::pathOf(path), ec).id;
        if (!ec)
            ids.emplace_back(id.device, id.inode);
    }
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

} // namespace

unsigned workersFor(unsigned jobs, std::size_t count)
{
    unsigned n = jobs;
    if (n == 0)
        n = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(count, 1)));
}

void walkFiles(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry, const FileWork& work)
{
    FileWalk(context, ui, outputEntry, work).run();
}

FileWalk::FileWalk(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry, FileWork work)
    : context_(context), ui_(ui), outputEntry_(outputEntry), work_(std::move(work)),
      count_(context.files.size()), finished_(count_)
{
}

FileWalk::~FileWalk()
{
    stopAndJoin();
}

void FileWalk::run()
{
    // Made here, on the job's thread, before any worker asks for them.
    context_.work();
    unsigned workers = workersFor(context_.jobs, count_);
    if (workers > 1 && listsAFileTwice(context_.files))
        workers = 1;
    if (workers > 1 && walkAtOnce(workers))
        return;
    walkInOrder();
}

void FileWalk::walkInOrder()
{
    for (std::size_t index = 0; index < count_; ++index) {
        FileOutput output;
        if (outputEntry_)
            output.stream_ = [this](std::string& text) { show(text); };
        try {
            work_(index, output);
        } catch (...) {
            // What the file gave before it failed is still shown.
            show(output.text);
            throw;
        }
        show(output.text);
    }
}

bool FileWalk::walkAtOnce(unsigned workers)
{
    // The workers' finished rewrites wait in the batch until every file before them is done.
    context_.replaces = &replaces_;
    try {
        startWorkers(workers);
    } catch (...) {
        stopAndJoin();
        context_.replaces = nullptr;
        throw;
    }
    if (threads_.size() == 0) {
        context_.replaces = nullptr;
        return false;
    }
    // What goes wrong on this thread (the result box, the status line) stops the walk too, once the workers
    // have finished their files.
    std::exception_ptr walkError;
    try {
        watch();
    } catch (...) {
        walkError = std::current_exception();
    }
    stopAndJoin();
    context_.replaces = nullptr;
    endWalk(walkError);
    return true;
}

void FileWalk::startWorkers(unsigned workers)
{
    for (unsigned i = 0; i < workers; ++i) {
        // No more threads for now: the files go to the workers that started.
        if (!threads_.start([this, i] { workLoop(i); }))
            return;
    }
}

void FileWalk::workLoop(unsigned worker)
{
    while (const std::optional<std::size_t> index = startFile()) {
        FileOutput output;
        output.worker = worker;
        std::exception_ptr error;
        try {
            work_(*index, output);
        } catch (...) {
            error = std::current_exception();
        }
        finishFile(*index, output, error);
    }
}

std::optional<std::size_t> FileWalk::startFile()
{
    std::unique_lock lock(mutex_);
    mayStart_.wait(lock, [&] { return stop_ || next_ >= count_ || held_ <= kHeldLimit; });
    if (stop_ || next_ >= count_)
        return std::nullopt;
    const std::size_t index = next_++;
    inWork_.push_back(index);
    inWorkChanged_ = true;
    lock.unlock();
    // The status line names the file from its start.
    changed_.notify_all();
    return index;
}

void FileWalk::finishFile(std::size_t index, FileOutput& output, std::exception_ptr error)
{
    {
        const std::lock_guard lock(mutex_);
        Finished& file = finished_[index];
        held_ += output.text.size();
        file.text = std::move(output.text);
        file.error = error;
        file.done = true;
        if (error)
            stopStarting();
        inWork_.erase(std::find(inWork_.begin(), inWork_.end(), index));
        inWorkChanged_ = true;
    }
    changed_.notify_all();
}

void FileWalk::watch()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        showInWork(lock);
        handOut(lock);
        if (handedOut_ == count_ || (stop_ && inWork_.empty()))
            return;
        changed_.wait_for(lock, kStatusInterval);
    }
}

void FileWalk::handOut(std::unique_lock<std::mutex>& lock)
{
    while (!failure_ && handedOut_ < count_ && finished_[handedOut_].done) {
        Finished& file = finished_[handedOut_];
        std::string text = std::move(file.text);
        std::exception_ptr error = file.error;
        held_ -= text.size();
        lock.unlock();
        mayStart_.notify_all();
        if (!error) {
            try {
                replaces_.replace(handedOut_);
            } catch (...) {
                error = std::current_exception();
            }
        }
        show(text);
        lock.lock();
        if (error) {
            // The files before it are done and replaced; none after it will be.
            failure_ = error;
            stopStarting();
            return;
        }
        ++handedOut_;
        showInWork(lock);
    }
}

void FileWalk::showInWork(std::unique_lock<std::mutex>& lock)
{
    const auto now = std::chrono::steady_clock::now();
    if (!inWorkChanged_ || inWork_.empty() || now - lastStatus_ < kStatusInterval)
        return;
    inWorkChanged_ = false;
    lastStatus_ = now;
    std::vector<std::size_t> names = inWork_;
    std::sort(names.begin(), names.end());
    lock.unlock();
    const std::string text = inWorkText(context_, names);
    if (context_.tally) {
        // Not while a worker reports progress: both draw the same line.
        const std::lock_guard report(context_.tally->report);
        context_.reportStatus(text);
    } else {
        context_.reportStatus(text);
    }
    lock.lock();
}

void FileWalk::stopStarting()
{
    stop_ = true;
    mayStart_.notify_all();
}

void FileWalk::stopAndJoin()
{
    {
        const std::lock_guard lock(mutex_);
        stopStarting();
    }
    threads_.join();
}

void FileWalk::endWalk(std::exception_ptr walkError)
{
    // Every file started has finished: the hand-out goes on to the first failure in list order, which is the
    // job's; what the files before it and the failing file gave is shown. No file after it is changed.
    if (!walkError) {
        try {
            std::unique_lock lock(mutex_);
            handOut(lock);
        } catch (...) {
            walkError = std::current_exception();
        }
    }
    replaces_.discardFrom(0);
    try {
        replaces_.syncFolders();
    } catch (...) {
        if (!walkError && !failure_)
            throw;
    }
    if (walkError)
        std::rethrow_exception(walkError);
    if (failure_)
        std::rethrow_exception(failure_);
}

void FileWalk::show(std::string& text)
{
    if (outputEntry_ && !text.empty())
        ui_.appendText(*outputEntry_, text);
    text.clear();
}

} // namespace lindquay
