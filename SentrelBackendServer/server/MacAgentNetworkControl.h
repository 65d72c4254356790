// CMacAgentNetworkControl: every interface action (disable, enable, bounce)
// runs here, one at a time under one lock; its thread retries the interfaces
// whose enabling failed until they are up.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "SentrelBackendServer/server/MacAgentProcessor.h"
#include "common/SystemUtils/WaitEvent.h"

enum NwIfAction : int { NWIF_DISABLE = 0, NWIF_ENABLE = 1, NWIF_BOUNCE = 2 };

class CMacAgentNetworkControl : public CMacAgentProcessor {
public:
    CMacAgentNetworkControl();
    ~CMacAgentNetworkControl() override;

    bool Start() override;
    // Stops with interruption: the idle thread waits without a time limit.
    bool Stop(bool interrupt) override;
    void Run() override;

    // 0 done, 1 failed (no helper, unknown interface, failed switch, unknown
    // action), 2 nothing to do. A bounce pauses 3 seconds between the disable
    // and the enable; its result is the enable's.
    int ControlInterface(const std::string& name, const NwIfAction& action);
    // 0 added, 1 already listed.
    int AddToNwIfRetryList(const std::string& name);
    // 0 removed, 1 not listed.
    int RemoveNwIfFromRetryList(const std::string& name);
    int GetNwIfRetryListSize();
    // No network status is kept anywhere: nothing to clean up.
    void CleanupNetworkStatus(const std::wstring& displayName);

    // One retry pass over a copy of the list: names that come up (or already
    // have an address) leave it.
    void RetryPass();

private:
    int SwitchInterface(const std::string& name, bool enable);

    std::mutex m_actionMutex;
    std::list<std::string> m_retryList;
    CWaitEvent m_retryEvent;
};
