// CAgentBackendMessageHandler: the local server of the headless agent service
// for agent plug-ins (127.0.0.1, the agent-service port). It owns the
// listener, a thread-pool reactor whose loop runs on the message processor's
// thread, and one reader per registered connection; it is the registrar of
// the event pipeline. After the 4th pass of the loop and then every 3rd it
// drops connections whose peer closed and pings the plug-ins registered more
// than 60 s ago. Its senders push the service's notifications.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <ace/Reactor.h>

#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"
#include "SentrelAgentService/server/AgentBackendConnectionAcceptor.h"
#include "common/Connection/ConnectionRegistrar.h"

class CAgentBackendOpsIf;
class ACE_Time_Value;

namespace AGENT_SERVICE {

class CAgentBackendConnectionReader;

class CAgentBackendMessageHandler : public IConnectionRegistrar,
                                    public std::enable_shared_from_this<CAgentBackendMessageHandler> {
public:
    static constexpr int REACTOR_MAX_WAIT_TIMEOUT_SEC = 20;
    static constexpr int CONN_TRACK_INT_MAX_COUNT = 3;
    static constexpr unsigned long READER_MASK = 5; // READ | EXCEPT

    // One reactor pass: waits at most timeout and dispatches; the reactor's
    // result. Tests replace it.
    using ReactorWait = std::function<int(ACE_Reactor& reactor, ACE_Time_Value& timeout)>;

    // An empty host is "127.0.0.1". Made through std::make_shared: Start
    // hands a reference of the handler to the event pipeline.
    CAgentBackendMessageHandler(const std::string& host, int port);
    ~CAgentBackendMessageHandler() override;

    void SetClientOps(CAgentBackendOpsIf* operations) { m_pClientOps = operations; }
    CAgentBackendOpsIf* GetClientOps() const { return m_pClientOps; }
    void SetTimeoutMs(int milliseconds) { m_iTimeoutMs = milliseconds; }
    void SetReactorWait(ReactorWait wait) { m_wait = std::move(wait); }

    bool Start();
    void Run();
    bool Stop();
    bool IsRunning() const { return m_bRunning.load(); }
    // Ends the current loop after its pass without stopping the server, so
    // its thread can be replaced; ResumeLoop lets the next Run loop again.
    void EndLoop();
    void ResumeLoop() { m_bEndLoop.store(false); }

    void WaitAndProcessEvents();
    void TriggerOnTimeout();
    void CheckConnections();
    void PingConnectedClients();
    void CheckIfThreadInterrupted();

    int GetNumberOfConnectedClients() const;
    unsigned short GetLocalPort() const { return m_acceptor.GetLocalPort(); }
    CAgentBackendConnectionAcceptor& GetAcceptor() { return m_acceptor; }

    int RegisterHandler(ACE_Event_Handler* handler, unsigned long mask) override;
    int UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask) override;
    int RegisterConnection(const ConnectionSPtr& connection) override;
    int UnregisterConnection(const ConnectionSPtr& connection) override;

    // The notifications: each writes its message before it returns; true when
    // at least one plug-in received it.
    void SendHealthCheckResultNotification();
    bool SendAgentUpgradeInfoNotification(const std::wstring& ifName, const std::string& agentVersion,
                                          const std::string& upgradeAction, const std::string& installerUrl);
    bool SendAgentNotifyNotification(const std::wstring& ifName, const std::wstring& message,
                                     const std::wstring& url);
    bool SendDiagnosticLogMsgNotification(int level, const std::wstring& message);
    bool SendUpdateAgentSettingsNotification(const std::wstring& ifName, const tagAgentSettings& settings);
    bool SendAgentButtonsStateNotification(const std::wstring& ifName, int bits);
    bool SendInterfaceDownNotification(const std::wstring& ifName);
    bool SendUpdateStatusNotification(const std::wstring& level, const std::wstring& status);

private:
    // The factory's message of the type, checked to be of class T; null
    // (logged with the sender's name) when there is nobody to send it to or
    // it cannot be made.
    template <class T>
    T* MakeNotification(const MessageSPtr& message, const wchar_t* sender, const wchar_t* what);
    MessageSPtr CreateIfClients(int type, const wchar_t* sender, const wchar_t* what);
    bool Post(const MessageSPtr& message, bool firstOnly);
    void CloseReactor();
    // Joins the event worker this server's Start resumed (once).
    void SuspendWorker();

    std::string m_sHost;
    int m_iPort;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bEndLoop{false};
    std::atomic<bool> m_bWorkerResumed{false};
    CAgentBackendOpsIf* m_pClientOps = nullptr;
    CAgentBackendConnectionAcceptor m_acceptor;
    ACE_Reactor m_reactor;
    int m_iPassCount = 0;
    int m_iTimeoutMs = REACTOR_MAX_WAIT_TIMEOUT_SEC * 1000;
    ReactorWait m_wait;
    std::mutex m_notificationLock;
    std::map<int, std::shared_ptr<CAgentBackendConnectionReader>> m_readers;
    std::mutex m_readerLock;
    // The loop and the reactor close: closed once, by Stop when no loop runs,
    // else by the loop on its way out.
    std::mutex m_loopMutex;
    bool m_bLooping = false;
    bool m_bReactorClosed = false;
};

} // namespace AGENT_SERVICE
