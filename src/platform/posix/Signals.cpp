/*
 * Turns the signals that ask a process to stop into either a direct call of a handler or a byte in
 * a pipe that an event loop can watch. Both ways install their own action for SIGINT and SIGTERM,
 * so the one installed later replaces the other. A loop that uses the pipe empties it after
 * waking, else it stays readable.
 */
#include "platform/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace lindquay::platform {

namespace {

// Runs inside a signal handler, so it may only do what is async-signal-safe: no allocation, no
// locks, no stdio.
void (*stopHandler)() = nullptr;

extern "C" void onStopSignal(int)
{
    if (stopHandler)
        stopHandler();
}

int stopPipe[2] = {-1, -1};

extern "C" void onSessionEnd(int)
{
    const char byte = 1;
    // write may be called from a signal handler. When the pipe is full it fails, which loses
    // nothing: the bytes waiting already wake the reader.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

constexpr std::initializer_list<int> kSessionSignals = {SIGTERM, SIGINT, SIGHUP};

} // namespace

void callOnStopRequest(void (*handler)()) noexcept
{
    // Set before the actions are installed, so that the first signal finds it.
    stopHandler = handler;
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM})
        ::sigaction(sig, &action, nullptr);
}

int stopRequestDescriptor() noexcept
{
    // Later calls share the one pipe and install nothing again.
    if (stopPipe[0] >= 0)
        return stopPipe[0];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action
    {
    };
    action.sa_handler = onSessionEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : kSessionSignals)
        ::sigaction(sig, &action, nullptr);
    return stopPipe[0];
}

void takeStopRequests() noexcept
{
    char bytes[16];
    // Ends because the pipe does not block: once empty, read returns -1.
    while (stopPipe[0] >= 0 && ::read(stopPipe[0], bytes, sizeof bytes) > 0) {
    }
}

// For signals blocked earlier: one that is pending arrives before sigprocmask returns. It affects
// the calling thread's mask.
void deliverHeldStopRequests() noexcept
{
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : kSessionSignals)
        sigaddset(&held, sig);
    ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

void writeToClosedPipeFails() noexcept
{
    struct sigaction action
    {
    };
    // A write to a pipe without a reader then returns EPIPE instead of ending the process.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool isTerminal(StandardStream stream) noexcept
{
    const int fd = stream == StandardStream::Input    ? STDIN_FILENO
                   : stream == StandardStream::Output ? STDOUT_FILENO
                                                      : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

void prepareStandardStreams() noexcept
{
    // POSIX streams carry bytes as they are; a terminal reads them in the locale's encoding.
}

} // namespace lindquay::platform
