// Recording fakes of the plug-in side: the interface-state listener (with a
// scripted certificate-warning answer), the user-interface component and the
// agent-core entry object.
#pragma once

#include <atomic>
#include <list>
#include <string>

#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "SentrelPluginManager/ui/SentrelPluginIf.h"
#include "SentrelPluginManager/ui/UIAgentComponent.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

class FakeInterfaceStateListener : public IInterfaceStateListener {
public:
    void NewInterface(const CClientNetworkInterface& iface,
                      IInterfaceActionListener* actionListener) override;
    void RemoveInterface(const std::wstring& ifName) override;
    void InterfaceUp(const std::wstring& ifName, const CClientNetworkInterface& iface) override;
    void InterfaceDown(const std::wstring& ifName) override;
    void SessionActive(const std::wstring& ifName) override;
    void StartNewSession(const std::wstring& ifName) override;
    void AuthServerAvailable(const std::wstring& ifName, const std::string& server) override;
    void ReadyForAuth(const std::wstring& ifName) override;
    void WaitingForUserCredentials(const std::wstring& ifName) override;
    void UpdateAgentSettings(const std::wstring& ifName, const tagAgentSettings& settings) override;
    void AuthInProgress(const std::wstring& ifName) override;
    void UpdateStatus(const tagStatusUpdateInfo& info) override;
    void Notify(const std::wstring& source, const std::wstring& message, const std::wstring& url) override;
    void AuthSuccess(const std::wstring& ifName, const std::list<std::wstring>& messages,
                     VELMAR_COMMON::tagHealthState health, const std::wstring& remediationUrl) override;
    void AuthFail(const std::wstring& ifName, const std::wstring& message, bool isError) override;
    void RemediationResult(const std::wstring& ifName, const std::list<std::wstring>& messages,
                           VELMAR_COMMON::tagHealthState health, const std::wstring& remediationUrl) override;
    void SetManagedState(const std::wstring& ifName, bool managed) override;
    void ShowManagedAction(const std::wstring& ifName, bool show) override;
    void InitiateLogout(const std::wstring& ifName) override;
    void WaitForAuthServer(const std::wstring& ifName) override;
    // Records the user name and whether a password was given.
    void UsingCachedCredentials(const std::wstring& ifName, const std::string& user,
                                const std::string& password) override;
    void AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                          const std::string& upgradeAction, const std::string& installerUrl) override;
    void SetButtonStates(const std::wstring& ifName, unsigned int bits) override;
    void DiagnosticLogMessage(const tagDiagnosticLogLevel& level, const std::wstring& message) override;
    void ReloadSentrelPlugin(int waitSeconds) override;
    void UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode& mode) override;
    VELMAR_COMMON::ServerCertWarningSelection ShowServerCertificateWarning(const std::wstring& server,
                                                                           const void* context) override;

    CallRecorder calls;
    Scripted<VELMAR_COMMON::ServerCertWarningSelection> certificateWarningAnswer{
        VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE};
};

// Records the calls and answers the scripted listener from NewInterface.
class FakeUIAgentComponent : public IUIAgentComponent {
public:
    IInterfaceStateListener* NewInterface(const CClientNetworkInterface& iface,
                                          IInterfaceActionListener* actionListener) override;
    void RemoveInterface(const std::wstring& ifName) override;
    void SetAgentRunAsMode(VELMAR_COMMON::ApplicationRunTypeMode mode) override;
    void SetIPVersion(VELMAR_COMMON::IPVersion version) override;

    CallRecorder calls;
    Scripted<IInterfaceStateListener*> listener{nullptr};
};

// Counts references like the real entry object but never deletes itself; the
// test owns it.
class FakeSentrelPlugin : public ISentrelPlugin {
public:
    ~FakeSentrelPlugin() override = default;

    int32_t Initialize(IInterfaceStateListener* listener, tagAgentControllerType type) override;
    void SetVPNUserName(const std::string& name) override;
    void SystemPowerStateChangeNotification(tagSystemPowerState state) override;
    bool StartReconnect(const std::wstring& ifName) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    CallRecorder calls;
    Scripted<int32_t> initializeResult{0};
    Scripted<bool> startReconnectResult{false};
    std::atomic<uint32_t> refCount{1};
};

} // namespace qs_test
