// Recording fakes of the agent controller's, the interface manager's, the
// discovery's and the session's interfaces. Every call is recorded with its
// arguments (texts; passwords are recorded only as "set" or "empty"); answers
// are scripted.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponent.h"
#include "SentrelPluginManager/agent/AgentControl.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/agent/InterfaceActionListener.h"
#include "SentrelPluginManager/agent/InterfaceManagerFactory.h"
#include "SentrelPluginManager/auth/AuthSessionControl.h"
#include "SentrelPluginManager/auth/InterfaceManagerIf.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryIf.h"
#include "SentrelPluginManager/authserverquery/AuthServerUpdateReceiver.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

// Texts of shared records as the fakes record them.
std::string Arg(const CClientNetworkInterface& iface);
// These overloads extend the set in CallRecorder.h within the same namespace, so a fake can write
// Arg(x) for a record or a list just as for a plain value.
std::string Arg(const CUserAuthInfo& info);
std::string Arg(const std::list<std::string>& items);
std::string Arg(const std::list<std::wstring>& items);

// Takes what the agent reports outward. None of its methods returns a value, so it has a recorder
// and nothing to script.
class FakeAgentControl : public IAgentControl {
public:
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

    // Public so that tests can query and wait on it directly. The recorder holds a mutex, which
    // makes the fake non-copyable; it has to be passed by pointer or reference. The same goes for
    // the other fakes here.
    CallRecorder calls;
};

// Covers the narrow close callback alone, for code that takes just this listener and not the whole
// controller notification interface.
class FakeControlChannelCloseListener : public IControlChannelCloseListener {
public:
    void ControlChannelClosed(std::wstring ifName) override;

    CallRecorder calls;
};

// Plays the controller as seen from below. The credentials are its only state: what
// SetCachedCredentials receives, GetCachedCredentials gives back.
class FakeControllerNotification : public IControllerNotification {
public:
    void ControlChannelClosed(std::wstring ifName) override;
    void Bounce(const std::wstring& ifName, const JSON_WRAPPER::CBounceRequest& request) override;
    void Notification(const std::wstring& ifName, const JSON_WRAPPER::CNotificationRequest& request) override;
    void RestartSession(const std::wstring& ifName,
                        const JSON_WRAPPER::CRestartSessionRequest& request) override;
    // Answers cachedCredentials.
    CUserAuthInfo GetCachedCredentials() override;
    // Also stores info as the next answer of GetCachedCredentials.
    void SetCachedCredentials(const std::wstring& ifName, const CUserAuthInfo& info) override;
    void SetCachedCredentialsValidity(int days) override;

    CallRecorder calls;
    // Holds a default-constructed CUserAuthInfo until a test or SetCachedCredentials replaces it.
    Scripted<CUserAuthInfo> cachedCredentials;
};

// Records user-driven actions such as logout and reconnect without carrying them out or calling
// anything else.
class FakeInterfaceActionListener : public IInterfaceActionListener {
public:
    void SetUserAuthInfo(const std::string& userName, const std::string& password,
                         const std::wstring& clientCertFilePath) override;
    void Logout() override;
    void Reconnect() override;
    void ToggleManagedState() override;

    CallRecorder calls;
};

// A component whose start can be made to fail by scripting initResult; its Close has a fixed
// result.
class FakeAgentComponent : public CAgentComponent {
public:
    int Init() override;
    int Close() override;

    CallRecorder calls;
    // 0 is also what the other Init fakes in these sources return, so a test changes this only to
    // try another result.
    Scripted<int> initResult{0};
};

// A manager without a state machine: the Handle methods leave the scripted answers alone, so a
// test moves the state by setting the members itself. Only SetSystemPowerState and SetIsClosing
// write to members other than calls.
class FakeInterfaceManager : public IInterfaceManager {
public:
    // The default name serves tests that make a manager directly; the factory passes the name of
    // the requested interface.
    explicit FakeInterfaceManager(const std::wstring& ifName = L"en0") : interfaceName(ifName) {}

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
    // The parameter has the same name as the member closing. The definition calls it isClosing so
    // that closing.Set reaches the member and not the bool.
    void SetIsClosing(bool closing) override;
    bool IsSessionActive() override;
    std::wstring GetInterfaceName() override;
    int GetLogoutBounceDelay() override;
    int64_t GetLastAuthSessionTime() override;
    CUserAuthInfo GetCachedCredentials() override;

    CallRecorder calls;
    // The answers are independent of each other and may be changed while another thread is
    // calling. Get returns a copy, so a caller keeps the old value after a later Set.
    Scripted<std::wstring> interfaceName;
    Scripted<bool> sessionActive{false};
    // The default is negative, so a test that needs a real delay has to set one.
    Scripted<int> logoutBounceDelay{-1};
    Scripted<int64_t> lastAuthSessionTime{0};
    Scripted<bool> terminateResult{false};
    Scripted<bool> restartSessionResult{false};
    Scripted<CUserAuthInfo> cachedCredentials;
    // The last SetIsClosing and SetSystemPowerState values.
    Scripted<bool> closing{false};
    // Declared as int and not as the enum, so a comparison with an enumerator relies on its
    // conversion to int.
    Scripted<int> powerState{SYSTEM_POWER_STATE_NONE};
};

// Makes FakeInterfaceManager objects (or answers an empty pointer when told
// to fail) and keeps every manager it made.
class FakeInterfaceManagerFactory : public CInterfaceManagerFactory {
public:
    // With fail set the result is an empty pointer and Made does not grow, though calls still
    // does.
    CInterfaceManagerSPtr CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                 CAgentController* controller) override;
    std::vector<std::shared_ptr<FakeInterfaceManager>> Made() const;

    CallRecorder calls;
    // Read anew on each creation, so a test can let the first manager succeed and a later one
    // fail, or the other way round.
    Scripted<bool> fail{false};

private:
    // Guards m_made only. The recorder and the Scripted members have their own locks, so none of
    // them is called while this one is held.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeInterfaceManager>> m_made;
};

// The receiving end of discovery: use it where a component needs somewhere to deliver the servers
// it found.
class FakeAuthServerUpdateReceiver : public IAuthServerUpdateReceiver {
public:
    void UpdateActiveAuthServers(const CClientNetworkInterface& iface, const std::list<std::string>& servers,
                                 VELMAR_COMMON::ServerCommunicationModeType mode) override;

    CallRecorder calls;
};

// Discovers nothing by itself. A test takes the pointer from receiver and calls
// UpdateActiveAuthServers on it to play a discovery result.
class FakeAuthServerQueryComponent : public IAuthServerQueryComponent {
public:
    int Init() override;
    int Close() override;
    void SetUpdateReceiver(IAuthServerUpdateReceiver* receiver) override;

    CallRecorder calls;
    // Not owned, so the receiver must outlive its use through this pointer. Null until
    // SetUpdateReceiver is called, and again if that is called with null.
    Scripted<IAuthServerUpdateReceiver*> receiver{nullptr};
};

// The session's side of server requests. They arrive by value, as the interface demands, and only
// texts taken from them are kept.
class FakeAuthSessionControl : public IAuthSessionControl {
public:
    void Bounce(JSON_WRAPPER::CBounceRequest request) override;
    void Notify(JSON_WRAPPER::CNotificationRequest request) override;
    void RestartSession(JSON_WRAPPER::CRestartSessionRequest request) override;
    void UpdateRegisterAckQueue() override;
    void UpdateKeepAliveAckQueue() override;

    CallRecorder calls;
};

} // namespace qs_test
