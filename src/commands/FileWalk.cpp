#include "commands/FileWalk.h"

#include "job/SafeRewrite.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace lindquay {

namespace {

// Output held back for files after a slow one; past this, no new file starts until the slow one is done.
constexpr std::size_t kHeldLimit = std::size_t(256) << 20;
// The status line is redrawn at most this often.
constexpr auto kStatusInterval = std::chrono::milliseconds(100);

std::string fileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    std::vector<std::pair<dev_t, ino_t>> ids;
    ids.reserve(files.size());
    for (const std::string& path : files) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            ids.emplace_back(st.st_dev, st.st_ino);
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

void walkFiles(JobContext& context, BranchUi& ui, std::optional<Entry> outputEntry,
               const std::function<void(std::size_t, FileOutput&)>& work)
{
    const std::size_t count = context.files.size();
    unsigned workers = workersFor(context.jobs, count);
    if (workers > 1 && listsAFileTwice(context.files))
        workers = 1;
    const auto show = [&](std::string& text) {
        if (outputEntry && !text.empty())
            ui.appendText(*outputEntry, text);
        text.clear();
    };

    if (workers <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            FileOutput output;
            if (outputEntry)
                output.stream_ = show;
            try {
                work(index, output);
            } catch (...) {
                // What the file gave before it failed is still shown.
                show(output.text);
                throw;
            }
            show(output.text);
        }
        return;
    }

    struct Slot
    {
        std::string text;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable changed;  // a file finished: the walk's thread looks
    std::condition_variable mayStart; // held output shrank: a worker may start a file
    std::size_t next = 0;
    std::size_t held = 0;
    bool stop = false;
    std::vector<std::size_t> inWork;
    bool inWorkChanged = false;

    const auto worker = [&](unsigned self) {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex);
                mayStart.wait(lock, [&] { return stop || next >= count || held <= kHeldLimit; });
                if (stop || next >= count)
                    return;
                index = next++;
                inWork.push_back(index);
                inWorkChanged = true;
            }
            // The status line names the file from its start.
            changed.notify_all();
            FileOutput output;
            output.worker = self;
            std::exception_ptr error;
            try {
                work(index, output);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                Slot& slot = slots[index];
                held += output.text.size();
                slot.text = std::move(output.text);
                slot.error = error;
                slot.done = true;
                if (error)
                    stop = true;
                inWork.erase(std::find(inWork.begin(), inWork.end(), index));
                inWorkChanged = true;
            }
            changed.notify_all();
        }
    };

    // The finished rewrites wait here until every file before them is done.
    ReplaceBatch replaces;
    struct Holding
    {
        JobContext& context;
        ~Holding() { context.replaces = nullptr; }
    } holding{context};
    context.replaces = &replaces;

    std::vector<std::thread> threads;
    std::exception_ptr startError;
    try {
        threads.reserve(workers);
        for (unsigned i = 0; i < workers; ++i)
            threads.emplace_back(worker, i);
    } catch (...) {
        // Fewer threads than asked for: the ones running finish the list; none at all stops the walk.
        startError = std::current_exception();
        const std::lock_guard lock(mutex);
        if (threads.empty())
            stop = true;
    }

    // The walk's own thread shows each file's output in list order as soon as the files before it are done.
    std::size_t shown = 0;
    auto lastStatus = std::chrono::steady_clock::now() - kStatusInterval;
    // What goes wrong on this thread (the result box, the status line) stops the walk too, once the workers
    // have finished their files.
    std::exception_ptr walkError;
    try {
        std::unique_lock lock(mutex);
        // Called with the lock held; releases it while the status line is drawn.
        const auto updateStatus = [&] {
            const auto now = std::chrono::steady_clock::now();
            if (!inWorkChanged || inWork.empty() || now - lastStatus < kStatusInterval)
                return;
            inWorkChanged = false;
            lastStatus = now;
            std::vector<std::size_t> names = inWork;
            std::sort(names.begin(), names.end());
            lock.unlock();
            const std::string text = inWorkText(context, names);
            if (context.tally) {
                // Not while a worker reports progress: both draw the same line.
                const std::lock_guard report(context.tally->report);
                context.reportStatus(text);
            } else {
                context.reportStatus(text);
            }
            lock.lock();
        };
        for (;;) {
            updateStatus();
            while (shown < count && slots[shown].done && !slots[shown].error) {
                std::string text = std::move(slots[shown].text);
                held -= text.size();
                lock.unlock();
                mayStart.notify_all();
                std::exception_ptr error;
                try {
                    replaces.replace(shown);
                } catch (...) {
                    error = std::current_exception();
                }
                show(text);
                lock.lock();
                if (error) {
                    slots[shown].error = error;
                    stop = true;
                    break;
                }
                ++shown;
                updateStatus();
            }
            if (shown == count || (stop && inWork.empty()) || threads.empty())
                break;
            changed.wait_for(lock, kStatusInterval);
        }
        stop = true;
    } catch (...) {
        walkError = std::current_exception();
        const std::lock_guard lock(mutex);
        stop = true;
    }
    mayStart.notify_all();
    for (std::thread& t : threads)
        t.join();
    if (walkError) {
        replaces.discardFrom(0);
        try {
            replaces.syncFolders();
        } catch (...) {
        }
        std::rethrow_exception(walkError);
    }

    // Every file handed out has finished now. The first failure in list order is the job's; the files before
    // it are all done and replaced, and what they and the failing file gave is shown. No file after it is
    // changed.
    std::exception_ptr failure = startError;
    for (; shown < count && slots[shown].done; ++shown) {
        Slot& slot = slots[shown];
        if (!slot.error) {
            try {
                replaces.replace(shown);
            } catch (...) {
                slot.error = std::current_exception();
            }
        }
        show(slot.text);
        if (slot.error) {
            failure = slot.error;
            break;
        }
    }
    replaces.discardFrom(0);
    try {
        replaces.syncFolders();
    } catch (...) {
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lindquay
