// CMacAgentMessageHandler: the loopback server of the posture service. It
// listens on 127.0.0.1 (port 25427 unless set otherwise), runs its reactor on
// the message processor's thread, keeps one reader per registered connection,
// is the connection registrar of the event handlers, and every third pass
// closes connections that have gone away and pings the agents.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include <ace/Reactor.h>
#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "SentrelBackendServer/server/NetworkIfInfoStatus.h"
#include "SentrelBackendServer/server/REZHealthEvaluationResponse.h"
#include "SentrelBackendServer/src/connection/MacAgentConnectionAcceptor.h"
#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"
#include "common/Connection/ConnectionRegistrar.h"

class CBackendServerOpsIf;

namespace JSON_WRAPPER {
class CDisplayMessageRequest;
}
namespace MAC_AGENT {
class CMacAgentConnectionReader;
}

class CMacAgentMessageProcessorIf {
public:
    virtual void ProcessMessage(const std::string& text) = 0;

protected:
    ~CMacAgentMessageProcessorIf() {}
};

class CMacAgentMessageHandler : public IConnectionRegistrar {
public:
    static constexpr uint16_t m_defaultPort = 25427;
    static const char* const m_hostAddr;
    static constexpr int REACTOR_MAX_WAIT_TIMEOUT_SEC = 20;
    static constexpr int CONN_TRACK_INT_MAX_COUNT = 3;
    static constexpr int DELETE_REACTOR_IMPL = 1;

    explicit CMacAgentMessageHandler(CMacAgentMessageProcessorIf* processor);
    ~CMacAgentMessageHandler() override;

    // Opens and registers the listener, then runs the event loop until Stop.
    // True after a normal end, false when the listener was never registered.
    // On the way out every connection is closed and the listener with it.
    bool Start();
    // Ends the loop (and any wait between listener attempts) promptly, from
    // any thread. Always true.
    bool Stop();
    // Lets a stopped server be started again (its owner restarts it).
    void Rearm();
    void SetClientOps(const CBackendServerOpsIf* operations);
    CBackendServerOpsIf* GetClientOps() const { return m_pClientOps; }
    // The shared reference the event registry keeps to this server while
    // it runs; given by the owner before Start.
    void SetRegistrarReference(const MAC_AGENT::IConnectionRegistrarSPtr& self) { m_self = self; }

    void WaitAndProcessEvents();
    void TriggerOnTimeout();
    void CheckConnections();
    void PingConnectedClients();
    void CheckIfThreadInterrupted();

    int RegisterHandler(ACE_Event_Handler* handler, unsigned long mask) override;
    int UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask) override;
    int RegisterConnection(const ConnectionSPtr& connection) override;
    int RegisterGreetedConnection(const ConnectionSPtr& connection,
                                  const std::function<void()>& greet) override;
    int UnregisterConnection(const ConnectionSPtr& connection) override;

    int GetNumberOfConnectedClients();
    void ReloadSentrelPlugin(int waitSeconds, bool now);

    // InterfaceDown (gone), InterfaceUp (new), or Down with the previous then
    // Up with the current record (address changed), written to every
    // registered agent before the call returns. An element whose record has
    // an invalid IP or a malformed MAC is skipped with a log line; the later
    // elements are still notified.
    void NetworkInterfaceChangeNotification(const std::list<NetworkIfInfoStatus>& changes);
    // NotifyHealthStatusChange to every registered agent, queued.
    void HealthStatusChangeNotification();
    // A DisplayMessage of the outcome's texts, queued; nothing without texts.
    void AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome);
    // Level "INFO" on success, else "WARNING"; the content is the texts joined
    // by line feeds as UTF-32LE bytes. False when the outcome has no texts.
    static bool BuildDisplayMessage(REZHealthEvaluationResponse outcome,
                                    JSON_WRAPPER::CDisplayMessageRequest* request);
    // Only logged; nothing is sent.
    void HandleAuthServerReachable(const std::string& nwType, bool reachable);

    // Waits until the listener is registered; the port it listens on, or 0
    // when it is not listening by then.
    unsigned short WaitUntilListening(int timeoutMs);

    // Process-wide settings, read when Start begins: the listening port (0:
    // any free port), the longest wait of one loop pass, and the number of
    // listener attempts with the pause between them.
    static void SetListenPort(uint16_t port);
    static uint16_t GetListenPort();
    static void SetPassTimeoutMs(int milliseconds);
    static int GetPassTimeoutMs();
    static void SetListenRetry(int attempts, int intervalMs);

private:
    typedef ACE_Refcounted_Auto_Ptr<MAC_AGENT::CMacAgentConnectionReader, ACE_Thread_Mutex> ReaderSPtr;

    bool Serve();
    // Hands the message to every registered connection under the
    // notification lock.
    void PostToAll(const MessageSPtr& message, bool now);
    // Creates a message of the type carrying the record and writes it at once;
    // false when the factory made none.
    bool NotifyInterface(JSON_WRAPPER::MessageType type, const CClientNetworkInterface& record);
    void CloseEverything();
    void SetListening(unsigned short port);

    std::atomic<bool> m_bRunning;
    CBackendServerOpsIf* m_pClientOps;
    MAC_AGENT::CMacAgentConnectionAcceptor m_acceptor;
    ACE_Reactor m_reactor;
    int m_iPassCount;
    ACE_Thread_Mutex m_notificationLock;
    std::map<int, ReaderSPtr> m_readers;
    ACE_Thread_Mutex m_readerMapLock;

    MAC_AGENT::IConnectionRegistrarSPtr m_self;
    // Held by a registration and by the final close, so no reader joins the
    // reactor once the server has closed everything.
    std::mutex m_registrationMutex;
    bool m_bClosed;
    // Listener state and the wait between listener attempts.
    std::mutex m_stateMutex;
    std::condition_variable m_stateCond;
    unsigned short m_listeningPort;
};
