// What the command runners share about a child that leads a process group of
// its own: the spawn attributes that make it one, the wait for its end up to a
// deadline on the steady clock, and the end of the whole group when the
// deadline has passed.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <functional>

namespace VELMAR_COMMON {
namespace process_group {

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until deadline, 0 once it has passed, at most INT_MAX:
// a time-out for poll().
int RemainingMs(Deadline deadline);

// Initialises attr (the caller destroys it) for a child in a session of its
// own: no terminal, leader of a process group that EndGroup can end as a
// whole, no blocked signals and the default action of the signals a shell
// relies on.
void InitSessionAttributes(posix_spawnattr_t& attr);

// True once the child has ended; the zombie is left for Reap so that its pid
// (and with it the process group id) cannot be reused.
bool HasEnded(pid_t pid);

// Checks in short steps until the child has ended (true) or the deadline has
// passed or stop, when given, returns true (false).
bool WaitForEnd(pid_t pid, Deadline deadline, const std::function<bool()>& stop = {});

// SIGTERM to the group (sudo passes it on to its command), a short grace for
// the leader, then SIGKILL to whatever of the group is left.
void EndGroup(pid_t pid);

// waitpid through interruptions; false (errno set) when the child cannot be
// waited for.
bool Reap(pid_t pid, int& status);

} // namespace process_group
} // namespace VELMAR_COMMON
