// URL: names the policy server for the policy-server clients. Every caller
// gives "https", the server and "/agent" with port -1 (the scheme's default);
// the clients read the host alone.
#pragma once

#include <cstdint>
#include <string>

class URL {
public:
    URL() = default;
    URL(const std::string& protocol, const std::string& host, const std::string& path, int32_t port)
        : m_sProtocol(protocol), m_sHost(host), m_sPath(path), m_iPort(port)
    {
    }
    URL(const URL&) = default;
    URL& operator=(const URL&) = default;

    std::string m_sProtocol;
    std::string m_sHost; // IPv4 or IPv6 literal without brackets, host name or FQDN
    std::string m_sPath;
    std::string m_sQuery; // always empty; carried by copies only
    int32_t m_iPort = -1;
};
