#include "common/Connection/PeerValidator.h"

#include <atomic>

#include "common/SystemUtils/SystemUtils.h"

namespace MAC_AGENT {

namespace {

// The system policy: the peer's exact 4-tuple traced to its process, whose
// executable must carry the maker's signature; one connection per process.
class SystemPeerValidator : public IPeerValidator {
public:
    bool ValidateTCPClient(const std::string& ip, unsigned int port, unsigned int serverPort,
                           unsigned long& pid) override
    {
        return VELMAR_COMMON::SystemUtils::ValidateTCPClient(ip, port, "127.0.0.1", serverPort, pid);
    }
    int GetConnectionIdFromMap(unsigned long pid) override
    {
        return VELMAR_COMMON::SystemUtils::GetConnectionIdFromMap(pid);
    }
    void AddConnectionIdInMap(int connId, unsigned long pid) override
    {
        VELMAR_COMMON::SystemUtils::AddConnectionIdInMap(connId, pid);
    }
    void RemoveConnectionIdFromMap(int connId) override
    {
        VELMAR_COMMON::SystemUtils::RemoveConnectionIdFromMap(connId);
    }
};

SystemPeerValidator g_systemValidator;
std::atomic<IPeerValidator*> g_validator{nullptr};

} // namespace

IPeerValidator& GetPeerValidator()
{
    IPeerValidator* validator = g_validator.load();
    return validator ? *validator : g_systemValidator;
}

void SetPeerValidator(IPeerValidator* validator)
{
    g_validator.store(validator);
}

} // namespace MAC_AGENT
