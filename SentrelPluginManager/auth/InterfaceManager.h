// CInterfaceManager: the per-interface state machine of the agent core. The
// controller creates one per interface the posture service reports and drives
// it only from its controller thread: every interface, user, server and
// discovery event becomes one handler call, and every idle pass of the action
// queue calls HandleNoOp (the tick).
//
//   DOWN ──IfUp──► AUTH_SERVER_DISCOVERY ──servers, no user──► WAIT_FOR_CREDENTIALS
//    ▲               │   ▲   ▲  (new query every 30 s)             │ credentials
//    │  no address   │   │   └── 300 s ── MONITOR_AUTH_SERVER ◄── DoAuth refused
//    │   servers and │   │                                         │ success
//    │   credentials └───┼──────────────── DoAuth ──► AUTH_COMPLETE
//    │                   └── expiry, or channel lost after 150 s ──┘
//    └── RECONNECT_USER; LOGGED_OUT and RECONNECT_USER on the user's logout or
//        reconnect; a failed DoAuth with an error goes back to discovery.
//
// MoveToState runs the target's entry action (also for the current state,
// keeping its clock); SetState only records the state and restarts its
// clock. Intervals run on the monotonic clock, so a wall-clock step moves no
// timer. Every handler and the tick catch and log what a step throws; the
// state stays one of the seven.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/agent/AgentSettings.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManagerIf.h"
#include "SentrelPluginManager/auth/InterfaceState.h"
#include "SentrelPluginManager/auth/NetworkInterfaceInfo.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"
#include "common/NetworkUtils/IpAddress.h"

class IAuthServerQueryControl;
class CAgentResourceHolder;
class IControllerNotification;
class IInterfaceStateListener;
class IClientInfoCollector;

enum tagState : int32_t {
    DOWN = 0,
    AUTH_SERVER_DISCOVERY = 1,
    WAIT_FOR_CREDENTIALS = 2,
    AUTH_COMPLETE = 3,
    LOGGED_OUT = 4,
    RECONNECT_USER = 5,
    MONITOR_AUTH_SERVER = 6,
};

enum tagManageState : int32_t {
    UNKNOWN_STATE = 0,
    MANAGE = 1,
    UNMANAGE = 2,
    OVERRIDE_MANAGE = 3,
    OVERRIDE_UNMANAGE = 4,
};

// Name of a manage state; "UNKNOWN_STATE" for any value outside 1 to 4.
std::string GetManageStateAsString(tagManageState state);

// One record of the process-wide per-interface-name table.
struct InterfaceAuthState {
    bool m_bIsIPv6 = false;
    tagState m_eIPv4State = DOWN;
    tagState m_eIPv6State = DOWN;
    bool m_bIPv4HasAuthServers = true;
    bool m_bIPv6HasAuthServers = true;
    tagInterfaceType m_eInterfaceType = INTERFACE_WIRED;
    std::string m_sMacAddress;
};

class CInterfaceManager : public IInterfaceManager {
public:
    // What the managers need of the agent's components; set once by the
    // component factory (or a test) before managers run.
    struct Services {
        IAuthServerQueryControl* discovery = nullptr;
        CAgentResourceHolder* resources = nullptr;
        // Whether an interface type may be managed; all types without it.
        std::function<bool(tagInterfaceType)> typeAllowed;
    };
    typedef std::function<CAuthSessionSPtr(const CClientNetworkInterface&, CAuthChannelComponentSPtr,
                                           IClientInfoCollector*, IInterfaceStateListener*,
                                           IControllerNotification*, CInterfaceManager*)>
        SessionFactory;

    static void SetServices(const Services& services);
    static const Services& GetServices();
    // Replaces how managers make their session; empty restores CAuthSession.
    static void SetSessionFactory(SessionFactory factory);
    // Forgets the process-wide tables and the logged-out counters (for tests).
    static void ResetTables();
    // Sets the counters the logged-out checks of all managers share back to 0.
    static void ResetLoggedOutCounters();
    static std::map<std::wstring, InterfaceAuthState> GetInterfaceAuthStates();

    // Throws the text "Failed to create Interface Manager".
    CInterfaceManager(CClientNetworkInterface iface, IClientInfoCollector* collector,
                      IInterfaceStateListener* listener, IControllerNotification* notification);
    ~CInterfaceManager() override;
    CInterfaceManager(const CInterfaceManager&) = delete;
    CInterfaceManager& operator=(const CInterfaceManager&) = delete;

    virtual CInterfaceStateSPtr PickAuthServer(bool& domainChanged, bool& modeChanged,
                                               bool& ipVersionChanged);
    virtual void UpdateAuthChannel(VELMAR_COMMON::IpAddress address, const std::wstring& ifName);
    virtual std::list<CNetworkInterfaceInfo> GetNetworkInterfaceList(IClientInfoCollector* collector);
    // Domain node checks of the selection.
    bool GetResolvedOverrideIPListForDomain(const CInterfaceStateSPtr& state, const std::string& domain,
                                            VELMAR_COMMON::ServerCommunicationModeType mode,
                                            std::list<std::string>& overrideList);
    bool NodeIsInDomain(const CInterfaceStateSPtr& state, const std::string& domain);
    CClientNetworkInterface GetNetworkInterface() const { return m_NetworkInterface; }
    std::string GetCurrentDomain() const { return m_sCurrentDomain; }

    // IInterfaceManager
    void HandleNoOp() override;
    void HandleUserCredentials(const CUserAuthInfo& info) override;
    void HandleAuthServers(const std::list<std::string>& servers,
                           VELMAR_COMMON::ServerCommunicationModeType mode) override;
    void HandleIfUp(const CClientNetworkInterface& iface) override;
    void HandleIfDown() override;
    void HandleHealthStateChange(bool force) override;
    void HandleNotification(const CNotificationRequestSPtr& request) override;
    void HandleBounce(const CBounceRequestSPtr& request) override;
    void HandleRestartSession(const CRestartSessionRequestSPtr& request) override;
    void HandleLogout() override;
    void HandleReconnect() override;
    void HandleControlConnectionDown() override;
    void HandleToggleState() override;
    bool HandleTerminate() override;
    void HandleConnectionEstablished() override;
    bool RestartSession() override;
    void SetSystemPowerState(SystemPowerState state) override;
    void SetIsClosing(bool closing) override { m_bIsClosing = closing; }
    bool IsSessionActive() override;
    std::wstring GetInterfaceName() override { return m_NetworkInterface.m_wsIfName; }
    int GetLogoutBounceDelay() override;
    int64_t GetLastAuthSessionTime() override;
    CUserAuthInfo GetCachedCredentials() override;

    // State machine.
    void MoveToState(tagState target);
    void SetState(tagState state);
    bool TimeForAuthServerDiscoveryRetry();
    unsigned SecsInThisState() const;
    bool InQuietPeriod() const;
    static std::string GetStateAsString(tagState state);
    tagState GetState() const { return m_eState; }

    // Entry and step actions.
    void DoIfDown();
    void DoWaitForAuth() {}
    void DoAuthComplete();
    void DoMonitorAuthServer();
    bool DoLogout(bool bounceIfLogoutFails);
    void DoWaitForAuthCredentials();
    void StopActiveAuthServerQuery();
    void QueryActiveAuthServers();
    void DoAuthServerDiscovery(const CUserAuthInfo& credentials);
    void DoAuth(const CUserAuthInfo& credentials);
    void ResetIp();
    // From the posture service's interface list; nothing when it lacks ours.
    void UpdateIfInfo();
    void UpdateIfInfo(const CClientNetworkInterface& iface);
    // LOGGED_OUT and RECONNECT_USER: keeps the server and the user
    // interface's settings current; true when a managed server was announced.
    bool PerformLoggedOutStateChecks(bool periodic);
    bool TriggerBounce(const std::wstring& message, const std::wstring& url);
    // After a control-channel loss: bounce when the health changed, else
    // reopen the channel.
    void BounceAfterControlConnectionDown();
    bool DoLogoutIfSupported();
    CUserAuthInfo GetUserInfoForHealthOnlyAuth();

    bool GetIsClosing() const { return m_bIsClosing.load(); }
    std::wstring GetName() const { return m_NetworkInterface.m_wsDisplayName; }
    std::wstring GetInterfaceType() const;
    tagManageState GetManageState() const { return m_eManageState; }
    CAuthSessionSPtr GetAuthSession() const { return m_spAuthSession; }
    CAuthChannelComponentSPtr GetAuthChannel() const { return m_spAuthChannel; }
    bool CheckAndEstablishControlChannel();
    bool GetNotifyReadyForAuth() const { return m_bNotifyReadyForAuth; }
    bool IsSystemSleeping() const { return m_bSystemSleeping.load(); }
    std::list<std::string> GetAuthServers() const { return m_lstAuthServers; }

    // Shared operations.
    std::string GetVPNUserName();
    std::string GetHealthOnlyModeUserName();
    bool IsInterfaceActive() const { return !m_NetworkInterface.m_sIpAddress.empty(); }
    VELMAR_COMMON::IpAddress GetLocalIp() const;
    bool IsThereAnyIFofConfiguredType(VELMAR_COMMON::IPVersion version) const;
    bool CheckIfPrefNwIfRunning(VELMAR_COMMON::IPVersion version) const;
    static tagModeType GetModeAsEnum(const std::string& mode);
    static tagManageState Toggle(tagManageState state);
    static bool IsManage(tagManageState state);

private:
    static void BuildInterfaceStateMap();
    // Records in the process-wide table whether a discovery of this
    // interface's family found servers.
    void SetHasAuthServers(bool hasServers);
    // The service's type filter when set, otherwise the server's.
    bool IsTypeAllowed(tagInterfaceType type) const;
    static void BuildModeTypeMap();
    // Runs one handler step; what it throws is logged under the handler's
    // name (a thread interruption passes on).
    void Guarded(const wchar_t* operation, const std::function<void()>& step);
    bool ConsoleUserIsProcessUser(std::string& consoleUser, std::string& processUser) const;
    int64_t SecondsSinceStateEntry() const;

    tagManageState m_eManageState = UNKNOWN_STATE;
    tagState m_eState = DOWN;
    int64_t m_lStateEnteredMs;        // monotonic, milliseconds
    int64_t m_lLastDiscoveryTime = 0; // monotonic, seconds; 0: retry due at once
    IInterfaceStateListener* m_pInterfaceStateListener;
    IControllerNotification* m_pControllerNotification;
    std::list<std::string> m_lstAuthServers;
    VELMAR_COMMON::ServerCommunicationModeType m_eServerCommunicationMode =
        VELMAR_COMMON::SERVER_COMMUNICATION_MODE_UNKNOWN;
    std::string m_sCurrentDomain;
    CAuthChannelComponentSPtr m_spAuthChannel;
    CAuthSessionSPtr m_spAuthSession;
    CClientNetworkInterface m_NetworkInterface;
    IClientInfoCollector* m_pClientInfoCollector;
    // Set by the shutdown's thread, read on the controller thread.
    std::atomic<bool> m_bIsClosing{false};
    bool m_bNotifyReadyForAuth = false;
    // Written on the thread that reports power changes, read on the
    // controller thread.
    std::atomic<bool> m_bSystemSleeping{false};
    // The display name at creation: what SetSystemPowerState logs, as it runs
    // off the controller thread, which may update the interface record.
    const std::wstring m_wsPowerLogName = m_NetworkInterface.m_wsDisplayName;
};
