// CMacAgentTimerIf: what the disconnect timer tells its owners.
#pragma once

class CMacAgentTimerIf {
public:
    virtual void TimerCompletionEv(int id) = 0;
    virtual void TimerCancellationEv(int id) = 0;

protected:
    ~CMacAgentTimerIf() {}
};
