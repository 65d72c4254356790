// CSocketClient: the agent core's outgoing TCP client. It opens one
// connection (optionally from a given local address), registers the
// connection's reader with a thread-pool reactor of its own and runs that
// reactor on its worker thread (the derived Run) until the connection goes
// away. Received bytes go to the CMessageHandler given at construction.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/connection/AgentConnectionConnector.h"
#include "SentrelPluginManager/connection/AgentConnectionReader.h"
#include "common/Connection/ConnectionRegistrar.h"
#include "common/NetworkUtils/IpAddress.h"
#include "common/Threads/AgentThread.h"

class ACE_Reactor;
class ACE_Time_Value;
class CMessageHandler;

typedef std::shared_ptr<CAgentConnectionReader> CAgentConnectionReaderSPtr;

class CSocketClient : public IConnectionRegistrar, public CAgentThread {
public:
    CSocketClient(const std::string& serverAddress, int serverPort, const std::string& name,
                  CMessageHandler* handler);
    ~CSocketClient() override;

    void SetLocalAddress(const VELMAR_COMMON::IpAddress& address);
    VELMAR_COMMON::IpAddress GetLocalAddress();

    int RegisterHandler(ACE_Event_Handler* handler, unsigned long mask) override;
    int UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask) override;
    int RegisterConnection(const ConnectionSPtr& connection) override;
    int UnregisterConnection(const ConnectionSPtr& connection) override;

    // Connects and registers the reader (a null one: a reader of our own).
    virtual bool Connect(const CAgentConnectionReaderSPtr& reader);
    virtual bool Connect();
    bool Start() override;
    using CAgentThread::Stop;
    virtual bool Stop();
    virtual int RegisterConnection(const CAgentConnectionReaderSPtr& reader);

    void CloseConnection();
    bool IsConnected();
    ConnectionSPtr GetConnectionObject();
    // The reactor loop of the thread body: true when the connection went
    // away, false when the thread was asked to stop.
    bool WaitUntilConnectionIsActive();
    void CheckIfThreadInterrupted();

    const std::string& GetName() const { return m_sName; }
    int GetServerPort() const { return m_iServerPort; }
    // Seconds Connect waits (a setting, default 10).
    static int ConnectTimeoutSecs();

protected:
    // Asked before a new connection is registered; false closes it and fails
    // the Connect. The base accepts every server.
    virtual bool AcceptServer(const ConnectionSPtr& connection);
    // Closes and reopens the reactor, so the next connection starts on an
    // empty one.
    void ResetReactor();
    // Deactivated, the reactor's passes return at once (closing and reopening
    // it keeps that state); activated, they wait for events again.
    void SetReactorActive(bool active);
    // One pass of WaitUntilConnectionIsActive: the reactor's events for at
    // most the slice, which the reactor shortens by the time it waited.
    virtual int HandleEventsFor(ACE_Time_Value& slice);
    // The longest wait of one pass (5 s).
    void SetWaitSlice(std::chrono::milliseconds slice) { m_waitSlice = slice; }

private:
    bool DoConnect(const CAgentConnectionReaderSPtr& reader);

    std::string m_sName;
    VELMAR_COMMON::IpAddress m_localAddress;
    std::string m_sServerAddress;
    int m_iServerPort;
    CAgentConnectionConnector m_connector;
    std::unique_ptr<ACE_Reactor> m_pReactor;
    std::map<int, CAgentConnectionReaderSPtr> m_readers;
    std::mutex m_mutex;
    // The client thread's close and reopen of the reactor against Stop's
    // wake-up from another thread: a notification queued between them was
    // lost with the buffers it took.
    std::mutex m_reopenMutex;
    CMessageHandler* m_pHandler;
    const int m_iWaitSliceSecs = 5;
    std::chrono::milliseconds m_waitSlice{std::chrono::seconds(m_iWaitSliceSecs)};
};
