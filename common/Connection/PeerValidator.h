// The loopback server's peer policy: which local process may connect, and
// the one-connection-per-process table. The system policy traces the peer's
// exact 4-tuple to its process and checks that process's executable
// signature; tests install their own.
#pragma once

#include <string>

namespace MAC_AGENT {

class IPeerValidator {
public:
    virtual ~IPeerValidator() {}
    // True, with pid (> 0) filled in, when the process owning the client end
    // 127.0.0.1:port of a connection to serverPort passes the peer check.
    virtual bool ValidateTCPClient(const std::string& ip, unsigned int port, unsigned int serverPort,
                                   unsigned long& pid) = 0;
    // The open connection of the process, 0 when none.
    virtual int GetConnectionIdFromMap(unsigned long pid) = 0;
    virtual void AddConnectionIdInMap(int connId, unsigned long pid) = 0;
    virtual void RemoveConnectionIdFromMap(int connId) = 0;
};

// The policy in force (the system one unless replaced).
IPeerValidator& GetPeerValidator();
// Replaces it; null restores the system policy. The caller keeps ownership and
// restores before the validator is destroyed.
void SetPeerValidator(IPeerValidator* validator);

} // namespace MAC_AGENT
