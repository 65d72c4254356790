// CMacAgentMessageProcessor: the thread that runs the loopback server, and
// the way the core reaches the connected agents.
#pragma once

#include <string>

#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentProcessor.h"
#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"

class CMacAgentMessageProcessor : public CMacAgentProcessor,
                                  public CMacAgentMessageProcessorIf,
                                  public IZuvURIRemediationCallBack {
public:
    explicit CMacAgentMessageProcessor(CBackendServerOpsIf* operations);
    // Stops the thread, then lets the server go.
    ~CMacAgentMessageProcessor() override;

    // Creates the server on first use and starts the thread.
    bool Start() override;
    // Stops the server, then joins the thread without interrupting it.
    bool Stop(bool interrupt) override;
    void Run() override;
    void ProcessMessage(const std::string& text) override;

    // Remediation progress: a DisplayMessage of the health class name (when
    // given) and the text, through the core; false for an empty text or
    // without a core.
    bool SetRemediationProgressStatusMsg(const std::wstring& healthClassName,
                                         const std::wstring& message) override;
    // Hands the result to the core; true even when it could not take it.
    bool SetMissingPatchesInstallationResult(bool installed) override;

    void ReloadSentrelPlugin(int waitSeconds, bool now);
    // The server's notifications, forwarded unchanged; nothing before the
    // first Start.
    void NetworkInterfaceChangeNotification(const std::list<NetworkIfInfoStatus>& changes);
    void HealthStatusChangeNotification();
    void AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome);
    void HandleAuthServerReachable(const std::string& nwType, bool reachable);
    int GetNumberOfConnectedClients();
    // The server; null before the first Start.
    CMacAgentMessageHandler* GetMessageHandler() const { return m_pMessageHandler; }

private:
    CMacAgentMessageHandler* m_pMessageHandler;
    // The server's owning reference; the event registry holds another while
    // the server runs.
    MAC_AGENT::IConnectionRegistrarSPtr m_serverRef;
};
