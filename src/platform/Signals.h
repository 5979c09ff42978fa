#pragma once

// How the user or the session asks the program to stop, and whether a person watches a stream.
namespace lindquay::platform {

// From now on, a request to stop (Ctrl+C, SIGTERM) calls handler instead of ending the program. The handler
// runs where a signal handler runs: it may only store into a lock-free atomic.
void callOnStopRequest(void (*handler)()) noexcept;

// For an event loop: a descriptor that becomes readable when the session asks the program to end (SIGTERM,
// SIGINT, SIGHUP), made on the first call; -1 where the system has none (there the session's end reaches the
// window through its toolkit). Such requests are held until deliverHeldStopRequests().
int stopRequestDescriptor() noexcept;
// Reads what the requests left in the descriptor, so that it waits for the next one.
void takeStopRequests() noexcept;
// Requests that came while they were held (during start-up, or blocked by the parent) arrive now.
void deliverHeldStopRequests() noexcept;

// From now on, a write to a pipe whose reader has gone fails (EPIPE) instead of ending the program, so that a
// job goes on when the program reading its messages stops.
void writeToClosedPipeFails() noexcept;

enum class StandardStream { Input, Output, Error };
// Whether the stream goes to (or, for Input, comes from) a terminal rather than a file or a pipe.
bool isTerminal(StandardStream stream) noexcept;
// Standard output and error carry the program's bytes as they are (no CR added before LF), and a console
// shows them as UTF-8. Called once, before anything is written.
void prepareStandardStreams() noexcept;

} // namespace lindquay::platform
