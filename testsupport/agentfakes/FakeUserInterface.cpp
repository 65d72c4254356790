#include "testsupport/agentfakes/FakeUserInterface.h"

#include "testsupport/agentfakes/FakeAgentCore.h"

namespace qs_test {

// --- FakeInterfaceStateListener

void FakeInterfaceStateListener::NewInterface(const CClientNetworkInterface& iface,
                                              IInterfaceActionListener* actionListener)
{
    calls.Record("NewInterface", {Arg(iface), Arg(actionListener != nullptr)});
}

void FakeInterfaceStateListener::RemoveInterface(const std::wstring& ifName)
{
    calls.Record("RemoveInterface", {Arg(ifName)});
}

void FakeInterfaceStateListener::InterfaceUp(const std::wstring& ifName, const CClientNetworkInterface& iface)
{
    calls.Record("InterfaceUp", {Arg(ifName), Arg(iface)});
}

void FakeInterfaceStateListener::InterfaceDown(const std::wstring& ifName)
{
    calls.Record("InterfaceDown", {Arg(ifName)});
}

void FakeInterfaceStateListener::SessionActive(const std::wstring& ifName)
{
    calls.Record("SessionActive", {Arg(ifName)});
}

void FakeInterfaceStateListener::StartNewSession(const std::wstring& ifName)
{
    calls.Record("StartNewSession", {Arg(ifName)});
}

void FakeInterfaceStateListener::AuthServerAvailable(const std::wstring& ifName, const std::string& server)
{
    calls.Record("AuthServerAvailable", {Arg(ifName), server});
}

void FakeInterfaceStateListener::ReadyForAuth(const std::wstring& ifName)
{
    calls.Record("ReadyForAuth", {Arg(ifName)});
}

void FakeInterfaceStateListener::WaitingForUserCredentials(const std::wstring& ifName)
{
    calls.Record("WaitingForUserCredentials", {Arg(ifName)});
}

void FakeInterfaceStateListener::UpdateAgentSettings(const std::wstring& ifName,
                                                     const tagAgentSettings& settings)
{
    calls.Record("UpdateAgentSettings",
                 {Arg(ifName), Arg(settings.m_bIsHealthOnly), Arg(settings.m_SentrelMode),
                  settings.m_sUsernameLabel, Arg(settings.m_iCacheCredentialsForDays)});
}

void FakeInterfaceStateListener::AuthInProgress(const std::wstring& ifName)
{
    calls.Record("AuthInProgress", {Arg(ifName)});
}

void FakeInterfaceStateListener::UpdateStatus(const tagStatusUpdateInfo& info)
{
    calls.Record("UpdateStatus", {Arg(info.m_iLevelTextId), Arg(info.m_iMessageTextId),
                                  Arg(info.m_wsLevelText), Arg(info.m_wsMessageText)});
}

void FakeInterfaceStateListener::Notify(const std::wstring& source, const std::wstring& message,
                                        const std::wstring& url)
{
    calls.Record("Notify", {Arg(source), Arg(message), Arg(url)});
}

void FakeInterfaceStateListener::AuthSuccess(const std::wstring& ifName,
                                             const std::list<std::wstring>& messages,
                                             VELMAR_COMMON::tagHealthState health,
                                             const std::wstring& remediationUrl)
{
    calls.Record("AuthSuccess",
                 {Arg(ifName), Arg(messages), Arg(static_cast<int>(health)), Arg(remediationUrl)});
}

void FakeInterfaceStateListener::AuthFail(const std::wstring& ifName, const std::wstring& message,
                                          bool isError)
{
    calls.Record("AuthFail", {Arg(ifName), Arg(message), Arg(isError)});
}

void FakeInterfaceStateListener::RemediationResult(const std::wstring& ifName,
                                                   const std::list<std::wstring>& messages,
                                                   VELMAR_COMMON::tagHealthState health,
                                                   const std::wstring& remediationUrl)
{
    calls.Record("RemediationResult",
                 {Arg(ifName), Arg(messages), Arg(static_cast<int>(health)), Arg(remediationUrl)});
}

void FakeInterfaceStateListener::SetManagedState(const std::wstring& ifName, bool managed)
{
    calls.Record("SetManagedState", {Arg(ifName), Arg(managed)});
}

void FakeInterfaceStateListener::ShowManagedAction(const std::wstring& ifName, bool show)
{
    calls.Record("ShowManagedAction", {Arg(ifName), Arg(show)});
}

void FakeInterfaceStateListener::InitiateLogout(const std::wstring& ifName)
{
    calls.Record("InitiateLogout", {Arg(ifName)});
}

void FakeInterfaceStateListener::WaitForAuthServer(const std::wstring& ifName)
{
    calls.Record("WaitForAuthServer", {Arg(ifName)});
}

void FakeInterfaceStateListener::UsingCachedCredentials(const std::wstring& ifName, const std::string& user,
                                                        const std::string& password)
{
    calls.Record("UsingCachedCredentials",
                 {Arg(ifName), user, password.empty() ? "password empty" : "password set"});
}

void FakeInterfaceStateListener::AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                                  const std::string& upgradeAction,
                                                  const std::string& installerUrl)
{
    calls.Record("AgentUpgradeInfo", {Arg(ifName), agentVersion, upgradeAction, installerUrl});
}

void FakeInterfaceStateListener::SetButtonStates(const std::wstring& ifName, unsigned int bits)
{
    calls.Record("SetButtonStates", {Arg(ifName), Arg(bits)});
}

void FakeInterfaceStateListener::DiagnosticLogMessage(const tagDiagnosticLogLevel& level,
                                                      const std::wstring& message)
{
    calls.Record("DiagnosticLogMessage", {Arg(static_cast<int>(level)), Arg(message)});
}

void FakeInterfaceStateListener::ReloadSentrelPlugin(int waitSeconds)
{
    calls.Record("ReloadSentrelPlugin", {Arg(waitSeconds)});
}

void FakeInterfaceStateListener::UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode& mode)
{
    calls.Record("UpdateAgentRunAsMode", {Arg(static_cast<int>(mode))});
}

VELMAR_COMMON::ServerCertWarningSelection
FakeInterfaceStateListener::ShowServerCertificateWarning(const std::wstring& server, const void* context)
{
    calls.Record("ShowServerCertificateWarning", {Arg(server), Arg(context != nullptr)});
    return certificateWarningAnswer.Get();
}

// --- FakeUIAgentComponent

IInterfaceStateListener* FakeUIAgentComponent::NewInterface(const CClientNetworkInterface& iface,
                                                            IInterfaceActionListener* actionListener)
{
    calls.Record("NewInterface", {Arg(iface), Arg(actionListener != nullptr)});
    return listener.Get();
}

void FakeUIAgentComponent::RemoveInterface(const std::wstring& ifName)
{
    calls.Record("RemoveInterface", {Arg(ifName)});
}

void FakeUIAgentComponent::SetAgentRunAsMode(VELMAR_COMMON::ApplicationRunTypeMode mode)
{
    calls.Record("SetAgentRunAsMode", {Arg(static_cast<int>(mode))});
}

void FakeUIAgentComponent::SetIPVersion(VELMAR_COMMON::IPVersion version)
{
    calls.Record("SetIPVersion", {Arg(static_cast<int>(version))});
}

// --- FakeSentrelPlugin

int32_t FakeSentrelPlugin::Initialize(IInterfaceStateListener* listener, tagAgentControllerType type)
{
    calls.Record("Initialize", {Arg(listener != nullptr), Arg(static_cast<int>(type))});
    return initializeResult.Get();
}

void FakeSentrelPlugin::SetVPNUserName(const std::string& name)
{
    calls.Record("SetVPNUserName", {name});
}

void FakeSentrelPlugin::SystemPowerStateChangeNotification(tagSystemPowerState state)
{
    calls.Record("SystemPowerStateChangeNotification", {Arg(static_cast<int>(state))});
}

bool FakeSentrelPlugin::StartReconnect(const std::wstring& ifName)
{
    calls.Record("StartReconnect", {Arg(ifName)});
    return startReconnectResult.Get();
}

uint32_t FakeSentrelPlugin::AddRef()
{
    calls.Record("AddRef");
    return ++refCount;
}

uint32_t FakeSentrelPlugin::Release()
{
    calls.Record("Release");
    return --refCount;
}

} // namespace qs_test
