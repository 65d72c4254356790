// Event objects on POSIX mutexes and condition variables. An event is
// signalled or not; an auto-reset event lets one wait through per signal and
// resets itself, a manual-reset event stays signalled until ResetEvent and
// lets every wait through. A thread may wait for one event, or for any or all
// of several. Signals are not counted: two SetEvent calls before a wait leave
// one signal.
//
// Time-outs are milliseconds on the monotonic clock: 0 does not block,
// WAIT_INFINITE never times out. Results: 0, ETIMEDOUT, or the error of a
// failed condition wait. A failed mutex or condition operation stops the
// process.
#pragma once

#include <cstdint>

namespace MAC_AGENT {

struct event_t_;

constexpr std::uint64_t WAIT_INFINITE = ~static_cast<std::uint64_t>(0);

// Not signalled unless initialState; the caller destroys it once no thread
// waits on it.
event_t_* CreateEvent(bool manualReset, bool initialState);
int DestroyEvent(event_t_* event);
int SetEvent(event_t_* event);
int ResetEvent(event_t_* event);
int WaitForEvent(event_t_* event, std::uint64_t milliseconds);

// events: count (at least 1) distinct events. index: wait any, the array
// index of the event that ended the wait (-1 when none did); wait all, the
// number of events still missing (0 on success). Events a wait all found
// signalled stay consumed when it times out.
int WaitForMultipleEvents(event_t_** events, int count, bool waitAll, std::uint64_t milliseconds);
int WaitForMultipleEvents(event_t_** events, int count, bool waitAll, std::uint64_t milliseconds, int& index);

// Registrations of multiple waits queued on the event, ended ones included
// (they are released lazily); for tests and diagnostics.
int QueuedWaits(event_t_* event);

} // namespace MAC_AGENT
