// The controller loop's wait driven by the manual clock: it ends when an
// action is queued (at once, from any thread) or when the clock has been
// advanced past the wait's time-out, never by real time passing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "SentrelPluginManager/agent/ActionWait.h"
#include "common/SystemUtils/Clock.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

class ClockActionWait : public IActionWait {
public:
    CActionSPtr Next(CActionQueue& queue, int timeoutMs) override
    {
        VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
        const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(timeoutMs);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_waits;
        }
        m_cond.notify_all();
        // Short slices only so that an advanced clock is seen; an Enqueue ends
        // a slice at once. Each slice is an interruption point.
        while (queue.IsEmpty() && clock.SteadyNow() < deadline)
            queue.WaitForData(kSliceMs);
        return queue.Dequeue();
    }

    // True once count waits have begun; false after the safety time-out.
    bool WaitForWaits(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, CallRecorder::kSafetyTimeout, [&] { return m_waits >= count; });
    }
    std::size_t Waits() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }

private:
    static constexpr int kSliceMs = 10;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::size_t m_waits = 0;
};

} // namespace qs_test
