// CNetworkInterfaceHealthInfo: what the agent remembers of one interface's last
// evaluation: the interface, the opaque state the policy server returned,
// when it was last healthy (local "2018-Jan-05 14:03:21" text and seconds,
// empty and "0" when not) and the health-check quiet period in hours (-1
// without enforcement attributes).
#pragma once

#include <cstdint>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"

class CNetworkInterfaceHealthInfo {
public:
    CNetworkInterfaceHealthInfo() = default;
    // Throws VELMAR_COMMON::InvalidFormatException for a MAC text that is
    // neither empty nor a MAC address.
    CNetworkInterfaceHealthInfo(const std::wstring& ifName, tagInterfaceType type,
                                const std::wstring& displayName, const std::string& mac,
                                const std::string& ip, const std::string& opaqueAuthState,
                                const std::string& healthyDateTime, const std::string& healthyTimeStamp,
                                int32_t quietPeriodHours, bool isIPv6)
        : m_NetworkInterface(ifName, type, displayName, mac, ip, isIPv6), m_sOpaqueAuthState(opaqueAuthState),
          m_sHealthyDateTime(healthyDateTime), m_sHealthyTimeStamp(healthyTimeStamp),
          m_iHealthCheckQuietPeriod(quietPeriodHours)
    {
    }
    CNetworkInterfaceHealthInfo(const CNetworkInterfaceHealthInfo&) = default;
    CNetworkInterfaceHealthInfo& operator=(const CNetworkInterfaceHealthInfo&) = default;
    virtual ~CNetworkInterfaceHealthInfo() = default;

    CClientNetworkInterface m_NetworkInterface;
    std::string m_sOpaqueAuthState;
    std::string m_sHealthyDateTime;
    std::string m_sHealthyTimeStamp = "0";
    int32_t m_iHealthCheckQuietPeriod = -1;
};
