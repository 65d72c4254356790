// CAgentController: the process-wide controller of the agent core. One
// thread (the controller thread) takes actions from the controller's queue
// and runs their handlers; a wait that ends without an action is the tick,
// which drives every interface manager's timers, the plug-in's check of its
// link to the headless agent service and the agent state monitor. Callbacks
// of other threads only build actions and queue them.
//
// Locks: the managers mutex before the user-interface component's lock and
// before any queue's mutex; the client-id store's lock and the lock of the
// awaited-action hand-over are each taken alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/agent/Action.h"
#include "SentrelPluginManager/agent/ActionQueue.h"
#include "SentrelPluginManager/agent/ActionWait.h"
#include "SentrelPluginManager/agent/AgentControl.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/agent/InterfaceManagerFactory.h"
#include "SentrelPluginManager/agent/StateMonitor.h"
#include "SentrelPluginManager/auth/InterfaceManagerIf.h"
#include "SentrelPluginManager/authserverquery/AuthServerUpdateReceiver.h"
#include "SentrelPluginManager/client/backend/BackendAgentComponent.h"
#include "SentrelPluginManager/client/backend/ConnectionListener.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "SentrelPluginManager/ui/UIAgentComponent.h"
#include "common/Threads/AgentThread.h"

class CAgentComponentFactory;

typedef std::shared_ptr<CInterfaceManagerFactory> CInterfaceManagerFactorySPtr;

class CAgentController : public IAuthServerUpdateReceiver,
                         public IConnectionListener,
                         public IAgentControl,
                         public IControllerNotification,
                         public CAgentThread,
                         public CAgentStateMonitor {
public:
    // Makes the interface-manager factory for the user-interface component;
    // installed by the deliverable.
    typedef std::function<CInterfaceManagerFactorySPtr(IUIAgentComponent*)> ManagerFactoryCreator;

    static constexpr int DEQUEUE_TIMEOUT_MS = 5000;
    static constexpr int STARTUP_PAUSE_MS = 500;
    static constexpr int BACKEND_POLL_SECS = 2;
    static constexpr int CONNECTION_ESTABLISHED_PAUSE_MS = 700;
    static constexpr int HEALTH_CHECK_START_PAUSE_MS = 200;
    // How long, in steps of how much, the start of health checks waits for
    // the posture service's banner beyond that pause.
    static constexpr int BANNER_WAIT_MS = 10000;
    static constexpr int BANNER_POLL_MS = 100;
    static constexpr int LOGOUT_PAUSE_SECS = 3;
    static constexpr int AGENT_SERVICE_WAIT_TRIES = 5;
    // Seconds between two notices that a local service is not connected.
    static constexpr int64_t NOTICE_REPEAT_SECS = 30;
    static const wchar_t* const POSTURE_SERVICE_DISPLAY_NAME; // "Quillgate Agent Controller Service"
    static const wchar_t* const AGENT_SERVICE_DISPLAY_NAME;   // "Quillgate Sentrel Agent Service"

    // The singleton, made by the first call for the listener and type; later
    // calls return it unchanged. Null when it cannot be made.
    static CAgentController* GetInstance(IInterfaceStateListener* listener, tagAgentControllerType type);
    static CAgentController* GetInstance();
    // Destroys the singleton (stopping its thread); the next GetInstance
    // makes a new one.
    static void FreeInstance();
    static void SetManagerFactoryCreator(ManagerFactoryCreator creator);
    static IInterfaceStateListener* GetInterfaceStateListener() { return m_pIfStateListener.load(); }
    // The listener that a controller made without GetInstance reports to.
    static void SetInterfaceStateListener(IInterfaceStateListener* listener)
    {
        m_pIfStateListener.store(listener);
    }

    explicit CAgentController(CInterfaceManagerFactorySPtr managerFactory);
    ~CAgentController() override;

    void SetAgentControllerType(tagAgentControllerType type);
    tagAgentControllerType GetAgentControllerType() const { return m_eControllerType.load(); }
    // Before Start: how the loop waits for its next action (not owned; null
    // puts the queue's own timed wait back).
    void SetActionWait(IActionWait* wait);

    bool Start() override;
    // The next agent state: the service's table for controller type 2, the
    // plug-in's otherwise.
    tagSentrelAgentState GetNewAgentState(bool userLoggedIn, std::string& userName) override;
    // Cancels the monitor's settings request, interrupts and joins the
    // thread, then closes the components. Always true.
    bool Stop();
    using CAgentThread::Stop;
    void Run() override;

    // Any thread: stamps the action and queues it. An empty action is refused.
    void Enqueue(const CActionSPtr& action);
    // The next queued action without waiting, or empty; for a caller that
    // drives the controller without its thread.
    CActionSPtr DequeueAction() { return m_pQueue->Dequeue(); }
    // Hands the action to its handler (an empty one is the tick); true.
    bool HandleAction(const CActionSPtr& action, int64_t nowMs);
    // Whether an action of the type is processed for this controller type,
    // run mode and console login.
    bool ProcessAction(tagActionType type);
    static bool ProcessActionFor(int32_t controllerType, int32_t runMode, bool userLoggedIn, int32_t type);
    void HandleNoOp();
    void SendDiagnosticLogMessage(const tagDiagnosticLogLevel& level, const std::wstring& message,
                                  const std::wstring& ifName);

    // Interface-manager map.
    CInterfaceManagerSPtr GetInterfaceManager(const std::wstring& ifName);
    CInterfaceManagerSPtr GetOrCreateInterfaceManager(const CClientNetworkInterface& iface);
    size_t GetInterfaceManagerCount();
    // Terminates the manager (its session is logged out); the entry stays.
    void StopInterfaceMgr(const std::wstring& ifName);
    // Resets the agent state, then restarts every manager's session; raises
    // the reset's error text.
    void RestartAllSessions();
    // Asks the posture service to bounce the managed interfaces after a
    // wake-up unless the marker file forbids it; raises an error text
    // without collector.
    void ResetAgentState();

    // Power notices of the entry object (any thread).
    void SystemPowerStateChange(SystemPowerState state);
    // The user's reconnect in Service run mode; true when it was passed on.
    bool StartReconnect(const std::wstring& ifName);
    // Logs every session out, then asks the posture service to bounce the
    // managed interfaces after the logout bounce delay.
    void ShutDown();
    // Marks every manager closing and logs every session out; bounceDelay
    // (minutes) takes the last delay of 1 or more in name order. On the controller
    // thread (or without a running one) the logouts run at once; from
    // another thread they are queued as RECONNECT actions and waited for.
    // Then the 3 s pause, with no lock held.
    void LogoutAllSessions(int& bounceDelay);
    // Interfaces of the preferred family first (3 IPv4, 4 IPv6); any other
    // version leaves the list unchanged.
    static void SortNwIfList(std::vector<CClientNetworkInterface>& interfaces,
                             VELMAR_COMMON::IPVersion version);
    static bool IsConfiguredInterfacePresent(const VELMAR_COMMON::IPVersion& version,
                                             const std::vector<CClientNetworkInterface>& interfaces);
    void UpdateStatusWithMissingInterface(VELMAR_COMMON::IPVersion version);

    // IAuthServerUpdateReceiver
    void UpdateActiveAuthServers(const CClientNetworkInterface& iface, const std::list<std::string>& servers,
                                 VELMAR_COMMON::ServerCommunicationModeType mode) override;
    // IAgentControl
    void DisplayMessage(const std::string& level, const std::string& message) override;
    void HealthInfoChanged(bool force) override;
    void InterfaceUp(const CClientNetworkInterface& iface) override;
    void InterfaceDown(const std::wstring& ifName, bool flag) override;
    void AgentHealthStatus(const std::wstring& ifName, const CHealthEvaluationResponse& response) override;
    void AgentNotifyMessage(const std::wstring& ifName, const std::wstring& message,
                            const std::string& url) override;
    void AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                          const std::string& upgradeAction, const std::string& installerUrl) override;
    void AgentButtonsState(const std::wstring& ifName, unsigned int state) override;
    void AgentDiagnosticLogMessage(int level, const std::wstring& message) override;
    void AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& settings) override;
    void AgentUpdateStatus(const StatusUpdateInfo& info) override;
    void ReloadSentrelPlugin(int waitSeconds) override;
    void SetClientId(const std::string& serverName, const std::string& clientId) override;
    std::string GetClientId(const std::string& serverName);
    // IConnectionListener
    void ConnectionClosed(BackendClientType type, const std::string& clientName) override;
    void ConnectionEstablished(BackendClientType type, const std::string& clientName) override;
    // IControllerNotification
    void ControlChannelClosed(std::wstring ifName) override;
    void Bounce(const std::wstring& ifName, const JSON_WRAPPER::CBounceRequest& request) override;
    void Notification(const std::wstring& ifName, const JSON_WRAPPER::CNotificationRequest& request) override;
    void RestartSession(const std::wstring& ifName,
                        const JSON_WRAPPER::CRestartSessionRequest& request) override;
    CUserAuthInfo GetCachedCredentials() override;
    void SetCachedCredentials(const std::wstring& ifName, const CUserAuthInfo& info) override;
    void SetCachedCredentialsValidity(int days) override;

    // Handlers of the dispatch table.
    void HandleUserCredentials(const std::wstring& ifName, const CUserAuthInfo& info);
    void HandleAuthServers(const std::wstring& ifName, const std::list<std::string>& servers,
                           VELMAR_COMMON::ServerCommunicationModeType mode);
    void HandleIfUp(const CClientNetworkInterface& iface);
    void HandleIfDown(const std::wstring& ifName);
    void HandleHealthStateChange(bool force);
    void HandleNotification(const std::wstring& ifName, const CNotificationRequestSPtr& request);
    void HandleBounce(const std::wstring& ifName, const CBounceRequestSPtr& request);
    void HandleLogout(const std::wstring& ifName);
    void HandleReconnect(const std::wstring& ifName);
    void HandleControlConnectionDown(const std::wstring& ifName);
    void HandleToggleState(const std::wstring& ifName);
    void HandleConnectionEstablished();
    void HandleConnectionClosed();
    void HandleAgentOutdated();
    void HandlePowerStateChange(SystemPowerState state);
    void HandleRestartSession(const std::wstring& ifName, const CRestartSessionRequestSPtr& request);
    void HandleStartHealthCheck();
    void HandleStopHealthCheck();
    void HandleAgentServiceUp();
    void HandleAgentServiceDown();
    // The plug-in's check of its link to the headless agent service, on
    // every tick; only in run mode Service.
    void CheckAgentServiceConnection();
    void EstablishAgentServiceConnection();
    void CloseAgentServiceConnection();

protected:
    // The monitor's entry actions.
    void DoStartHealthChecks() override;
    void DoStopHealthChecks() override;
    void DoMonitorAgentRunMode() override;
    void DoMonitorLoggedInUser() override;
    void DoMonitorHealth() override;

private:
    bool InitAgentController();
    // Runs one step of the loop (a handler, the first evaluation); an error
    // it raises is logged and ends that step only. Interruption passes.
    template <typename F> void RunGuarded(const std::wstring& what, F step);
    // Copies the entry names (empty entries included), stops each manager and
    // removes its interface from the user interface.
    void StopAndRemoveAllInterfaces(const wchar_t* caller);
    // Removes every entry, telling the user interface first.
    void EraseAllInterfaceManagers(const wchar_t* caller);
    // Sends text 686 or 687 when due; noticeTime is the last notice's second.
    void NoticeServiceDown(int64_t& noticeTime, const wchar_t* serviceName);
    // The agent-service component, made (and started) when there is none.
    CBackendAgentComponent* AgentServiceComponent(const wchar_t* caller);
    // Queues one action of the type; false (logged with the caller) when it cannot.
    bool QueueAction(tagActionType type, const std::wstring& ifName, const wchar_t* caller);
    void SetRunAsModeOnUI(const wchar_t* caller);
    void RunEntryAction(const wchar_t* name, const wchar_t* line, tagSentrelAgentState state,
                        tagActionType type);
    bool OnControllerThread() const;
    // Marks the action so that WaitHandled can wait for it.
    void AwaitHandling(const CActionSPtr& action);
    bool WaitHandled(std::chrono::milliseconds limit);
    void NoteHandled(const CActionSPtr& action);

    CAgentComponentFactory* m_pComponentFactory = nullptr;
    IUIAgentComponent* m_pUIAgentComponent = nullptr;
    std::mutex m_managersMutex;
    int64_t m_lBackendClosedNoticeTime = 0;
    int64_t m_lAgentServiceDownNoticeTime = 0;
    // Second of the last "not connected" notice of the agent-service check;
    // set by the first check.
    int64_t m_lAgentServiceCheckNoticeTime = -1;
    std::atomic<std::thread::id> m_controllerThreadId{};
    std::mutex m_handledMutex;
    std::condition_variable m_handledCond;
    CActionSPtr m_pAwaitedAction;
    bool m_bAwaitedHandled = false;
    std::unique_ptr<CActionQueue> m_pQueue;
    std::map<std::wstring, CInterfaceManagerSPtr> m_mInterfaceManagers;
    CInterfaceManagerFactorySPtr m_pInterfaceManagerFactory;
    std::mutex m_credentialsMutex;
    CUserAuthInfo m_CachedCredentials;
    std::atomic<tagAgentControllerType> m_eControllerType;
    CQueueActionWait m_queueWait;
    IActionWait* m_pActionWait;

    static std::atomic<CAgentController*> m_pInstance;
    static std::atomic<IInterfaceStateListener*> m_pIfStateListener;
};
