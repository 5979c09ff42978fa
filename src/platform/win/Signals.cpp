#include "platform/Signals.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace lindquay::platform {

namespace {

void (*stopHandler)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (stopHandler)
            stopHandler();
        // The job stops at its next check; a closed console gives the process a few seconds for that.
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void callOnStopRequest(void (*handler)()) noexcept
{
    stopHandler = handler;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// The end of the session reaches the window as Qt's close of every window (WM_ENDSESSION): no descriptor.
int stopRequestDescriptor() noexcept
{
    return -1;
}

void takeStopRequests() noexcept {}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails already.
void writeToClosedPipeFails() noexcept {}

void deliverHeldStopRequests() noexcept {}

bool isTerminal(StandardStream stream) noexcept
{
    DWORD mode = 0;
    HANDLE h = ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void prepareStandardStreams() noexcept
{
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
}

} // namespace lindquay::platform
