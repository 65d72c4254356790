// Waits on a condition variable until a predicate holds or a span of the
// process clock (GetClock) has passed. The span is measured on the process
// clock between short real-time slices, so a test clock that is moved ends
// the wait as well; a notification ends it at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/SystemUtils/Clock.h"

namespace VELMAR_COMMON {

// Called with lock held; the span counts from start (a reading of the
// process clock's SteadyNow). Returns whether pred() holds at the end.
template <typename Pred>
bool WaitOnClock(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                 std::chrono::steady_clock::time_point start, std::chrono::milliseconds span, Pred pred)
{
    constexpr std::chrono::milliseconds kSlice(20);
    IClock& clock = GetClock();
    const auto deadline = start + span;
    while (!pred()) {
        const auto now = clock.SteadyNow();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        cond.wait_for(lock, std::clamp(left, std::chrono::milliseconds(1), kSlice));
    }
    return true;
}

} // namespace VELMAR_COMMON
