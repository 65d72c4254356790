#include "common/Connection/PeerValidator.h"

#include <arpa/inet.h>

#include <atomic>
#include <map>
#include <vector>

#include "common/SystemUtils/SystemUtils.h"
#include "platform/PeerClaim/PeerClaim.h"
#include "platform/ProcessInfo/SockDiag.h"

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
    bool StartServing(unsigned int serverPort, std::string* error) override
    {
        return serverPort >= 1 && serverPort <= 65535 &&
               qs_platform::StartPeerClaims(static_cast<uint16_t>(serverPort), error);
    }
    void StopServing(unsigned int serverPort) override
    {
        if (serverPort >= 1 && serverPort <= 65535)
            qs_platform::StopPeerClaims(static_cast<uint16_t>(serverPort));
    }
};

SystemPeerValidator g_systemValidator;
std::atomic<IPeerValidator*> g_validator{nullptr};

// The user of a client end, -1 when the kernel cannot tell: a closed end
// has no socket file behind it (inode 0), and the kernel reports its maker
// only until it becomes a time-wait entry (FIN_WAIT2 included), uid 0 from
// then on. Such an end is nobody's, never root's.
long OwnerOf(const qs_platform::TcpSocketEntry& entry)
{
    return entry.inode != 0 ? entry.uid : -1;
}

} // namespace

bool IPeerValidator::StartServing(unsigned int, std::string*)
{
    return true;
}

void IPeerValidator::StopServing(unsigned int) {}

std::vector<long> IPeerValidator::ClientUids(const std::vector<ClientEnd>& clients, unsigned int serverPort)
{
    std::vector<long> uids(clients.size(), -1);
    in_addr server{};
    if (clients.empty() || serverPort < 1 || serverPort > 65535 ||
        ::inet_pton(AF_INET, "127.0.0.1", &server) != 1)
        return uids;
    std::vector<uint32_t> addresses(clients.size(), 0);
    for (size_t i = 0; i < clients.size(); ++i) {
        in_addr client{};
        if (::inet_pton(AF_INET, clients[i].first.c_str(), &client) == 1 && clients[i].second >= 1 &&
            clients[i].second <= 65535)
            addresses[i] = client.s_addr;
    }
    const auto isClient = [&](const qs_platform::TcpSocketEntry& entry, size_t i) {
        return addresses[i] != 0 && entry.localAddress == addresses[i] &&
               entry.localPort == clients[i].second && entry.remoteAddress == server.s_addr &&
               entry.remotePort == serverPort;
    };
    std::vector<qs_platform::TcpSocketEntry> entries;
    int error = 0;
    // A few clients are looked up one by one; more at once with one list of
    // every socket connected to the server's port.
    if (clients.size() < 8) {
        for (size_t i = 0; i < clients.size(); ++i) {
            entries.clear();
            if (addresses[i] == 0 || !qs_platform::LookupTcpSocket(
                                         addresses[i], static_cast<uint16_t>(clients[i].second),
                                         server.s_addr, static_cast<uint16_t>(serverPort), &entries, &error))
                continue;
            for (const qs_platform::TcpSocketEntry& entry : entries)
                if (isClient(entry, i))
                    uids[i] = OwnerOf(entry);
        }
        return uids;
    }
    if (!qs_platform::DumpTcpSockets(0, static_cast<uint16_t>(serverPort), qs_platform::kAllTcpStates,
                                     &entries, &error))
        return uids;
    std::map<std::pair<uint32_t, uint16_t>, long> byEnd;
    for (const qs_platform::TcpSocketEntry& entry : entries)
        if (entry.remoteAddress == server.s_addr && entry.remotePort == serverPort)
            byEnd[{entry.localAddress, entry.localPort}] = OwnerOf(entry);
    for (size_t i = 0; i < clients.size(); ++i) {
        auto it = byEnd.find({addresses[i], static_cast<uint16_t>(clients[i].second)});
        if (addresses[i] != 0 && it != byEnd.end())
            uids[i] = it->second;
    }
    return uids;
}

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
