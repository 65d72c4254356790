// CAgentBackendMessageProcessor: the "Agent Message Processor" thread of the
// headless agent service. Its first Start creates and starts the local
// server for the host and port; the thread runs the server's loop until
// Stop. It forwards the service core's pushes and client count to the
// server. CAgentBackendProcessor is its restartable named-thread base.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelAgentService/AgentBackendMessageProcessorIf.h"
#include "common/Threads/AgentThread.h"

class CAgentBackendOpsIf;

namespace AGENT_SERVICE {

class CAgentBackendMessageHandler;

class CAgentBackendProcessor : public CAgentThread {
public:
    CAgentBackendProcessor(CAgentBackendOpsIf* operations, const std::string& name);
    ~CAgentBackendProcessor() override;
    // A thread that exists is stopped with interruption first; always true.
    bool Start() override;
    bool Stop(bool interrupt) override;

protected:
    // Called before a running thread is replaced.
    virtual void BeforeRestart() {}
    CAgentBackendOpsIf* m_pClientOps;
};

class CAgentBackendMessageProcessorIf {
public:
    virtual ~CAgentBackendMessageProcessorIf() {}
    virtual void ProcessMessage(const std::string& text) = 0;
};

class CAgentBackendMessageProcessor : public CAgentBackendProcessor,
                                      public CAgentBackendMessageProcessorIf,
                                      public IAgentBackendMessageProcessor {
public:
    static const char* const THREAD_NAME; // "Agent Message Processor"

    // The core's processor factory: the port is the AgentServicePort
    // setting, whose default is the port the core asks for.
    static MessageProcessorFactory Factory();

    CAgentBackendMessageProcessor(CAgentBackendOpsIf* operations, const std::string& host, int port);
    ~CAgentBackendMessageProcessor() override;

    bool Start() override;
    bool Stop(bool interrupt) override;
    bool Stop() override { return Stop(true); }
    void Run() override;
    void ProcessMessage(const std::string&) override {}

    int GetNumberOfConnectedClients() override;
    void SendHealthCheckResultNotification() override;
    bool SendAgentUpgradeInfoNotification(const std::wstring& ifName, const std::string& agentVersion,
                                          const std::string& upgradeAction,
                                          const std::string& installerUrl) override;
    bool SendAgentNotifyNotification(const std::wstring& ifName, const std::wstring& message,
                                     const std::wstring& url) override;
    bool SendDiagnosticLogMsgNotification(int level, const std::wstring& message) override;
    bool SendUpdateAgentSettingsNotification(const std::wstring& ifName,
                                             const tagAgentSettings& settings) override;
    bool SendAgentButtonsStateNotification(const std::wstring& ifName, int bits) override;
    bool SendInterfaceDownNotification(const std::wstring& ifName) override;
    bool SendUpdateStatusNotification(const std::wstring& level, const std::wstring& status) override;

    // The server; null before the first Start.
    std::shared_ptr<CAgentBackendMessageHandler> GetMessageHandler() const;
    // Applied to the server when the first Start creates it.
    void SetServerSetUp(std::function<void(CAgentBackendMessageHandler&)> setUp)
    {
        m_setUp = std::move(setUp);
    }

protected:
    void BeforeRestart() override;

private:
    std::string m_sHost;
    int m_iPort;
    std::function<void(CAgentBackendMessageHandler&)> m_setUp;
    mutable std::mutex m_handlerMutex;
    std::shared_ptr<CAgentBackendMessageHandler> m_pHandler;
};

} // namespace AGENT_SERVICE
