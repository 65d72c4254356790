// CMacAgentDisconnectHandler: a one-shot timer thread. StartTimer arms a
// deadline on the monotonic clock; when it passes, every registered callback
// gets TimerCompletionEv, and when the timer is cancelled first,
// TimerCancellationEv with the id of the timer it cancelled. Only one timer
// exists: a start while armed takes the newer id but keeps the first
// deadline; a start after a cancel arms a new timer at once, which the
// cancellation still to be reported does not touch.
#pragma once

#include <chrono>
#include <deque>
#include <list>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "SentrelBackendServer/server/MacAgentProcessor.h"
#include "SentrelBackendServer/server/MacAgentTimerIf.h"

class CMacAgentDisconnectHandler : public CMacAgentProcessor {
public:
    CMacAgentDisconnectHandler();
    ~CMacAgentDisconnectHandler() override;

    bool Start() override;
    // Stops with interruption: the idle thread waits without a time limit.
    bool Stop(bool interrupt) override;
    void Run() override;

    // Arms the timer unless it is armed already, also while the previous
    // timer's callbacks run; returns the new timer id (0, 1, ... wrapping
    // after 2147483646).
    int StartTimer(long milliseconds);
    // Cancels an armed timer (whatever id is given), to be reported with the
    // timer's own id; a cancel while none is armed changes nothing. Always
    // true.
    bool CancelTimer(int id);
    void RegisterTimerCallback(CMacAgentTimerIf* callback);
    // Removes every occurrence.
    void UnregisterTimerCallback(const CMacAgentTimerIf* callback);
    void FireTimerCompletionEv(int id);
    void FireTimerCancellationEv(int id);

    // Fires what is due now: the oldest pending cancellation, or the
    // completion of an armed timer whose deadline has passed. True when
    // something fired. The thread calls it after every wake-up; tests call it
    // directly.
    bool ProcessDue();
    bool IsArmed();
    // The next timer id (the class-wide counter), for tests.
    static void SetNextTimerId(int id);

private:
    std::list<CMacAgentTimerIf*> CallbacksCopy();

    boost::mutex m_mutex;
    boost::condition_variable m_cond;
    bool m_armed;
    // Ids of cancelled timers not yet reported, oldest first.
    std::deque<int> m_cancelled;
    std::chrono::steady_clock::time_point m_deadline;
    int m_currentTimerId;
    std::list<CMacAgentTimerIf*> m_callbacks;

    static int m_siTimerId;
};
