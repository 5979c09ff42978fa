/*
 * Raises real signals and makes real pipe writes, each inside a child process, and judges the
 * platform calls by the status that child returns. Zero means every step held, and another number
 * names the step that failed. A stop request is seen in one of two ways: through a callback that
 * sets a flag, or through a descriptor that is polled.
 */
#include "platform/Signals.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

using lindquay::test::runInChild;
namespace platform = lindquay::platform;

// Set only in the child, so the parent's copy stays false and the next signal in the loop starts
// from false.
std::atomic<bool> stopAsked{false};

void onStop()
{
    stopAsked.store(true);
}

bool readable(int fd)
{
    // The zero timeout makes this a look at the present moment, not a wait. The mask matters
    // because poll() also returns 1 for a hang-up or an error alone.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Each case runs in a child: the handlers it installs stay there.
TEST(Signals, CtrlCAndTermCallTheHandlerInsteadOfEndingTheProgram)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        const int status = runInChild([sig] {
            platform::callOnStopRequest(onStop);
            ::raise(sig);
            return stopAsked.load() ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "signal " << sig;
    }
}

TEST(Signals, TheSessionsEndMakesTheDescriptorReadableUntilTaken)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const int status = runInChild([sig] {
            const int fd = platform::stopRequestDescriptor();
            if (fd < 0 || platform::stopRequestDescriptor() != fd)
                return 1;
            // Must hold before raise(), or the later check would pass without the signal having
            // done anything.
            if (readable(fd))
                return 2;
            ::raise(sig);
            if (!readable(fd))
                return 3;
            platform::takeStopRequests();
            return readable(fd) ? 4 : 0;
        });
        EXPECT_EQ(status, 0) << "signal " << sig;
    }
}

TEST(Signals, ARequestHeldDuringStartUpArrivesWhenDelivered)
{
    const int status = runInChild([] {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &held, nullptr);
        // SIGTERM is blocked before the descriptor is made, so the raise() below leaves it pending
        // and nothing may show yet.
        const int fd = platform::stopRequestDescriptor();
        ::raise(SIGTERM);
        if (readable(fd))
            return 1;
        platform::deliverHeldStopRequests();
        return readable(fd) ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// Without the call a write to a pipe that nobody reads ends the process (SIGPIPE); with it, the write fails.
TEST(Signals, AWriteToAClosedPipeFailsInsteadOfEndingTheProgram)
{
    // The false pass is the control: it shows that the write really ends a process left at
    // SIG_DFL.
    for (const bool ignored : {false, true}) {
        const int status = runInChild([ignored] {
            ::signal(SIGPIPE, SIG_DFL);
            if (ignored)
                platform::writeToClosedPipeFails();
            int ends[2];
            if (::pipe(ends) != 0)
                return 2;
            ::close(ends[0]);
            // The pipe is made in this child, so closing ends[0] leaves no reader anywhere and the
            // write meets SIGPIPE or EPIPE.
            const ssize_t n = ::write(ends[1], "x", 1);
            return n == -1 && errno == EPIPE ? 0 : 1;
        });
        if (ignored)
            EXPECT_EQ(status, 0);
        else
            EXPECT_EQ(status, -SIGPIPE) << "a process that does not ask stays as the system makes it";
    }
}

TEST(Signals, APipeIsNoTerminal)
{
    const int status = runInChild([] {
        int fds[2];
        // Both streams are pointed at the pipe, so the result does not depend on where the tests
        // were launched from.
        if (::pipe(fds) != 0 || ::dup2(fds[1], STDERR_FILENO) < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0)
            return 1;
        return !platform::isTerminal(platform::StandardStream::Error) &&
                       !platform::isTerminal(platform::StandardStream::Output)
                   ? 0
                   : 2;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
