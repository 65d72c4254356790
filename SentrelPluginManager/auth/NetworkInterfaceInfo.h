// CNetworkInterfaceInfo: one interface address of a web-authentication
// request.
#pragma once

#include <string>

class CNetworkInterfaceInfo {
public:
    CNetworkInterfaceInfo() = default;
    CNetworkInterfaceInfo(const std::string& ipAddress, const std::string& macAddress)
        : m_sIpAddress(ipAddress), m_sMacAddress(macAddress)
    {
    }
    CNetworkInterfaceInfo(const CNetworkInterfaceInfo&) = default;
    CNetworkInterfaceInfo& operator=(const CNetworkInterfaceInfo&) = default;
    virtual ~CNetworkInterfaceInfo() = default;

    std::string m_sIpAddress;
    std::string m_sMacAddress; // normalised
};
