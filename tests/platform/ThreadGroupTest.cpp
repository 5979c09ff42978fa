/*
 * Checks that a group of threads gets all its work done whichever thread starts are refused. A
 * start hook, in force for its scope, answers yes or no to each start, and runEach() must then run
 * the refused tasks on threads it does have, the caller's included. The parameterized tests go
 * through patterns of refusal and compare what was asked, granted and run. The others use the
 * group directly for nesting of hooks, joining, tasks that overlap, and a limit set by the system
 * itself.
 */
#include "platform/ThreadGroup.h"
#include "TestSupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using lindquay::platform::ThreadGroup;

namespace {

// Which starts get a thread, by their number on the test's thread (0 the first).
struct StartCase
{
    const char* name;
    bool (*allow)(int start);
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

// Refuses the starts the case says no to, and counts those asked and those let through.
class CountedStarts
{
public:
    // The hook captures this, so the object must stay where it was built for as long as the hook
    // is in force.
    explicit CountedStarts(bool (*allow)(int))
        : hook_([this, allow] {
              // The count goes up after its value is passed on, so the first start is number 0.
              // Plain ints are enough because the starts are asked for on the test's own thread.
              const bool yes = allow(asked_++);
              granted_ += yes ? 1 : 0;
              return yes;
          })
    {
    }
    int asked() const { return asked_; }
    int granted() const { return granted_; }

private:
    int asked_ = 0;
    int granted_ = 0;
    // Declared last, so the counters are set before the hook can be called and still exist while
    // it is being removed.
    ThreadGroup::StartHook hook_;
};

class StartFailures : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(StartFailures, EveryTaskRunsOnceOnTheCallerOrAThreadThatStarted)
{
    for (const std::size_t count : {1u, 2u, 3u, 8u, 33u}) {
        SCOPED_TRACE(count);
        // Atomics cannot be moved, so the vector gets its final size here.
        std::vector<std::atomic<int>> runs(count);
        std::mutex mutex;
        std::set<std::thread::id> ranOn;
        int asked = 0;
        int granted = 0;
        {
            const CountedStarts starts(GetParam().allow);
            ThreadGroup::runEach(count, [&](std::size_t k) {
                ++runs[k];
                const std::lock_guard lock(mutex);
                ranOn.insert(std::this_thread::get_id());
            });
            // Copied out because the counter object, and its hook, end with this block.
            asked = starts.asked();
            granted = starts.granted();
        }
        for (std::size_t k = 0; k < count; ++k)
            EXPECT_EQ(runs[k], 1) << "task " << k;
        // Refusals do not stop the asking: 8 tasks ask 7 times even when each answer is no.
        EXPECT_EQ(asked, static_cast<int>(count) - 1) << "a thread is asked for each task but the caller's";
        // An upper bound, since fewer threads may do the work and an ended thread's id may be used
        // again. With 8 tasks under every_other, starts 1, 3 and 5 are granted, so at most 4 ids
        // appear.
        EXPECT_LE(ranOn.size(), static_cast<std::size_t>(granted) + 1);
        if (granted == 0) {
            EXPECT_EQ(ranOn, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

TEST_P(StartFailures, TheLowestTaskThatThrewIsThrownOnceAllHaveRun)
{
    const CountedStarts starts(GetParam().allow);
    std::atomic<int> ran{0};
    try {
        ThreadGroup::runEach(6, [&](std::size_t k) {
            ++ran;
            // Task 4 may throw before task 2 does, yet task 2 must be the one reported. The count
            // of 6 shows that neither exception kept the other tasks from running.
            if (k == 2 || k == 4)
                throw std::runtime_error("task " + std::to_string(k));
        });
        FAIL() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 2");
    }
    EXPECT_EQ(ran, 6);
}

// Six tasks ask for starts 0 to 4: every_other then grants 1 and 3, and not_the_first_two grants
// 2, 3 and 4.
INSTANTIATE_TEST_SUITE_P(ThreadGroup, StartFailures,
                         ::testing::Values(StartCase{"every_start", [](int) { return true; }},
                                           StartCase{"no_start", [](int) { return false; }},
                                           StartCase{"only_the_first", [](int n) { return n == 0; }},
                                           StartCase{"every_other", [](int n) { return n % 2 == 1; }},
                                           StartCase{"not_the_first_two", [](int n) { return n >= 2; }}),
                         [](const auto& info) { return info.param.name; });

TEST(ThreadGroup, TasksRunSideBySideWhenTheirThreadsStart)
{
    // Each task waits for all the others: only tasks running at once can all arrive. The wait is bounded, so
    // tasks run one after another fail here instead of hanging.
    constexpr std::size_t kTasks = 4;
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t waiting = 0;
    std::atomic<int> metAll{0};
    ThreadGroup::runEach(kTasks, [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++waiting;
        arrived.notify_all();
        // Waiting releases the lock, which lets the others arrive. Run one after another, the
        // first three tasks would time out and only the fourth would see waiting at 4, leaving
        // metAll at 1.
        if (arrived.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == kTasks; }))
            ++metAll;
    });
    EXPECT_EQ(metAll, static_cast<int>(kTasks));
}

TEST(ThreadGroup, ARefusedStartRunsNothingAndHoldsNoThread)
{
    ThreadGroup group;
    std::atomic<int> ran{0};
    {
        const ThreadGroup::StartHook refuse([] { return false; });
        EXPECT_FALSE(group.start([&] { ++ran; }));
        EXPECT_EQ(group.size(), 0u);
        {
            // The innermost hook decides, so this start is granted although the refusing hook
            // still exists.
            const ThreadGroup::StartHook allow([] { return true; });
            EXPECT_TRUE(group.start([&] { ++ran; }));
        }
        EXPECT_FALSE(group.start([&] { ++ran; })) << "the outer hook is back";
    }
    EXPECT_TRUE(group.start([&] { ++ran; })) << "no hook once both have gone";
    EXPECT_EQ(group.size(), 2u);
    // ran may be read as final only after this; join() also empties the group.
    group.join();
    EXPECT_EQ(group.size(), 0u);
    EXPECT_EQ(ran, 2);
}

// In a child, since a joinable thread met on the way out ends the process.
TEST(ThreadGroup, ThreadsAreJoinedWhenAnExceptionLeavesTheirScope)
{
    const int status = lindquay::test::runInChild([] {
        std::atomic<bool> finished{false};
        try {
            // Inside the try block, so that unwinding destroys the group, and joins its thread,
            // before the handler reads finished. The flag is declared outside and outlives the
            // thread.
            ThreadGroup group;
            if (!group.start([&] {
                    // Keeps the thread busy past the throw, so a group that did not wait would be
                    // caught with finished still false.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    finished = true;
                }))
                return 2;
            throw std::runtime_error("a later step failed");
        } catch (const std::runtime_error&) {
            return finished ? 0 : 3;
        }
    });
    EXPECT_EQ(status, 0) << "2: no thread; 3: the thread was still running; negative: a signal";
}

// The system's own refusal: no threads beyond one process for a user that is not root (root is not held to
// the limit, so the child becomes nobody first).
TEST(ThreadGroup, AThreadTheSystemRefusesLeavesTheWorkToTheCaller)
{
    // Differs from the statuses returned below, so it can lead to a skip and not a failure.
    constexpr int kCannotDropRoot = 77;
    const int status = lindquay::test::runInChild([] {
        // The group goes first, because after setuid() the process may no longer change it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return kCannotDropRoot;
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0)
            return 4;
        ThreadGroup group;
        // Shows that the limit really bites, with no hook involved; otherwise the runEach() below
        // would prove nothing.
        if (group.start([] {}))
            return 5;
        // Each task writes only its own slot, so no lock is needed. A task that never ran leaves
        // the id of no thread, which also ends in 6.
        std::vector<std::thread::id> ranOn(5);
        ThreadGroup::runEach(ranOn.size(), [&](std::size_t k) { ranOn[k] = std::this_thread::get_id(); });
        for (const std::thread::id id : ranOn) {
            if (id != std::this_thread::get_id())
                return 6;
        }
        return 0;
    });
    if (status == kCannotDropRoot)
        GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(status, 0) << "4: no limit; 5: a thread started past the limit; 6: a task ran elsewhere; "
                            "negative: a signal";
}

} // namespace
