// One network interface address as the interface enumeration reports it.
#pragma once

#include <cstdint>
#include <string>

namespace VELMAR_COMMON {

class NwIfInfo {
public:
    NwIfInfo() = default;
    NwIfInfo(const std::string& type, int32_t index, const std::string& ifName,
             const std::string& displayName, const std::string& macAddress, const std::string& ipAddress,
             bool isIPv6)
        : m_szType(type), m_iIndex(index), m_szIfName(ifName), m_szDisplayName(displayName),
          m_szMacAddress(macAddress), m_szIpAddress(ipAddress), m_bIsIPv6(isIPv6)
    {
    }

    bool operator==(const NwIfInfo& o) const
    {
        return m_szType == o.m_szType && m_iIndex == o.m_iIndex && m_szIfName == o.m_szIfName &&
               m_szDisplayName == o.m_szDisplayName && m_szMacAddress == o.m_szMacAddress &&
               m_szIpAddress == o.m_szIpAddress && m_bIsIPv6 == o.m_bIsIPv6;
    }
    bool operator!=(const NwIfInfo& o) const { return !(*this == o); }

    std::string m_szType;        // adapter-type text (NetworkIfHelper::AT_*)
    int32_t m_iIndex = 0;        // the enumeration always stores 0
    std::string m_szIfName;      // BSD name; " (IPv6)" appended for an IPv6 record
    std::string m_szDisplayName; // hardware-port or service name; may be empty
    std::string m_szMacAddress;  // "xx:xx:xx:xx:xx:xx", a made-up address, or ""
    std::string m_szIpAddress;   // one address in text form
    bool m_bIsIPv6 = false;
};

} // namespace VELMAR_COMMON
