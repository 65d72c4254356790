// CMacAgentNetworkProcessor: watches the machine's interfaces and tells the
// core about interfaces that appear, disappear or change address; keeps the
// interfaces each agent connection asked to have managed and bounces them:
// on request, or after a delay when the agent's connection is lost and it
// does not come back in time.
//
// Interface changes arrive from an interface-change source (notification
// mode) or, when it cannot be opened, from a poll every period (polling
// mode). Power events clear the snapshot before sleep, so the first
// comparison after wake-up reports every interface as new.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "SentrelBackendServer/server/MacAgentDisconnectHandler.h"
#include "SentrelBackendServer/server/MacAgentNetworkControl.h"
#include "SentrelBackendServer/server/MacAgentProcessor.h"
#include "SentrelBackendServer/server/MacAgentTimerIf.h"
#include "SentrelBackendServer/server/NetworkIfInfoStatus.h"
#include "SentrelBackendServer/src/utils/EventObjects.h"
#include "common/Connection/ConnectionFwd.h"
#include "common/NetworkUtils/NwIfInfo.h"
#include "platform/NetworkEvents/NetworkEventSources.h"

class CMacAgentNetworkProcessor : public CMacAgentProcessor, public CMacAgentTimerIf {
public:
    // Records by MAC text; equal keys keep their insertion order.
    typedef std::multimap<std::string, VELMAR_COMMON::NwIfInfo> Snapshot;

    explicit CMacAgentNetworkProcessor(CBackendServerOpsIf* operations);
    ~CMacAgentNetworkProcessor() override;

    bool Start() override;
    // Clears the run flag, then wakes the thread; the helper threads stop by
    // interruption.
    bool Stop(bool interrupt) override;
    void Run() override;
    void TimerCompletionEv(int id) override;
    void TimerCancellationEv(int id) override;
    // Delay = minutes x 60 s; 0 or less sets 300 s; more than
    // InterfaceBounceDelayCapMinutes() is refused and the delay kept.
    virtual void SetInterfaceBounceDelay(const int& minutes);

    // 0 when all names were new, 1 when any was managed already.
    int ManageNetworkIfList(const std::list<std::string>& names, const ConnectionSPtr& connection);
    // 0 when all were removed, 1 when the connection has none or a name was
    // not managed.
    int UnManageNetworkIfList(const std::list<std::string>& names, const ConnectionSPtr& connection);
    // 0 timer started, 1 nothing managed.
    int ProcessNetworkDisconnect(const ConnectionSPtr& connection);
    // 0 done, 1 nothing managed.
    int BounceManagedNetworkInterfaces(const ConnectionSPtr& connection);
    int BounceInterface(const std::string& name);
    int EnableInterface(const std::string& name);
    std::list<NetworkIfInfoStatus> GetNetworkIfInfoStatus();

    // Compares current with the stored snapshot and fills the change list:
    // gone (0) and readdressed (2) records in previous order, then new (1)
    // ones in current order. A record is matched by MAC text and name. The
    // caller holds the snapshot lock and stores the snapshot.
    bool IsNetworkIfInfoChanged(const Snapshot& current);
    static Snapshot ToSnapshot(const std::vector<VELMAR_COMMON::NwIfInfo>& records);
    static std::string NetworkInterfaceInfoToString(const Snapshot& snapshot);

    // A fresh snapshot of the machine; empty when the listing fails.
    Snapshot FetchNetworkInterfaces();
    void SetNetworkInterfaces(const Snapshot& snapshot);
    void PollNetworkInterfaceChange();

    bool IsSubscribed() const { return m_bSubscribed; }
    bool IsSleepRegistered() const { return m_bPowerRegistered; }
    std::size_t GetSnapshotSize();
    std::int64_t GetInterfaceBounceDelay() const { return m_delaySeconds.load(); }
    std::set<std::string> GetDelayedBounceSet();
    CMacAgentNetworkControl& GetNetworkControl() { return m_networkControl; }
    CMacAgentDisconnectHandler& GetDisconnectHandler() { return m_disconnectHandler; }
    // Passes of the polling loop that began a timed wait, that ran a poll,
    // and that idled through a bounce, for tests.
    int GetPollWaitCount() const { return m_pollWaits.load(); }
    int GetPollCount() const { return m_polls.load(); }
    int GetBounceIdleCount() const { return m_bounceIdles.load(); }

    // The callbacks of the two sources.
    static void NetworkChangeNotificationCallback(const std::vector<std::string>& changedKeys);
    void SystemPowerChangeCallBack(qs_platform::PowerEvent event);

    static MAC_AGENT::event_t_* m_EventNetworkChange;

private:
    void RemoveFromDelayedBounceSet(const std::string& name);
    void NotificationPass();
    void PollingPass();
    void WakePollingWait();

    Snapshot m_snapshot;
    std::map<int, std::set<std::string>> m_managed;
    bool m_bSubscribed;
    bool m_bPowerRegistered;
    std::list<NetworkIfInfoStatus> m_changes;
    std::recursive_mutex m_managedMutex;
    std::mutex m_snapshotMutex;
    std::mutex m_changesMutex;
    std::recursive_mutex m_delayedMutex;
    // The poll wake-up event: a condition over the bounce flag and a wake-up
    // flag.
    boost::mutex m_pollMutex;
    boost::condition_variable m_pollCond;
    bool m_pollWoken;
    std::atomic<bool> m_bBounceInProgress;
    CMacAgentNetworkControl m_networkControl;
    CMacAgentDisconnectHandler m_disconnectHandler;
    std::set<std::string> m_delayedBounce;
    // The timer the names above wait for; guarded by m_delayedMutex.
    int m_delayedTimerId = -1;
    std::atomic<std::int64_t> m_delaySeconds;
    std::atomic<int> m_pollWaits;
    std::atomic<int> m_polls;
    std::atomic<int> m_bounceIdles;
    std::unique_ptr<qs_platform::IInterfaceChangeSource> m_changeSource;
    std::unique_ptr<qs_platform::IPowerEventSource> m_powerSource;
};
