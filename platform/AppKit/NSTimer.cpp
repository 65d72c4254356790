/*
 * Each firing is one delayed dispatch onto the main queue, and a repeating timer queues the next
 * after its block returns, so firings never overlap.
 */
#include "platform/AppKit/NSTimer.h"

#include <algorithm>

#include "platform/Dispatch/Dispatch.h"

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block)
{
    auto timer = std::make_shared<NSTimer>(seconds, repeats, std::move(block));
    timer->Schedule();
    return timer;
}

NSTimer::NSTimer(double seconds, bool repeats, Block block)
    : m_interval(std::max(seconds, 0.0001)), m_repeats(repeats), m_block(std::move(block))
{
}

void NSTimer::Schedule()
{
    // The queued closure shares ownership, keeping the timer alive until it fires; the timer must
    // already be held by a shared_ptr.
    std::shared_ptr<NSTimer> self = shared_from_this();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(m_interval * NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [self] { self->Fire(); });
}

void NSTimer::Fire()
{
    if (!m_block) {
        return;
    }
    // The copy lets the block call invalidate() without destroying itself mid-run.
    const Block block = m_block;
    if (!m_repeats) {
        m_block = nullptr;
    }
    block(*this);
    if (m_repeats && m_block) {
        Schedule();
    }
}
