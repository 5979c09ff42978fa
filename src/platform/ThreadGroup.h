#pragma once

#include "platform/PerThread.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lindquay::platform {

// The threads a piece of work starts, joined when the group goes: an exception that unwinds past the group
// never meets a joinable std::thread, which would end the process. A thread the system does not give (its
// limit on threads or processes) is no failure: start says so, and the work goes on with fewer threads, on
// those that did start or on the calling thread.
class ThreadGroup
{
public:
    ThreadGroup() = default;
    ~ThreadGroup() { join(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs work on a thread of its own. False when no thread could be started: work does not run then, and
    // what it was to do is the caller's.
    template <typename Work> bool start(Work work)
    {
        try {
            // A test's refusal takes the way of the system's own.
            if (const std::function<bool()>& allow = startHook(); allow && !allow())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            threads_.emplace_back([work = std::move(work)]() mutable {
                work();
                threadEnds();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Waits for every thread started so far.
    void join() noexcept
    {
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

    // The threads started and not joined yet.
    std::size_t size() const { return threads_.size(); }

    // Runs task(0) .. task(count - 1), each once, on the calling thread and on up to count - 1 threads
    // started for them; each takes the next task that none has taken, so those of a thread that could not
    // start are run by the others (all of them by the caller when none starts). Returns once every task has
    // run, then throws what the lowest-numbered task that threw threw.
    static void runEach(std::size_t count, const std::function<void(std::size_t)>& task)
    {
        std::atomic<std::size_t> next{0};
        std::vector<std::exception_ptr> errors(count);
        const auto work = [&] {
            for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
                try {
                    task(k);
                } catch (...) {
                    errors[k] = std::current_exception();
                }
            }
        };
        {
            ThreadGroup group;
            for (std::size_t k = 1; k < count; ++k)
                group.start(work);
            work();
        }
        for (const std::exception_ptr& error : errors) {
            if (error)
                std::rethrow_exception(error);
        }
    }

    // For tests: while a StartHook is in scope, every start on its thread first asks allow, and fails as
    // when the system gives no thread where allow returns false.
    class StartHook
    {
    public:
        explicit StartHook(std::function<bool()> allow)
            : previous_(std::exchange(startHook(), std::move(allow)))
        {
        }
        ~StartHook() { startHook() = std::move(previous_); }
        StartHook(const StartHook&) = delete;
        StartHook& operator=(const StartHook&) = delete;

    private:
        std::function<bool()> previous_;
    };

private:
    static std::function<bool()>& startHook() { return perThread<std::function<bool()>, StartHook>(); }

    std::vector<std::thread> threads_;
};

} // namespace lindquay::platform
