// NetworkIfHelper: interface enumeration and type detection.
#include "common/NetworkUtils/NetworkIfHelper.h"

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <net/if.h>

#include <boost/regex.hpp>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/InterfaceAddresses.h"
#include "common/NetworkUtils/InvalidFormatException.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/NetworkUtils/SystemConfigHelper.h"
#include "common/NetworkUtils/ToolCommand.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

namespace VELMAR_COMMON {

using Logging::Widen;

namespace {

const std::string kEmpty;
const in6_addr kZero6 = {};

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string Ipv6Text(const std::string& raw, bool& ok)
{
    char text[46] = {0};
    in6_addr a6;
    std::memcpy(&a6, raw.data(), 16);
    ok = inet_ntop(AF_INET6, &a6, text, sizeof text) != nullptr;
    return ok ? text : "";
}

bool IsAddressFamily(uint16_t family)
{
    return family == IFADDR_FAMILY_INET || family == IFADDR_FAMILY_INET6;
}

bool IsUnspecified6(const std::string& raw)
{
    in6_addr a6;
    std::memcpy(&a6, raw.data(), 16);
    return Ipv6Helper::CompareIPv6Addresses(a6, kZero6) == 0;
}

// The hardware-port listing changes only with the machine's interfaces: it
// is run again when their names or hardware addresses (or the command
// runner) differ from those of the last listing, not on every pass over the
// interfaces. Only a listing that succeeded is kept.
class HardwarePortListing {
public:
    bool Get(const std::vector<InterfaceAddress>& entries, std::string& output)
    {
        const std::string command = ToolCommandLine(NetworkIfHelper::GET_NW_DEVICES_CMD);
        const std::string key = Key(command, entries);
        const unsigned long generation = CommandRunnerGeneration();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_valid && m_key == key && m_generation == generation) {
                output = m_output;
                return true;
            }
        }
        CommandResult result = RunCommand(command);
        output = std::move(result.output);
        if (result.Succeeded()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_valid = true;
            m_key = key;
            m_generation = generation;
            m_output = output;
        }
        return result.started;
    }

private:
    static std::string Key(const std::string& command, const std::vector<InterfaceAddress>& entries)
    {
        // An interface's name with its hardware address; the addresses it
        // gains or loses do not count.
        std::map<std::string, std::string> interfaces;
        for (const InterfaceAddress& e : entries) {
            std::string& hardware = interfaces[e.name];
            if (e.family == IFADDR_FAMILY_LINK)
                hardware = e.address;
        }
        std::string key = command;
        for (const auto& entry : interfaces) {
            key += '\n';
            key += entry.first;
            key += '\0';
            key += entry.second;
        }
        return key;
    }

    std::mutex m_mutex;
    bool m_valid = false;
    std::string m_key;
    unsigned long m_generation = 0;
    std::string m_output;
};

HardwarePortListing& PortListing()
{
    static auto* listing = new HardwarePortListing();
    return *listing;
}

} // namespace

void NetworkIfHelper::ParseHardwarePorts(
    const std::string& output,
    const std::function<bool(const std::string& device, const std::string& port)>& visit)
{
    const boost::regex portRe(NetworkIfHelper::REGEX_HARWARE_PORT, boost::regex::perl | boost::regex::icase);
    const boost::regex deviceRe(NetworkIfHelper::REGEX_DEVICE_NAME, boost::regex::perl | boost::regex::icase);
    std::vector<std::string> lines;
    StringUtils::split(&lines, output, '\n', false);
    std::string port;
    std::string device;
    for (const std::string& line : lines) {
        boost::smatch m;
        if (boost::regex_search(line, m, portRe)) {
            port = m[1].str();
            device.clear();
            continue;
        }
        if (boost::regex_search(line, m, deviceRe))
            device = m[1].str();
        if (!port.empty() && !device.empty()) {
            const bool more = visit(device, port);
            port.clear();
            device.clear();
            if (!more)
                return;
        }
    }
}

std::vector<NwIfInfo> NetworkIfHelper::GetNetworkInterfaces(bool log, bool validOnly)
{
    return GetNetworkInterfacesMacOSX(log, validOnly);
}

std::vector<NwIfInfo> NetworkIfHelper::GetNetworkInterfacesMacOSX(bool log, bool validOnly)
{
    std::vector<NwIfInfo> result;
    std::map<std::string, std::string> macMap;
    std::map<std::string, std::string> displayMap;
    std::map<std::string, std::string> typeMap;
    std::map<std::string, IpAddress> ipv4Map;
    std::map<std::string, IpAddress> ipv6Map;
    SystemConfigHelper reader(true);

    std::vector<InterfaceAddress> entries;
    int error = 0;
    if (!ReadInterfaceAddresses(entries, error)) {
        if (log)
            QS_LOG_ERROR(logger(), L"GetNetworkInterfacesMacOSX: getifaddrs() failed with errno = " << error);
        return result;
    }
    for (const InterfaceAddress& e : entries) {
        if (e.family == IFADDR_FAMILY_NONE || (e.flags & IFF_LOOPBACK))
            continue;
        // A link that is down keeps its addresses on Linux; they are not in use.
        if (IsAddressFamily(e.family) && !IsLinkActive(e.flags))
            continue;
        if (e.family == IFADDR_FAMILY_LINK) {
            if (e.address.size() != 6) {
                macMap[e.name] = "";
                continue;
            }
            try {
                const std::string text = CMacAddress(e.address, true).ToString();
                macMap[e.name] = text;
                if (log)
                    QS_LOG_DEBUG(logger(), L"GetNetworkInterfacesMacOSX: Found Adapter. Name: "
                                               << Widen(e.name) << L" Mac Address: " << Widen(text));
            } catch (const InvalidFormatException& ex) {
                if (log)
                    QS_LOG_ERROR(logger(), L"GetNetworkInterfacesMacOSX: MAC Address is invalid - "
                                               << Widen(ex.what()));
            }
        } else if (e.family == IFADDR_FAMILY_INET && e.address.size() == 4) {
            uint32_t raw = 0;
            std::memcpy(&raw, e.address.data(), 4);
            if (raw == 0)
                continue;
            IpAddress ip(ntohl(raw));
            const std::string text = ip.toString();
            if (validOnly && !IsValidIp(text))
                continue;
            ipv4Map[e.name] = ip;
            if (log)
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfacesMacOSX: Found Adapter. Name: "
                                           << Widen(e.name) << L" IP Address: " << Widen(text));
        } else if (e.family == IFADDR_FAMILY_INET6 && e.address.size() == 16) {
            if (IsUnspecified6(e.address))
                continue;
            bool ok = false;
            const std::string text = Ipv6Text(e.address, ok);
            if (!ok) {
                if (log)
                    QS_LOG_ERROR(logger(),
                                 L"GetNetworkInterfacesMacOSX: Failed to convert the IPv6 address to "
                                 L"presentation format for interface: "
                                     << Widen(e.name));
                continue;
            }
            if (log)
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfacesMacOSX: IPv6 Address: "
                                           << Widen(text) << L" for Interface: " << Widen(e.name));
            IpAddress ip;
            try {
                ip = IpAddress(text);
            } catch (const std::exception&) {
                continue;
            }
            if (validOnly && !IsValidIp2(IFADDR_FAMILY_INET6, text))
                continue;
            ipv6Map[e.name] = ip;
            if (log)
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfacesMacOSX: Found Adapter. Name: "
                                           << Widen(e.name) << L" IP Address: " << Widen(text));
        }
    }

    for (const auto& entry : reader.GetNetworkInterfaceInfoList(log)) {
        displayMap[entry.second.m_szIfName] = entry.second.m_szDisplayName;
        typeMap[entry.second.m_szIfName] = GetIfType(entry.second);
    }

    std::string output;
    const bool started = PortListing().Get(entries, output);
    if (!started && !output.empty()) {
        if (log)
            QS_LOG_ERROR(logger(), L"GetNetworkInterfacesMacOSX: Failed to execute '"
                                       << Widen(GET_NW_DEVICES_CMD) << L"' command ");
    } else {
        ParseHardwarePorts(output, [&](const std::string& device, const std::string& port) {
            displayMap[device] = port;
            const std::string t = GetIfType(device, port);
            if (!t.empty())
                typeMap[device] = t;
            return true;
        });
    }

    auto assemble = [&](const std::map<std::string, IpAddress>& addresses, bool ipv6) {
        for (const auto& entry : addresses) {
            const std::string& name = entry.first;
            auto mac = macMap.find(name);
            if (mac == macMap.end())
                continue;
            auto display = displayMap.find(name);
            const std::string displayName = display != displayMap.end() ? display->second : name;
            std::string type;
            auto t = typeMap.find(name);
            if (t != typeMap.end())
                type = t->second;
            else {
                type = GetIfType(name, displayName);
                if (type.empty())
                    type = AT_OTHER;
            }
            result.emplace_back(type, 0, ipv6 ? name + " (IPv6)" : name, displayName, mac->second,
                                entry.second.toString(), ipv6);
        }
    };
    assemble(ipv4Map, false);
    assemble(ipv6Map, true);

    for (NwIfInfo& info : result) {
        if (!info.m_szMacAddress.empty()) {
            const std::string name = StringUtils::toLower(info.m_szIfName);
            const std::string display = StringUtils::toLower(info.m_szDisplayName);
            const std::string mac = StringUtils::toLower(info.m_szMacAddress);
            const wchar_t* found = nullptr;
            if (info.m_szType == AT_VPN)
                found = L"GetNetworkInterfacesMacOSX: Found VPN Interface with MAC Address - ";
            else if (Contains(name, "gpd") || Contains(display, "gpd") || mac == "025041000101" ||
                     mac == "02:50:41:00:01:01")
                found = L"GetNetworkInterfacesMacOSX: Found Global Protect Interface with MAC Address - ";
            if (found != nullptr) {
                if (log)
                    QS_LOG_INFO(logger(), found << Widen(info.m_szMacAddress));
                info.m_szMacAddress = GetMacAddressForVPN(info.m_szIfName, typeMap, macMap);
                if (log)
                    QS_LOG_INFO(logger(), L"GetNetworkInterfacesMacOSX: Changed MAC Address of "
                                              << Widen(info.m_szIfName) << L" ("
                                              << Widen(info.m_szDisplayName) << L") from " << Widen(mac)
                                              << L" to " << Widen(info.m_szMacAddress));
            }
        } else {
            if (log)
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfacesMacOSX: Found Interface without MAC Address - "
                                           << Widen(info.m_szIfName));
            info.m_szMacAddress = GetMacAddressForVPN(info.m_szIfName, typeMap, macMap);
        }
        if (log)
            QS_LOG_DEBUG(logger(), L"GetNetworkInterfacesMacOSX: Add IfName="
                                       << Widen(info.m_szIfName) << L" Display Name="
                                       << Widen(info.m_szDisplayName) << L" Type=" << Widen(info.m_szType)
                                       << L" MAC Address=" << Widen(info.m_szMacAddress) << L" IP="
                                       << Widen(info.m_szIpAddress));
    }
    return result;
}

bool NetworkIfHelper::GetNetworkInterfaceInfo(const std::string& name, NwIfInfo& info)
{
    return GetNetworkInterfaceInfoMacOSX(name, info);
}

bool NetworkIfHelper::GetNetworkInterfaceInfoMacOSX(const std::string& name, NwIfInfo& info)
{
    SystemConfigHelper reader(true);
    std::vector<InterfaceAddress> entries;
    int error = 0;
    if (!ReadInterfaceAddresses(entries, error)) {
        QS_LOG_ERROR(logger(), L"GetNetworkInterfaceInfoMacOSX: getifaddrs() failed with errno = " << error);
        return false;
    }
    for (const InterfaceAddress& e : entries) {
        if (!StringUtils::caseIgnoreCmp(e.name, name))
            continue;
        info.m_szIfName = e.name;
        if (e.family == IFADDR_FAMILY_NONE || (IsAddressFamily(e.family) && !IsLinkActive(e.flags)))
            continue;
        if (e.family == IFADDR_FAMILY_INET6 && e.address.size() == 16) {
            if (IsUnspecified6(e.address))
                continue;
            bool ok = false;
            const std::string text = Ipv6Text(e.address, ok);
            if (ok)
                info.m_szIpAddress = text;
            else
                QS_LOG_ERROR(logger(),
                             L"GetNetworkInterfaceInfoMacOSX: Failed to convert the IPv6 address to "
                             L"presentation format for interface: "
                                 << Widen(name));
        } else if (e.family == IFADDR_FAMILY_LINK) {
            try {
                if (e.address.size() == 6)
                    info.m_szMacAddress = CMacAddress(e.address, true).ToString();
                else if (Contains(e.name, "utun") || Contains(e.name, "ppp"))
                    info.m_szMacAddress = CMacAddress(GetMacAddress(0), true).ToString();
            } catch (const InvalidFormatException& ex) {
                QS_LOG_ERROR(logger(),
                             L"GetNetworkInterfaceInfoMacOSX: MAC Address is invalid - " << Widen(ex.what()));
            }
        } else if (e.family == IFADDR_FAMILY_INET && e.address.size() == 4) {
            uint32_t raw = 0;
            std::memcpy(&raw, e.address.data(), 4);
            if (raw != 0)
                info.m_szIpAddress = IpAddress(ntohl(raw)).toString();
        }
    }

    for (const auto& entry : reader.GetNetworkInterfaceInfoList(true)) {
        const SCNetworkIfInfo& record = entry.second;
        if (!record.m_szIfName.empty() && StringUtils::caseIgnoreCmp(record.m_szIfName, name)) {
            info.m_szDisplayName = record.m_szDisplayName;
            info.m_szType = GetIfType(record);
            break;
        }
    }

    std::string output;
    const bool started = PortListing().Get(entries, output);
    if (!started && !output.empty()) {
        QS_LOG_ERROR(logger(), L"GetNetworkInterfaceInfoMacOSX: Failed to execute '"
                                   << Widen(GET_NW_DEVICES_CMD) << L"' command ");
    } else {
        ParseHardwarePorts(output, [&](const std::string& device, const std::string& port) {
            if (!StringUtils::caseIgnoreCmp(device, name))
                return true;
            if (!StringUtils::caseIgnoreCmp(info.m_szDisplayName, port)) {
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfaceInfoMacOSX: Updating Display Name for "
                                           << Widen(name) << L" from '" << Widen(info.m_szDisplayName) << L"'"
                                           << L" to '" << Widen(port) << L"'.");
                info.m_szDisplayName = port;
            }
            const std::string t = GetIfType(name, port);
            if (!t.empty() && !StringUtils::caseIgnoreCmp(t, info.m_szType)) {
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfaceInfoMacOSX: Updating Interface Type for "
                                           << Widen(name) << L" from '" << Widen(info.m_szType) << L"'"
                                           << L" to '" << Widen(t) << L"'.");
                info.m_szType = t;
            }
            return false;
        });
    }

    if (info.m_szIfName.empty()) {
        QS_LOG_ERROR(logger(), L"GetNetworkInterfaceInfoMacOSX: No network interface found having name - "
                                   << Widen(name));
        return false;
    }
    QS_LOG_DEBUG(logger(), L"GetNetworkInterfaceInfoMacOSX: Found IfName="
                               << Widen(info.m_szIfName) << L" Display Name=" << Widen(info.m_szDisplayName)
                               << L" Type=" << Widen(info.m_szType) << L" MAC Address="
                               << Widen(info.m_szMacAddress) << L" IP=" << Widen(info.m_szIpAddress));
    return true;
}

bool NetworkIfHelper::GetNetworkInterfaceInfo(const std::string& name, SCNetworkIfInfo& info)
{
    SystemConfigHelper reader(true);
    for (const auto& entry : reader.GetNetworkInterfaceInfoList(true)) {
        const SCNetworkIfInfo& record = entry.second;
        if (!record.m_szIfName.empty() && StringUtils::caseIgnoreCmp(record.m_szIfName, name)) {
            info = record;
            break;
        }
    }
    if (!info.m_szIfName.empty()) {
        QS_LOG_DEBUG(logger(), L"GetNetworkInterfaceInfo: Found - [" << Widen(info.toString()) << L"]");
        return true;
    }
    QS_LOG_ERROR(logger(),
                 L"GetNetworkInterfaceInfo: No network interface found having name - " << Widen(name));
    return false;
}

std::string NetworkIfHelper::GetIfType(const SCNetworkIfInfo& info)
{
    const std::string hardware = StringUtils::toLower(info.m_szHardware);
    const std::string type = StringUtils::toLower(info.m_szType);
    const std::string subType = StringUtils::toLower(info.m_szSubType);
    const std::string ifName = StringUtils::toLower(info.m_szIfName);
    const std::string display = StringUtils::toLower(info.m_szDisplayName);
    if ((Contains(hardware, "ethernet") && Contains(type, "ethernet")) || Contains(display, "ethernet"))
        return AT_WIRED;
    if (Contains(hardware, "airport") || Contains(display, "airport") || Contains(display, "wi-fi"))
        return AT_WIRELESS;
    if (hardware.empty() || Contains(type, "vpn") || Contains(subType, "vpn") || Contains(ifName, "gpd"))
        return AT_VPN;
    return AT_OTHER;
}

std::string NetworkIfHelper::GetIfType(const std::string& deviceName, const std::string& displayName)
{
    std::string result;
    const std::string display = StringUtils::toLower(displayName);
    if (Contains(display, "ethernet"))
        result = AT_WIRED;
    else if (Contains(display, "airport") || Contains(display, "wi-fi"))
        result = AT_WIRELESS;
    else if (Contains(display, "gpd"))
        result = AT_VPN;
    const std::string& v = DetectInterfaceTypeFromDeviceName(deviceName, deviceName);
    QS_LOG_INFO(logger(), L"GetIfType: Detected Interface Type for '"
                              << Widen(displayName) << L" (" << Widen(deviceName) << L")' - " << Widen(v));
    if (!v.empty())
        result = v;
    return result;
}

const std::string& NetworkIfHelper::DetectInterfaceTypeFromDeviceName(const std::string& first,
                                                                      const std::string& second)
{
    QS_LOG_INFO(logger(), L"DetectInterfaceTypeFromDeviceName: Detecting Interface Type for '"
                              << Widen(second) << L" (" << Widen(first) << L")'.");
    const std::list<std::string> patterns = SystemUtils::GetVPNDeviceNamesList();
    if (patterns.empty())
        return kEmpty;
    const std::string device = StringUtils::toLower(second);
    for (const std::string& raw : patterns) {
        std::string p = StringUtils::toLower(StringUtils::trim(StringUtils::trim(raw, " \t\r\n"), "\""));
        if (p.empty())
            continue;
        const bool starFront = p.front() == '*';
        const bool starBack = p.size() > 1 && p.back() == '*';
        bool match = false;
        if (starFront && starBack) {
            const std::string core = p.substr(1, p.size() - 2);
            match = !core.empty() && Contains(device, core.c_str());
        } else if (starFront) {
            const std::string core = p.substr(1);
            match = !core.empty() && StringUtils::endsWith(device, core);
        } else if (p.back() == '*') {
            const std::string core = p.substr(0, p.size() - 1);
            match = !core.empty() && StringUtils::beginsWith(device, core);
        } else {
            match = Contains(device, p.c_str());
        }
        if (match)
            return AT_VPN;
    }
    return kEmpty;
}

} // namespace VELMAR_COMMON
