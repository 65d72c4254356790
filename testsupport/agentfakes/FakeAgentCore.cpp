/*
 * Stands in for the interfaces around the agent controller by writing the method name and its
 * arguments, turned to text by Arg, into the object's own CallRecorder. Answers come from Scripted
 * members that a test can fill beforehand or are a fixed 0, and a few setters store their value
 * for later reading. The interface manager factory goes further: it builds fake managers and keeps
 * them for the test. CallRecorder finds calls by exact name, so the recorded strings and the order
 * of the arguments are what a test relies on.
 */
#include "testsupport/agentfakes/FakeAgentCore.h"

#include "common/SystemUtils/StringUtils.h"

namespace qs_test {

std::string Arg(const CClientNetworkInterface& iface)
{
    return iface.ToString();
}

std::string Arg(const CUserAuthInfo& info)
{
    return info.ToString();
}

std::string Arg(const std::list<std::string>& items)
{
    return StringUtils::convertListToString(items, false);
}

// The list is joined as wide text first and then goes through Arg(std::wstring), so both list
// overloads end in narrow text.
std::string Arg(const std::list<std::wstring>& items)
{
    return Arg(StringUtils::convertListToString(items, false));
}

// --- FakeAgentControl

void FakeAgentControl::DisplayMessage(const std::string& level, const std::string& message)
{
    // Both values are narrow strings already, so they go in unchanged: level at index 0, message
    // at index 1.
    calls.Record("DisplayMessage", {level, message});
}

void FakeAgentControl::HealthInfoChanged(bool force)
{
    calls.Record("HealthInfoChanged", {Arg(force)});
}

void FakeAgentControl::InterfaceUp(const CClientNetworkInterface& iface)
{
    calls.Record("InterfaceUp", {Arg(iface)});
}

void FakeAgentControl::InterfaceDown(const std::wstring& ifName, bool flag)
{
    calls.Record("InterfaceDown", {Arg(ifName), Arg(flag)});
}

void FakeAgentControl::AgentHealthStatus(const std::wstring& ifName,
                                         const CHealthEvaluationResponse& response)
{
    // The response is flattened to the single text of its ToString, so a test compares that text
    // and not separate fields.
    calls.Record("AgentHealthStatus", {Arg(ifName), Arg(response.ToString())});
}

void FakeAgentControl::AgentNotifyMessage(const std::wstring& ifName, const std::wstring& message,
                                          const std::string& url)
{
    calls.Record("AgentNotifyMessage", {Arg(ifName), Arg(message), url});
}

void FakeAgentControl::AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                        const std::string& upgradeAction, const std::string& installerUrl)
{
    calls.Record("AgentUpgradeInfo", {Arg(ifName), agentVersion, upgradeAction, installerUrl});
}

void FakeAgentControl::AgentButtonsState(const std::wstring& ifName, unsigned int state)
{
    calls.Record("AgentButtonsState", {Arg(ifName), Arg(state)});
}

void FakeAgentControl::AgentDiagnosticLogMessage(int level, const std::wstring& message)
{
    calls.Record("AgentDiagnosticLogMessage", {Arg(level), Arg(message)});
}

void FakeAgentControl::AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& settings)
{
    // Only the health-only flag and the credential cache days are kept from settings. A test
    // cannot see a change in another field through this record.
    calls.Record("AgentUpdateAgentSettings",
                 {Arg(ifName), Arg(settings.m_bIsHealthOnly), Arg(settings.m_iCacheCredentialsForDays)});
}

void FakeAgentControl::AgentUpdateStatus(const StatusUpdateInfo& info)
{
    // The ids come before the texts, level before message in both pairs: index 0 is the level id
    // and index 3 the message text.
    calls.Record("AgentUpdateStatus", {Arg(info.m_iLevelTextId), Arg(info.m_iMessageTextId),
                                       Arg(info.m_wsLevelText), Arg(info.m_wsMessageText)});
}

void FakeAgentControl::ReloadSentrelPlugin(int waitSeconds)
{
    calls.Record("ReloadSentrelPlugin", {Arg(waitSeconds)});
}

void FakeAgentControl::SetClientId(const std::string& serverName, const std::string& clientId)
{
    calls.Record("SetClientId", {serverName, clientId});
}

// --- FakeControlChannelCloseListener

void FakeControlChannelCloseListener::ControlChannelClosed(std::wstring ifName)
{
    calls.Record("ControlChannelClosed", {Arg(ifName)});
}

// --- FakeControllerNotification

void FakeControllerNotification::ControlChannelClosed(std::wstring ifName)
{
    calls.Record("ControlChannelClosed", {Arg(ifName)});
}

void FakeControllerNotification::Bounce(const std::wstring& ifName,
                                        const JSON_WRAPPER::CBounceRequest& request)
{
    // The request is reduced to its message and info URL. With the interface name at index 0, the
    // message is at index 1 and the URL at index 2; Notification and RestartSession use the same
    // layout.
    calls.Record("Bounce", {Arg(ifName), request.GetMessage(), request.GetInfoUrl()});
}

void FakeControllerNotification::Notification(const std::wstring& ifName,
                                              const JSON_WRAPPER::CNotificationRequest& request)
{
    calls.Record("Notification", {Arg(ifName), request.GetMessage(), request.GetInfoUrl()});
}

void FakeControllerNotification::RestartSession(const std::wstring& ifName,
                                                const JSON_WRAPPER::CRestartSessionRequest& request)
{
    calls.Record("RestartSession", {Arg(ifName), request.GetMessage(), request.GetInfoUrl()});
}

CUserAuthInfo FakeControllerNotification::GetCachedCredentials()
{
    // Reads are recorded too, so they appear in Names and Calls between the other operations. A
    // test that compares the whole sequence has to expect them.
    calls.Record("GetCachedCredentials");
    return cachedCredentials.Get();
}

void FakeControllerNotification::SetCachedCredentials(const std::wstring& ifName, const CUserAuthInfo& info)
{
    // The record comes before the store, and Record wakes waiters. A thread released by
    // WaitForCall can therefore still read the previous credentials for a moment.
    calls.Record("SetCachedCredentials", {Arg(ifName), Arg(info)});
    cachedCredentials.Set(info);
}

void FakeControllerNotification::SetCachedCredentialsValidity(int days)
{
    // The days are only recorded; the stored credentials do not expire or change because of them.
    calls.Record("SetCachedCredentialsValidity", {Arg(days)});
}

// --- FakeInterfaceActionListener

void FakeInterfaceActionListener::SetUserAuthInfo(const std::string& userName, const std::string& password,
                                                  const std::wstring& clientCertFilePath)
{
    // The three values are packed into one CUserAuthInfo, so the record holds a single argument in
    // the same text form as HandleUserCredentials gives, and the two can be compared directly.
    calls.Record("SetUserAuthInfo", {Arg(CUserAuthInfo(userName, password, clientCertFilePath))});
}

void FakeInterfaceActionListener::Logout()
{
    calls.Record("Logout");
}

void FakeInterfaceActionListener::Reconnect()
{
    calls.Record("Reconnect");
}

void FakeInterfaceActionListener::ToggleManagedState()
{
    calls.Record("ToggleManagedState");
}

// --- FakeAgentComponent

int FakeAgentComponent::Init()
{
    calls.Record("Init");
    // The call is recorded even when the scripted result stands for a failure, so a test can count
    // attempts.
    return initResult.Get();
}

int FakeAgentComponent::Close()
{
    calls.Record("Close");
    return 0;
}

// --- FakeInterfaceManager

void FakeInterfaceManager::HandleNoOp()
{
    calls.Record("HandleNoOp");
}

void FakeInterfaceManager::HandleUserCredentials(const CUserAuthInfo& info)
{
    // The credentials are recorded but not stored: GetCachedCredentials keeps answering what the
    // test put in cachedCredentials.
    calls.Record("HandleUserCredentials", {Arg(info)});
}

void FakeInterfaceManager::HandleAuthServers(const std::list<std::string>& servers,
                                             VELMAR_COMMON::ServerCommunicationModeType mode)
{
    // The cast picks Arg(int), so the mode appears as its decimal number. The server list is one
    // argument, whatever its length.
    calls.Record("HandleAuthServers", {Arg(servers), Arg(static_cast<int>(mode))});
}

void FakeInterfaceManager::HandleIfUp(const CClientNetworkInterface& iface)
{
    calls.Record("HandleIfUp", {Arg(iface)});
}

void FakeInterfaceManager::HandleIfDown()
{
    calls.Record("HandleIfDown");
}

void FakeInterfaceManager::HandleHealthStateChange(bool force)
{
    calls.Record("HandleHealthStateChange", {Arg(force)});
}

void FakeInterfaceManager::HandleNotification(const CNotificationRequestSPtr& request)
{
    // An empty pointer is recorded as an empty string instead of being dereferenced, so the call
    // still shows up with one argument. HandleBounce and HandleRestartSession do the same.
    calls.Record("HandleNotification", {request ? request->ToString() : std::string()});
}

void FakeInterfaceManager::HandleBounce(const CBounceRequestSPtr& request)
{
    calls.Record("HandleBounce", {request ? request->ToString() : std::string()});
}

void FakeInterfaceManager::HandleRestartSession(const CRestartSessionRequestSPtr& request)
{
    calls.Record("HandleRestartSession", {request ? request->ToString() : std::string()});
}

void FakeInterfaceManager::HandleLogout()
{
    calls.Record("HandleLogout");
}

void FakeInterfaceManager::HandleReconnect()
{
    calls.Record("HandleReconnect");
}

void FakeInterfaceManager::HandleControlConnectionDown()
{
    calls.Record("HandleControlConnectionDown");
}

void FakeInterfaceManager::HandleToggleState()
{
    calls.Record("HandleToggleState");
}

bool FakeInterfaceManager::HandleTerminate()
{
    calls.Record("HandleTerminate");
    // False unless the test scripts otherwise. The call changes no other state, so a manager that
    // was terminated still answers as before.
    return terminateResult.Get();
}

void FakeInterfaceManager::HandleConnectionEstablished()
{
    // This does not touch sessionActive. A test that wants IsSessionActive to turn true after a
    // connection has to set it itself.
    calls.Record("HandleConnectionEstablished");
}

bool FakeInterfaceManager::RestartSession()
{
    // Recorded under a different name from HandleRestartSession, so the direct call and the
    // handled request are counted apart.
    calls.Record("RestartSession");
    return restartSessionResult.Get();
}

void FakeInterfaceManager::SetSystemPowerState(SystemPowerState state)
{
    calls.Record("SetSystemPowerState", {Arg(static_cast<int>(state))});
    // The state is kept as an int, which lets a test read the last value from powerState without
    // parsing the recorded text.
    powerState.Set(state);
}

void FakeInterfaceManager::SetIsClosing(bool isClosing)
{
    calls.Record("SetIsClosing", {Arg(isClosing)});
    // Kept beside the record so that the current value can be read directly; after true and then
    // false, closing holds false while calls holds both.
    closing.Set(isClosing);
}

bool FakeInterfaceManager::IsSessionActive()
{
    calls.Record("IsSessionActive");
    return sessionActive.Get();
}

std::wstring FakeInterfaceManager::GetInterfaceName()
{
    calls.Record("GetInterfaceName");
    // Answers the name given to the constructor until a test sets another; HandleIfUp does not
    // update it from its interface.
    return interfaceName.Get();
}

int FakeInterfaceManager::GetLogoutBounceDelay()
{
    calls.Record("GetLogoutBounceDelay");
    return logoutBounceDelay.Get();
}

int64_t FakeInterfaceManager::GetLastAuthSessionTime()
{
    calls.Record("GetLastAuthSessionTime");
    return lastAuthSessionTime.Get();
}

CUserAuthInfo FakeInterfaceManager::GetCachedCredentials()
{
    calls.Record("GetCachedCredentials");
    return cachedCredentials.Get();
}

// --- FakeInterfaceManagerFactory

CInterfaceManagerSPtr
FakeInterfaceManagerFactory::CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                    CAgentController* /*controller*/)
{
    // Recorded before the failure check, so a refused creation is counted as well. The controller
    // is neither recorded nor used.
    calls.Record("CreateInterfaceManager", {Arg(iface)});
    if (fail.Get())
        return CInterfaceManagerSPtr();
    // The manager takes its name from the interface, so GetInterfaceName matches what was asked
    // for. Two calls with the same interface make two separate managers.
    auto manager = std::make_shared<FakeInterfaceManager>(iface.m_wsIfName);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The factory shares ownership with the caller, so a test can still read the manager's calls
    // after the caller has dropped it.
    m_made.push_back(manager);
    return manager;
}

std::vector<std::shared_ptr<FakeInterfaceManager>> FakeInterfaceManagerFactory::Made() const
{
    // The returned vector is a copy, so later creations do not show in it, but its pointers refer
    // to the same live managers, in order of creation.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_made;
}

// --- FakeAuthServerUpdateReceiver

void FakeAuthServerUpdateReceiver::UpdateActiveAuthServers(const CClientNetworkInterface& iface,
                                                           const std::list<std::string>& servers,
                                                           VELMAR_COMMON::ServerCommunicationModeType mode)
{
    // Only the interface name is recorded here, not the full interface text that HandleIfUp
    // records.
    calls.Record("UpdateActiveAuthServers",
                 {Arg(iface.m_wsIfName), Arg(servers), Arg(static_cast<int>(mode))});
}

// --- FakeAuthServerQueryComponent

int FakeAuthServerQueryComponent::Init()
{
    calls.Record("Init");
    return 0;
}

int FakeAuthServerQueryComponent::Close()
{
    calls.Record("Close");
    return 0;
}

void FakeAuthServerQueryComponent::SetUpdateReceiver(IAuthServerUpdateReceiver* updateReceiver)
{
    // A pointer has no stable text between runs, so the record says only whether one was given:
    // "1" for a receiver, "0" for null. The pointer itself is kept in receiver.
    calls.Record("SetUpdateReceiver", {Arg(updateReceiver != nullptr)});
    receiver.Set(updateReceiver);
}

// --- FakeAuthSessionControl

void FakeAuthSessionControl::Bounce(JSON_WRAPPER::CBounceRequest request)
{
    // There is no interface name in this interface, so the message is at index 0 and the URL at
    // index 1, one place earlier than in FakeControllerNotification.
    calls.Record("Bounce", {request.GetMessage(), request.GetInfoUrl()});
}

void FakeAuthSessionControl::Notify(JSON_WRAPPER::CNotificationRequest request)
{
    calls.Record("Notify", {request.GetMessage(), request.GetInfoUrl()});
}

void FakeAuthSessionControl::RestartSession(JSON_WRAPPER::CRestartSessionRequest request)
{
    calls.Record("RestartSession", {request.GetMessage(), request.GetInfoUrl()});
}

void FakeAuthSessionControl::UpdateRegisterAckQueue()
{
    // Acknowledgements carry no data, so the number of records is all a test can check here.
    calls.Record("UpdateRegisterAckQueue");
}

void FakeAuthSessionControl::UpdateKeepAliveAckQueue()
{
    calls.Record("UpdateKeepAliveAckQueue");
}

} // namespace qs_test
