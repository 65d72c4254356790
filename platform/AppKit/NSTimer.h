// Headless stand-in for timers: a scheduled timer runs its block on the main
// loop (platform/Dispatch) once its interval has passed on the loop's clock,
// and again every interval when it repeats. A timer keeps its block (and
// what the block holds) until it has fired for the last time or is
// invalidated.
#pragma once

#include <functional>
#include <memory>

#include "platform/AppKit/NSView.h"

class NSTimer : public NSObject, public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer&)>;
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);
    NSTimer(double seconds, bool repeats, Block block);
    std::string className() const override { return "NSTimer"; }

    bool isValid() const { return static_cast<bool>(m_block); }
    // The block never runs again.
    void invalidate() { m_block = nullptr; }
    double timeInterval() const { return m_interval; }

private:
    void Schedule();
    void Fire();

    double m_interval;
    bool m_repeats;
    Block m_block;
};
