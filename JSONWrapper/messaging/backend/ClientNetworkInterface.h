// The network-interface record exchanged between the agent core, the posture
// service and the agent user interface. The MAC address is kept in canonical
// form (12 lower-case hex digits) or empty.
#pragma once

#include <string>

enum tagInterfaceType : int {
    INTERFACE_WIRED = 0,
    INTERFACE_WIRELESS = 1,
    INTERFACE_VPN = 2,
    INTERFACE_OTHER = 3,
};

class CClientNetworkInterface {
public:
    CClientNetworkInterface();
    // Throws VELMAR_COMMON::InvalidFormatException for a MAC text that is
    // neither empty nor a MAC address.
    CClientNetworkInterface(const std::wstring& ifName, tagInterfaceType type,
                            const std::wstring& displayName, const std::string& mac, const std::string& ip,
                            bool isIPv6);
    CClientNetworkInterface(const CClientNetworkInterface&) = default;
    CClientNetworkInterface& operator=(const CClientNetworkInterface&) = default;

    // "WIRED", "WIRELESS", "VPN"; "OTHER" for any other value.
    std::string GetIfTypeAsString() const;
    static std::string GetIfTypeAsString(int type);
    // The three names without regard to case; anything else is OTHER.
    void SetIfType(const std::string& type);
    static tagInterfaceType ParseIfType(const std::string& type);

    // Canonical form of a MAC text; the empty text stays empty. Throws
    // VELMAR_COMMON::InvalidFormatException ("Invalid Mac address: ...").
    static std::string NormalizeMac(const std::string& mac);
    void SetMacAddress(const std::string& mac);

    // Takes over every field of other. When other's MAC address is rejected
    // the names and the type are already taken over; MAC, IP and IPv6 flag
    // stay as they were.
    void Update(const CClientNetworkInterface& other);

    std::string ToString() const;

    tagInterfaceType m_eIfType;
    std::wstring m_wsDisplayName;
    std::wstring m_wsIfName;
    std::string m_sIpAddress;
    std::string m_sMacAddress;
    bool m_bIsIPv6;
};
