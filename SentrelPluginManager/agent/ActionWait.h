// IActionWait: how the controller thread takes its next action. The real wait
// is the queue's timed Dequeue; tests put in a wait that the manual clock
// drives, so idle ticks come without real waiting while an Enqueue from
// another thread still ends the wait at once.
#pragma once

#include "SentrelPluginManager/agent/ActionQueue.h"

class IActionWait {
public:
    // The next action, or an empty pointer when none came within timeoutMs.
    // Thread interruption propagates.
    virtual CActionSPtr Next(CActionQueue& queue, int timeoutMs) = 0;
    virtual ~IActionWait() = default;
};

class CQueueActionWait : public IActionWait {
public:
    CActionSPtr Next(CActionQueue& queue, int timeoutMs) override { return queue.Dequeue(timeoutMs); }
};
