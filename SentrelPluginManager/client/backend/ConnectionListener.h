// The local services a backend client talks to, and the listener it tells
// when its connection comes up and when it stays down (on the client's thread).
#pragma once

#include <string>

enum BackendClientType : int {
    BACKEND_CLIENT_POSTURE_SERVICE = 1, // "BackendClient", 127.0.0.1:25427
    BACKEND_CLIENT_AGENT_SERVICE = 2,   // "AgentServiceClient", 127.0.0.1:25428
};

class IConnectionListener {
public:
    virtual void ConnectionClosed(BackendClientType type, const std::string& clientName) = 0;
    virtual void ConnectionEstablished(BackendClientType type, const std::string& clientName) = 0;
    virtual ~IConnectionListener() = default;
};
