// The loopback server's peer policy: which local process may connect, and
// the one-connection-per-process table. The system policy takes the process
// that claimed the peer's end (its exact 4-tuple) before it connected, and
// checks how that process protects itself and its executable's signature;
// tests install their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace MAC_AGENT {

class IPeerValidator {
public:
    virtual ~IPeerValidator() {}
    // A server that listens on serverPort starts what its peers' checks need
    // (the system policy: the port's claim service) and stops it when it stops
    // listening. False with the reason when it cannot.
    virtual bool StartServing(unsigned int serverPort, std::string* error);
    virtual void StopServing(unsigned int serverPort);
    // True, with pid (> 0) filled in, when the process owning the client end
    // 127.0.0.1:port of a connection to serverPort passes the peer check.
    virtual bool ValidateTCPClient(const std::string& ip, unsigned int port, unsigned int serverPort,
                                   unsigned long& pid) = 0;
    // The open connection of the process, 0 when none.
    virtual int GetConnectionIdFromMap(unsigned long pid) = 0;
    virtual void AddConnectionIdInMap(int connId, unsigned long pid) = 0;
    virtual void RemoveConnectionIdFromMap(int connId) = 0;
    // For each client end (address, port) of a connection to 127.0.0.1:
    // serverPort, the user that made it, as the kernel's socket diagnostics
    // name it; -1 where it cannot be told (the client end is closed, reset
    // or gone already).
    // Not a check: it only says whose turn a client waits for.
    using ClientEnd = std::pair<std::string, unsigned int>;
    virtual std::vector<long> ClientUids(const std::vector<ClientEnd>& clients, unsigned int serverPort);
};

// The policy in force (the system one unless replaced).
IPeerValidator& GetPeerValidator();
// Replaces it; null restores the system policy. The caller keeps ownership and
// restores before the validator is destroyed.
void SetPeerValidator(IPeerValidator* validator);

} // namespace MAC_AGENT
