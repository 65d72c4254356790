// CSentrelAgentServiceCore: the centre of the headless agent service. It
// owns the service's interface-state listener, the message processor (the
// local server for agent plug-ins) and the wrapper that starts the agent core
// as controller type 2, and is their CAgentBackendOpsIf. Its own thread only
// keeps a heartbeat in the log.
//
// The client-id lock is the core's only lock; the forwarders rely on the
// processor's locking.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelAgentService/AgentBackendMessageProcessorIf.h"
#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "SentrelAgentService/SentrelPluginWrapper.h"
#include "SentrelAgentService/UIInterfaceStateListener.h"
#include "common/Threads/AgentThread.h"

class CSentrelAgentServiceCore : public CAgentThread, public CAgentBackendOpsIf {
public:
    static const char* const LOCAL_SERVER_HOST; // "127.0.0.1"
    static constexpr int LOCAL_SERVER_PORT = 25428;
    static constexpr int HEARTBEAT_PASS_MS = 60000;
    static constexpr int HEARTBEAT_START_PAUSE_MS = 500;
    static constexpr int HEARTBEAT_LOG_EVERY = 5;
    static constexpr int START_RECONNECT_MAX_AGE_SECS = 240;

    struct Dependencies {
        // Empty makes no processor (Initialize then fails).
        MessageProcessorFactory makeProcessor;
        // Empty makes the real entry object.
        CSentrelPluginWrapper::EntryObjectCreator makePlugin;
    };

    explicit CSentrelAgentServiceCore(Dependencies dependencies);
    ~CSentrelAgentServiceCore() override;

    bool Start() override;
    bool Stop(bool interrupt) override;
    void Run() override;
    // Builds and starts the service; the agent core's status (0 success).
    virtual int32_t Initialize();
    virtual void CleanUp();

    int GetNumberOfConnectedClients() override;
    bool GetAgentServiceStatusMsg(MessageSPtr message) override;
    bool GetAgentHealthStatusMsg(MessageSPtr message) override;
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
    bool StartReconnect(const std::wstring& ifName) override;
    bool SendInterfaceDownNotification(const std::wstring& ifName) override;
    bool SendUpdateStatusNotification(const std::wstring& level, const std::wstring& status) override;
    void AddClientId(int connectionId, const std::string& clientId) override;
    void RemoveClientId(int connectionId) override;
    bool ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage* request,
                                bool checkTimeStamp, int maxAgeSeconds) override;

    std::string GetClientId(int connectionId);
    AGENT_SERVICE::CUIInterfaceStateListener* GetListener() const { return m_pListener.get(); }

protected:
    // CleanUp, then the parts released in reverse order, so that no thread
    // of the service runs or calls into the core afterwards; a second call
    // does nothing more. The destructor of the most derived class calls it
    // first: a thread still running while a destructor has begun would see
    // a part of its object gone.
    void Shutdown();

private:
    // The processor, or null with "<operation>: Message Processor Object is null".
    IAgentBackendMessageProcessor* Processor(const wchar_t* operation) const;

    Dependencies m_dependencies;
    std::shared_ptr<CSentrelPluginWrapper> m_pPluginWrapper;
    std::shared_ptr<AGENT_SERVICE::CUIInterfaceStateListener> m_pListener;
    std::shared_ptr<IAgentBackendMessageProcessor> m_pMessageProcessor;
    std::map<int, std::string> m_mClientIds;
    std::mutex m_clientIdLock;
};
