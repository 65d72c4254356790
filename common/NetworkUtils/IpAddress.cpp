#include "common/NetworkUtils/IpAddress.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/SystemUtils/Exceptions.h"

namespace VELMAR_COMMON {

IpAddress::IpAddress() : m_ipv4(0), m_ipv6(), m_isIPv4(true) {}

IpAddress::IpAddress(const std::string& address) : IpAddress()
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        m_ipv4 = ntohl(v4.s_addr);
    } else {
        std::string bare = address;
        CheckAndStripSquareBrackets(bare);
        if (inet_pton(AF_INET6, bare.c_str(), &m_ipv6) != 1) {
            throw BaseException("Invalid address ip address =" + address);
        }
        m_isIPv4 = false;
    }
    m_text = address;
}

IpAddress::IpAddress(uint32_t hostOrderIPv4) : IpAddress()
{
    m_ipv4 = hostOrderIPv4;
}

IpAddress::IpAddress(const in6_addr& ipv6) : IpAddress()
{
    m_ipv6 = ipv6;
    m_isIPv4 = false;
}

IpAddress::~IpAddress() = default;

uint32_t IpAddress::asHtonl() const
{
    return htonl(m_ipv4);
}

std::string IpAddress::toString() const
{
    if (!m_text.empty()) {
        return m_text;
    }
    if (m_isIPv4) {
        m_text = std::to_string((m_ipv4 >> 24) & 0xff) + "." + std::to_string((m_ipv4 >> 16) & 0xff) + "." +
                 std::to_string((m_ipv4 >> 8) & 0xff) + "." + std::to_string(m_ipv4 & 0xff);
    } else {
        char buf[INET6_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET6, &m_ipv6, buf, sizeof(buf)) != nullptr) {
            m_text = buf;
        }
    }
    return m_text;
}

bool IpAddress::IsUnset() const
{
    static const in6_addr zero{};
    return m_ipv4 == 0 && std::memcmp(&m_ipv6, &zero, sizeof(zero)) == 0;
}

void IpAddress::CheckAndStripSquareBrackets(std::string& address)
{
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
}

} // namespace VELMAR_COMMON
