// CMacAgentConnectionAcceptor: the listening socket of the loopback server. It
// accepts a client and hands it to its checker threads, which let the peer
// policy check the client's process (that can take a while: the reactor
// thread never waits for it), allow one connection per process, wrap the
// socket in a Connection, list it and post a connection event. It also fans
// a message out to the registered connections as async events.
#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/Connection.h"
#include "common/Logging/LineSummary.h"

namespace MAC_AGENT {

class IConnectionEventSink;

class CMacAgentConnectionAcceptor : public ACE_Event_Handler {
public:
    // The sink receives the connection and async events; it outlives the
    // acceptor.
    explicit CMacAgentConnectionAcceptor(IConnectionEventSink& sink);
    ~CMacAgentConnectionAcceptor() override;

    // Address reuse on, backlog 200, non-blocking. Unlike a bare mode switch
    // the result tells whether the socket is listening: 0, or -1.
    int Open(ACE_INET_Addr& address);
    // Closes the listening socket and stops the checker threads: clients not
    // yet admitted are closed; every admitted one is listed when it returns.
    int Close();
    // Leaves the list and closes the connection's socket.
    void Close(const ConnectionSPtr& connection);
    // Closes and forgets every listed connection.
    void CloseAll();

    ACE_HANDLE get_handle() const override;
    int handle_input(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    void ProcessConnection(const ACE_SOCK_Stream_SPtr& stream, unsigned long pid);
    void PostAsyncNotification(const MessageSPtr& message, bool now);
    void PostAsyncPingMessage(const MessageSPtr& message, bool now);
    std::list<ConnectionSPtr> GetConnectionList();
    // The port the socket listens on, 0 when closed.
    unsigned short GetLocalPort() const;

    // Writes the counts of repeated log lines that are due.
    void FlushLogSummaries();

    // Clients accepted but not yet checked at most. Each user (the one that
    // made the client's socket) has a fair share: when all places are taken,
    // a client of a user with fewer waiting takes the place of the oldest
    // waiting client of the user with the most; any other is closed at once.
    // The checkers take the users' clients in turn.
    static constexpr size_t kMaxPendingChecks = 256;
    static constexpr size_t kCheckerThreads = 4;
    // Repeated log lines of one kind from one user are told of this often.
    static constexpr int kLogSummarySeconds = 60;

private:
    struct PendingPeer {
        ACE_SOCK_Stream_SPtr stream;
        std::string ip;
        unsigned int port = 0;
        unsigned int serverPort = 0;
        long uid = -1;
    };
    void FanOut(const MessageSPtr& message, bool now, bool ping);
    void StartCheckers();
    void StopCheckers();
    void RunChecker();
    void CheckPeer(const PendingPeer& peer);
    // Under the check lock: queues the peer, maybe in the place of another
    // user's (*evicted); false when it is to be closed.
    bool QueueLocked(PendingPeer&& peer, PendingPeer* evicted, bool* didEvict);
    bool TakeLocked(PendingPeer* peer);
    static std::string Who(long uid);

    IConnectionEventSink& m_sink;
    ACE_SOCK_Acceptor m_acceptor;
    unsigned int m_servingPort = 0; // the port whose peers' checks were started
    std::list<ConnectionSPtr> m_connections;
    ACE_Thread_Mutex m_listLock;

    std::mutex m_checkMutex;
    std::condition_variable m_checkCond;
    // Waiting clients by user, and the users in the order of their turns.
    std::map<long, std::deque<PendingPeer>> m_pending;
    std::deque<long> m_turns;
    size_t m_pendingCount = 0;
    std::vector<std::thread> m_checkers;
    bool m_stopChecks = false;
    // Held from the one-connection-per-process test to the listing.
    std::mutex m_admitMutex;
    // The lines of a client's accept and check, summarised by its user.
    VELMAR_COMMON::Logging::LineSummariser m_logSummary;
};

} // namespace MAC_AGENT
