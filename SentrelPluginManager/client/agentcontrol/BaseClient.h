// CBaseClient: the socket client of a control channel. It connects from the
// interface's address to the authentication server, reads the connection on
// its own reactor thread ("BaseClient") and, when the connection drops while
// the thread runs, closes it, resets the reactor and tells its close listener
// once. It is also the dispatcher that sends the channel's messages. A client
// serves one channel; the session makes a new one for the next.
#pragma once

#include <mutex>
#include <string>

#include "SentrelPluginManager/client/socket/SocketClient.h"
#include "SentrelPluginManager/messaging/MessageRequestDispatcher.h"

class IControlChannelCloseListener;

class CBaseClient : public CMessageRequestDispatcher, public CSocketClient {
public:
    CBaseClient(const VELMAR_COMMON::IpAddress& localAddress, const std::string& serverAddress, int port,
                const std::wstring& ifName, CMessageHandler* handler, IControlChannelCloseListener* listener);
    // Stops the thread (the listener is not told) and closes the connection.
    ~CBaseClient() override;

    ConnectionSPtr GetConnection() override;
    using CSocketClient::Connect;
    // Connects and starts the reactor thread (unless StartReactor(false)).
    // False when the connection fails or the thread cannot start; the
    // connection is then closed.
    bool Connect() override;
    void Run() override;
    // Closes the connection and deactivates the reactor; the running thread
    // then reports the closed channel to the listener.
    void Close();
    void StartReactor(bool start) { m_bStartReactor = start; }
    CMessageRequestDispatcher* GetMessageDispatcher() { return this; }
    const std::wstring& GetInterfaceName() const { return m_wsIfName; }
    const std::string& GetServerAddress() const { return m_sServerAddress; }

protected:
    // Stops a running reactor thread (the listener is not told). The most
    // derived destructor calls it first: the thread calls the client's
    // virtual operations until it is joined.
    void StopForDestruction();

private:
    void GiveUpConnection();

    std::wstring m_wsIfName;
    std::string m_sServerAddress;
    IControlChannelCloseListener* m_pListener;
    CAgentConnectionReaderSPtr m_reader;
    bool m_bStartReactor = true;
    std::mutex m_reactorMutex; // Close's deactivation against Run's reset
};
