// CBackendClient: the client of one local service (the posture service on
// 127.0.0.1:25427, the headless agent service on :25428). Its thread connects,
// keeps the link while it lives, reconnects 5 seconds after a loss and tells
// the listener when the link comes up and, after a loss, at every third
// failed reconnection. Before a connection is used, the process that holds
// the server's end must run an executable signed with the application
// identity (a replaceable policy, see SetServerPeerCheck).
#pragma once

#include <functional>
#include <string>

#include "SentrelPluginManager/client/backend/ConnectionListener.h"
#include "SentrelPluginManager/client/socket/SocketClient.h"

// (local address, local port, server address, server port) -> accepted.
typedef std::function<bool(const std::string&, unsigned int, const std::string&, unsigned int)>
    ServerPeerCheck;

class CBackendClient : public CSocketClient {
public:
    static const std::string m_sHostAddr; // "127.0.0.1"
    static constexpr int kRetrySeconds = 5;
    static constexpr int kNotifyAfterFailures = 3;

    CBackendClient(int port, CMessageHandler* handler, const std::string& name, BackendClientType type);
    ~CBackendClient() override;

    void SetConnectionListener(IConnectionListener* listener) { m_pListener = listener; }
    BackendClientType GetType() const { return m_type; }
    void Run() override;

    // The policy in force; an empty one restores the signature check.
    static void SetServerPeerCheck(ServerPeerCheck check);
    // The signature check of the process that owns the server's end.
    static bool CheckServerSignature(const std::string& localAddress, unsigned int localPort,
                                     const std::string& serverAddress, unsigned int serverPort);

protected:
    bool AcceptServer(const ConnectionSPtr& connection) override;
    // Called before every connection attempt (a test seam).
    virtual void BeforeConnectAttempt(int /*attempt*/) {}

private:
    BackendClientType m_type;
    CAgentConnectionReaderSPtr m_reader;
    IConnectionListener* m_pListener = nullptr;
};
