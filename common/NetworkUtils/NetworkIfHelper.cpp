// NetworkIfHelper: constants and the small address lookups.
#include "common/NetworkUtils/NetworkIfHelper.h"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/InterfaceAddresses.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

using Logging::Widen;

const std::string NetworkIfHelper::AT_WIRED = "WIRED";
const std::string NetworkIfHelper::AT_WIRELESS = "WIRELESS";
const std::string NetworkIfHelper::AT_VPN = "VPN";
const std::string NetworkIfHelper::AT_OTHER = "OTHER";
const std::string NetworkIfHelper::AT_PPP = "PPP";
const std::string NetworkIfHelper::AT_LOOPBACK = "LOOPBACK";
const std::string NetworkIfHelper::AT_TAP = "TAP";
const std::string NetworkIfHelper::AT_TUNNEL = "TUNNEL";

const std::string NetworkIfHelper::IFCONFIG_CMD = "/sbin/ifconfig";
const std::string NetworkIfHelper::NETWORK_SETUP_CMD = "/usr/sbin/networksetup ";
const std::string NetworkIfHelper::GET_NW_DEVICES_CMD =
    NetworkIfHelper::NETWORK_SETUP_CMD + "-listallhardwareports";
const std::string NetworkIfHelper::SCUTIL_VPN_CMD = "/usr/sbin/scutil --nc ";
const std::string NetworkIfHelper::GET_VPN_INTERFACES_CMD = NetworkIfHelper::SCUTIL_VPN_CMD + "list";
const std::string NetworkIfHelper::GET_VPN_INTERFACE_INFO = NetworkIfHelper::SCUTIL_VPN_CMD + "status ";
const std::string NetworkIfHelper::REGEX_HARWARE_PORT = "^Hardware Port: *(.*)";
const std::string NetworkIfHelper::REGEX_DEVICE_NAME = "Device: *(.*)";

Logger& NetworkIfHelper::logger()
{
    static Logger s_log("Common.NetworkIfHelper");
    return s_log;
}

bool NetworkIfHelper::IsValidIp(const std::string& ip)
{
    return !(ip == "0.0.0.0" || StringUtils::beginsWith(ip, "127.0.0.") ||
             StringUtils::beginsWith(ip, "169.254."));
}

bool NetworkIfHelper::IsValidIp2(uint16_t family, const std::string& ip)
{
    if (family == IFADDR_FAMILY_INET6)
        return !(ip == "::1" || StringUtils::beginsWith(ip, "fe80::"));
    if (family == IFADDR_FAMILY_INET)
        return IsValidIp(ip);
    return false;
}

void NetworkIfHelper::GetInterfaceNameIpAddressMap(std::map<std::string, IpAddress>& map, bool log)
{
    std::vector<InterfaceAddress> entries;
    int error = 0;
    if (!ReadInterfaceAddresses(entries, error))
        return;
    static const in6_addr kZero6 = {};
    for (const InterfaceAddress& e : entries) {
        if (e.family == IFADDR_FAMILY_NONE || (e.flags & IFF_LOOPBACK))
            continue;
        if (e.family == IFADDR_FAMILY_INET && e.address.size() == 4) {
            uint32_t raw = 0;
            std::memcpy(&raw, e.address.data(), 4);
            if (raw == 0)
                continue;
            IpAddress ip(ntohl(raw));
            map[e.name] = ip;
            if (log)
                QS_LOG_DEBUG(logger(), L"GetInterfaceNameIpAddressMap: Found Adapter. Name: "
                                           << Widen(e.name) << L" IP Address: " << Widen(ip.toString()));
        } else if (e.family == IFADDR_FAMILY_INET6 && e.address.size() == 16) {
            in6_addr a6;
            std::memcpy(&a6, e.address.data(), 16);
            if (Ipv6Helper::CompareIPv6Addresses(a6, kZero6) == 0)
                continue;
            char text[46] = {0};
            if (inet_ntop(AF_INET6, &a6, text, sizeof text) == nullptr) {
                if (log)
                    QS_LOG_ERROR(logger(),
                                 L"GetInterfaceNameIpAddressMap: Failed to convert the IPv6 address to "
                                 L"presentation format");
                continue;
            }
            if (log)
                QS_LOG_DEBUG(logger(), L"GetInterfaceNameIpAddressMap: IPv6 address - " << Widen(text));
            if (IsValidIp2(IFADDR_FAMILY_INET6, text)) {
                map[e.name] = IpAddress(std::string(text));
                if (log)
                    QS_LOG_DEBUG(logger(), L"GetInterfaceNameIpAddressMap: Found Adapter. Name: "
                                               << Widen(e.name) << L" IP Address: " << Widen(text));
            }
        }
    }
}

std::string NetworkIfHelper::GetMacAddress(int index)
{
    return GetMacAddressMacOSX(index);
}

std::string NetworkIfHelper::GetMacAddressMacOSX(int index)
{
    std::vector<InterfaceAddress> entries;
    int error = 0;
    if (!ReadInterfaceAddresses(entries, error)) {
        QS_LOG_ERROR(logger(), L"GetMacAddressMacOSX: getifaddrs() failed with errno = " << error);
        return "";
    }
    std::map<std::string, std::string> adapters;
    for (const InterfaceAddress& e : entries) {
        // Linux gives loopback a six-byte all-zero address; it is no adapter.
        if (e.family != IFADDR_FAMILY_LINK || e.address.size() != 6 || (e.flags & IFF_LOOPBACK))
            continue;
        adapters[e.name] = e.address;
        std::string text;
        try {
            text = CMacAddress(e.address, true).ToString();
        } catch (const std::exception&) {
        }
        QS_LOG_INFO(logger(), L"GetMacAddressMacOSX: Interface Name - " << Widen(e.name) << L" MAC Address - "
                                                                        << Widen(text));
    }
    if (index >= 0 && static_cast<size_t>(index) < adapters.size()) {
        auto it = adapters.begin();
        std::advance(it, index);
        return it->second;
    }
    QS_LOG_ERROR(logger(), L"GetMacAddressMacOSX: Cannot get MAC Address - No ethernet adapters found with "
                           L"specified index - "
                               << index);
    return "";
}

} // namespace VELMAR_COMMON
