// NetworkIfHelper: which network interfaces this machine has, which addresses
// they carry, what kind of adapter each one is and under which user-visible
// name it is known; switching interfaces; VPN service addresses. All static.
//
// Sources: the kernel's interface-address list (InterfaceAddresses.h), the
// system-configuration store (SystemConfigHelper) and the hardware-port list
// of the network setup tool. Commands name the macOS tools; the tool table
// maps them to the programs of this platform.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/NetworkUtils/IpAddress.h"
#include "common/NetworkUtils/NwIfInfo.h"
#include "common/NetworkUtils/SCNetworkIfInfo.h"

namespace VELMAR_COMMON {

class Logger;

class NetworkIfHelper {
public:
    NetworkIfHelper() {}
    ~NetworkIfHelper() {}

    // Adapter-type texts, compared exactly.
    static const std::string AT_WIRED;
    static const std::string AT_WIRELESS;
    static const std::string AT_VPN;
    static const std::string AT_OTHER;
    static const std::string AT_PPP;
    static const std::string AT_LOOPBACK;
    static const std::string AT_TAP;
    static const std::string AT_TUNNEL;

    static const std::string IFCONFIG_CMD;           // "/sbin/ifconfig"
    static const std::string NETWORK_SETUP_CMD;      // "/usr/sbin/networksetup "
    static const std::string GET_NW_DEVICES_CMD;     // NETWORK_SETUP_CMD + "-listallhardwareports"
    static const std::string SCUTIL_VPN_CMD;         // "/usr/sbin/scutil --nc "
    static const std::string GET_VPN_INTERFACES_CMD; // SCUTIL_VPN_CMD + "list"
    static const std::string GET_VPN_INTERFACE_INFO; // SCUTIL_VPN_CMD + "status "
    static const std::string REGEX_HARWARE_PORT;     // "^Hardware Port: *(.*)", case-insensitive
    static const std::string REGEX_DEVICE_NAME;      // "Device: *(.*)", case-insensitive

    // Walks "networksetup -listallhardwareports" output: each "Device:" line
    // that follows a "Hardware Port:" line gives (device, port). Returning
    // false from visit stops the walk.
    static void
    ParseHardwarePorts(const std::string& output,
                       const std::function<bool(const std::string& device, const std::string& port)>& visit);

    // ---- Address lookups ----

    // False for "0.0.0.0" and the "127.0.0." and "169.254." prefixes; the text
    // is not otherwise checked.
    static bool IsValidIp(const std::string& ip);
    // IPv6 (family 30): false for "::1" and the "fe80::" prefix; IPv4 (family
    // 2): IsValidIp; any other family: false.
    static bool IsValidIp2(uint16_t family, const std::string& ip);
    // One address per non-loopback interface (the last in list order, IPv4 or
    // IPv6 that IsValidIp2 accepts); names not met keep their value.
    static void GetInterfaceNameIpAddressMap(std::map<std::string, IpAddress>& map, bool log);
    // The six raw bytes of the index-th adapter with a six-byte hardware
    // address (loopback excluded), adapters in byte order of their names; ""
    // when there is none.
    static std::string GetMacAddress(int index);
    static std::string GetMacAddressMacOSX(int index);

    // ---- Enumeration ----

    // IPv4 records first, then " (IPv6)" records, each group in name order.
    // validOnly drops unspecified, loopback-range and link-local addresses.
    // May throw the text of a store that cannot be opened.
    static std::vector<NwIfInfo> GetNetworkInterfaces(bool log, bool validOnly);
    static std::vector<NwIfInfo> GetNetworkInterfacesMacOSX(bool log, bool validOnly);
    // Fills the fields that a source knows for the named interface (ignoring
    // case); the others keep the caller's values. False when no interface has
    // the name or the list cannot be read.
    static bool GetNetworkInterfaceInfo(const std::string& name, NwIfInfo& info);
    static bool GetNetworkInterfaceInfoMacOSX(const std::string& name, NwIfInfo& info);
    // The store record of the service that runs on the named interface.
    static bool GetNetworkInterfaceInfo(const std::string& name, SCNetworkIfInfo& info);
    static std::string GetIfType(const SCNetworkIfInfo& info);
    // From the names alone; "" when they tell nothing.
    static std::string GetIfType(const std::string& deviceName, const std::string& displayName);
    // AT_VPN when the second name matches a "VPNDeviceNamesMacOS" pattern of
    // agent.conf ("x", "*x", "x*", "*x*"), else "".
    static const std::string& DetectInterfaceTypeFromDeviceName(const std::string& first,
                                                                const std::string& second);

    // ---- Control and VPN interfaces ----

    // Wi-Fi power for type "WIRELESS", link up or down otherwise. True only
    // when the tool ran and reported success.
    static bool ChangeNetworkIfStatus(const NwIfInfo& info, bool enable);
    static bool SetPortStatus(const std::string& ifName, const std::string& status);
    static bool SetAirportPower(const NwIfInfo& info, const std::string& power);
    static bool ReleaseIP(const std::string& ifName);
    static bool RenewIP(const std::string& ifName);
    // Appends the "VPN:" lines of the network-connection tool's list.
    static bool PopulateVPNInterfaceInfo(std::vector<std::string>& lines);
    // Appends the IPv4 tunnel addresses of one VPN service.
    static bool GetVPNInterfaceIPAddressesForService(const std::string& serviceId,
                                                     std::vector<std::string>& addresses);
    // A stable made-up hardware address for the interface, derived from the
    // first Wi-Fi, else wired, else index-0 adapter address; "" without a base.
    static std::string GetMacAddressForVPN(const std::string& ifName,
                                           const std::map<std::string, std::string>& types,
                                           const std::map<std::string, std::string>& macAddresses);
    // Usable IPv6 address texts per hardware-address text ("" for adapters
    // without a six-byte address).
    static void GetIPv6Interfaces(std::map<std::string, std::list<std::string>>& out);

    static Logger& logger();

    // Forgets every made-up address and restarts their numbering (for tests).
    static void ResetMacAddressesForVPN();

private:
    static std::map<std::string, std::string> m_sIfNameMacAddrMap;
    static int32_t m_iVPNMacAddrCounter;
};

} // namespace VELMAR_COMMON
