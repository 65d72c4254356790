// NetworkIfHelper: switching interfaces, VPN service addresses, made-up
// hardware addresses and IPv6 address lists.
#include "common/NetworkUtils/NetworkIfHelper.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <net/if.h>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/NetworkUtils/InterfaceAddresses.h"
#include "common/NetworkUtils/InvalidFormatException.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/NetworkUtils/ToolCommand.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

namespace VELMAR_COMMON {

using Logging::Widen;

std::map<std::string, std::string> NetworkIfHelper::m_sIfNameMacAddrMap;
int32_t NetworkIfHelper::m_iVPNMacAddrCounter = 1;

namespace {

const char* const IPv4DictionarySearchString = "IPv4 : <dictionary> {";
const char* const IPv4AddressesArraySearchString = "Addresses : <array> {";
const char* const IPv4AddressesArrayEndSearchString = "}";

std::mutex g_vpnMacMutex;

// Runs a switching command; true only when it ran and exited with 0. errorText
// says what went wrong otherwise.
bool RunSwitchCommand(const std::string& command, std::string& output, std::string& errorText)
{
    const CommandResult r = RunCommand(ToolCommandLine(command));
    output = r.output;
    if (!r.started)
        errorText = "the command could not be started";
    else if (r.timedOut)
        errorText = "the command timed out";
    else if (r.exitStatus != 0)
        errorText = "the command exited with status " + std::to_string(r.exitStatus);
    return r.Succeeded();
}

} // namespace

bool NetworkIfHelper::ChangeNetworkIfStatus(const NwIfInfo& info, bool enable)
{
    QS_LOG_INFO(logger(), (enable ? L"ChangeNetworkIfStatus: Enabling the Network Interface = "
                                  : L"ChangeNetworkIfStatus: Disabling the Network Interface = ")
                              << Widen(info.m_szIfName));
    if (info.m_szType == AT_WIRELESS)
        return SetAirportPower(info, enable ? "on" : "off");
    return SetPortStatus(info.m_szIfName, enable ? "up" : "down");
}

bool NetworkIfHelper::SetPortStatus(const std::string& ifName, const std::string& status)
{
    std::string errorText;
    try {
        std::list<std::string> words = {IFCONFIG_CMD, ExecuteCommandHelper::GetEscapedArgument(ifName),
                                        status};
        std::string command;
        StringUtils::join(&command, words, ' ');
        std::string output;
        const bool ok = RunSwitchCommand(command, output, errorText);
        QS_LOG_DEBUG(logger(),
                     L"SetPortStatus: Command=" << Widen(command) << L" Messages=" << Widen(output));
        if (ok)
            return true;
    } catch (const std::exception& e) {
        errorText = e.what();
    }
    QS_LOG_ERROR(logger(), L"SetPortStatus: Setting port status to " << Widen(status) << L" failed for "
                                                                     << Widen(ifName) << L" Error - "
                                                                     << Widen(errorText));
    return false;
}

bool NetworkIfHelper::SetAirportPower(const NwIfInfo& info, const std::string& power)
{
    std::string errorText;
    try {
        std::list<std::string> words = {NETWORK_SETUP_CMD, "-setairportpower"};
        if (HostInfoUtil::IsSnowLeopardOrAbove())
            words.push_back(ExecuteCommandHelper::GetEscapedArgument(info.m_szIfName));
        words.push_back(power);
        std::string command;
        StringUtils::join(&command, words, ' ');
        std::string output;
        const bool ok = RunSwitchCommand(command, output, errorText);
        QS_LOG_DEBUG(logger(),
                     L"SetAirportPower: Command=" << Widen(command) << L" Messages=" << Widen(output));
        if (ok)
            return true;
    } catch (const std::exception& e) {
        errorText = e.what();
    }
    QS_LOG_ERROR(logger(), L"SetAirportPower: Error enabling Airport interface: "
                               << Widen(info.m_szIfName) << L" Error - " << Widen(errorText));
    return false;
}

bool NetworkIfHelper::ReleaseIP(const std::string& /*ifName*/)
{
    return false;
}

bool NetworkIfHelper::RenewIP(const std::string& /*ifName*/)
{
    return false;
}

bool NetworkIfHelper::PopulateVPNInterfaceInfo(std::vector<std::string>& lines)
{
    std::string output;
    if (!SystemUtils::ExecuteCommand(ToolCommandLine(GET_VPN_INTERFACES_CMD), output) || output.empty()) {
        QS_LOG_ERROR(logger(),
                     L"PopulateVPNInterfaceInfo: Failed to get VPN interface list. Command failed - "
                         << Widen(GET_VPN_INTERFACES_CMD));
        return false;
    }
    std::vector<std::string> all;
    StringUtils::split(&all, output, '\n', false);
    for (const std::string& line : all)
        if (line.find("VPN:") != std::string::npos)
            lines.push_back(StringUtils::trim(line, " \t\r\n"));
    return true;
}

bool NetworkIfHelper::GetVPNInterfaceIPAddressesForService(const std::string& serviceId,
                                                           std::vector<std::string>& addresses)
{
    if (serviceId.empty()) {
        QS_LOG_ERROR(logger(), L"GetVPNInterfaceIPAddressesForService: Empty service id");
        return false;
    }
    const std::string command = GET_VPN_INTERFACE_INFO + ExecuteCommandHelper::GetEscapedArgument(serviceId);
    std::string output;
    if (!SystemUtils::ExecuteCommand(ToolCommandLine(command), output)) {
        QS_LOG_ERROR(logger(), L"GetVPNInterfaceIPAddressesForService: Command Failed - " << Widen(command));
        return false;
    }
    const size_t dict = output.find(IPv4DictionarySearchString);
    if (dict == std::string::npos) {
        QS_LOG_ERROR(logger(),
                     L"GetVPNInterfaceIPAddressesForService: IPv4 : <dictionary> string not found. VPN "
                     L"connection may be down");
        return false;
    }
    const size_t array = output.find(IPv4AddressesArraySearchString, dict);
    if (array == std::string::npos) {
        QS_LOG_ERROR(logger(),
                     L"GetVPNInterfaceIPAddressesForService: Failed to get VPN interface IP address. "
                     L"'Addresses : <array> {' string not found. Scutil Command output - "
                         << Widen(output));
        return false;
    }
    const size_t begin = array + std::strlen(IPv4AddressesArraySearchString);
    const size_t end = output.find(IPv4AddressesArrayEndSearchString, begin);
    if (end == std::string::npos) {
        QS_LOG_ERROR(logger(),
                     L"GetVPNInterfaceIPAddressesForService: Failed to get VPN interface IP address. End "
                     L"of 'Addresses : <array> {' string not found. Scutil Command output - "
                         << Widen(output));
        return false;
    }
    const std::string block = StringUtils::trim(output.substr(begin, end - begin), " \t\r\n");
    std::vector<std::string> lines;
    StringUtils::split(&lines, block, '\n', false);
    QS_LOG_DEBUG(logger(),
                 L"GetVPNInterfaceIPAddressesForService: VPN ip addresses count - " << lines.size());
    if (lines.empty()) {
        QS_LOG_ERROR(logger(),
                     L"GetVPNInterfaceIPAddressesForService: Failed to get VPN interface IP address. No ip "
                     L"address string found in addresses array string - "
                         << Widen(block));
        return false;
    }
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string text = StringUtils::trim(line.substr(colon + 1), " \t\r\n");
        if (text.empty())
            continue;
        try {
            IpAddress check(text);
            (void)check;
            addresses.push_back(text);
        } catch (const std::exception& e) {
            QS_LOG_ERROR(logger(),
                         L"GetVPNInterfaceIPAddressesForService: Failed to get VPN interface IP address. "
                         L"Exception caught - "
                             << Widen(e.what()));
        }
    }
    return true;
}

std::string NetworkIfHelper::GetMacAddressForVPN(const std::string& ifName,
                                                 const std::map<std::string, std::string>& types,
                                                 const std::map<std::string, std::string>& macAddresses)
{
    std::lock_guard<std::mutex> lock(g_vpnMacMutex);
    auto known = m_sIfNameMacAddrMap.find(ifName);
    if (known != m_sIfNameMacAddrMap.end())
        return known->second;

    std::string base;
    bool raw = false;
    for (const std::string* wanted : {&AT_WIRELESS, &AT_WIRED}) {
        for (const auto& t : types) {
            if (t.second != *wanted)
                continue;
            auto mac = macAddresses.find(t.first);
            if (mac != macAddresses.end() && !mac->second.empty()) {
                base = mac->second;
                break;
            }
        }
        if (!base.empty())
            break;
    }
    if (base.empty()) {
        base = GetMacAddress(0);
        raw = true;
    }
    if (base.empty())
        return "";

    std::string result;
    try {
        std::string bytes = CMacAddress(base, raw).ToByteArray();
        const int32_t n = m_iVPNMacAddrCounter++;
        // The first byte takes 15 distinct steps of 16 (the 16th would give the
        // base's own first byte again); each further round of 15 also steps
        // the last byte, so up to 3840 names get distinct addresses.
        const int32_t step = (n - 1) % 15 + 1;
        const int32_t round = (n - 1) / 15;
        const unsigned b0 = static_cast<unsigned char>(bytes[0]);
        bytes[0] = static_cast<char>(((b0 | 0x02u) + 16u * static_cast<unsigned>(step)) % 256u);
        if (round > 0) {
            const unsigned b5 = static_cast<unsigned char>(bytes[5]);
            bytes[5] = static_cast<char>((b5 + static_cast<unsigned>(round)) % 256u);
        }
        result = CMacAddress(bytes, true).ToString();
    } catch (const InvalidFormatException&) {
        result = base;
    }
    m_sIfNameMacAddrMap[ifName] = result;
    return result;
}

void NetworkIfHelper::ResetMacAddressesForVPN()
{
    std::lock_guard<std::mutex> lock(g_vpnMacMutex);
    m_sIfNameMacAddrMap.clear();
    m_iVPNMacAddrCounter = 1;
}

void NetworkIfHelper::GetIPv6Interfaces(std::map<std::string, std::list<std::string>>& out)
{
    std::vector<InterfaceAddress> entries;
    int error = 0;
    if (!ReadInterfaceAddresses(entries, error)) {
        QS_LOG_ERROR(logger(), L"GetIPv6Interfaces: getifaddrs() failed with errno = " << error);
        return;
    }
    std::map<std::string, std::string> hardware;
    std::map<std::string, std::list<IpAddress>> kept;
    static const char kZero[16] = {0};
    for (const InterfaceAddress& e : entries) {
        if (e.family == IFADDR_FAMILY_NONE || (e.flags & IFF_LOOPBACK))
            continue;
        if (e.family == IFADDR_FAMILY_LINK) {
            if (e.address.size() != 6) {
                hardware[e.name] = "";
                continue;
            }
            try {
                const std::string text = CMacAddress(e.address, true).ToString();
                hardware[e.name] = text;
                QS_LOG_DEBUG(logger(), L"GetIPv6Interfaces: Found Adapter. Name: "
                                           << Widen(e.name) << L" Mac Address: " << Widen(text));
            } catch (const InvalidFormatException& ex) {
                QS_LOG_ERROR(logger(), L"GetIPv6Interfaces: MAC Address is invalid - " << Widen(ex.what()));
            }
        } else if (e.family == IFADDR_FAMILY_INET6 && e.address.size() == 16) {
            if (std::memcmp(e.address.data(), kZero, 16) == 0)
                continue;
            char text[46] = {0};
            in6_addr a6;
            std::memcpy(&a6, e.address.data(), 16);
            if (inet_ntop(AF_INET6, &a6, text, sizeof text) == nullptr) {
                QS_LOG_ERROR(logger(),
                             L"GetIPv6Interfaces: Failed to convert the IPv6 address to presentation "
                             L"format for interface: "
                                 << Widen(e.name));
                continue;
            }
            QS_LOG_DEBUG(logger(), L"GetIPv6Interfaces: IPv6 Address: " << Widen(text) << L" for Interface: "
                                                                        << Widen(e.name));
            try {
                IpAddress ip{std::string(text)};
                if (IsValidIp2(IFADDR_FAMILY_INET6, text)) {
                    kept[e.name].push_back(ip);
                    QS_LOG_DEBUG(logger(), L"GetIPv6Interfaces: Found Adapter. Name: "
                                               << Widen(e.name) << L" IP Address: " << Widen(text));
                }
            } catch (const std::exception& ex) {
                QS_LOG_ERROR(logger(), L"GetIPv6Interfaces: Exception occurred - " << Widen(ex.what()));
            }
        }
    }
    for (const auto& entry : kept) {
        auto hw = hardware.find(entry.first);
        if (hw == hardware.end())
            continue;
        std::list<std::string>& list = out[hw->second];
        for (const IpAddress& ip : entry.second)
            list.push_back(ip.toString());
    }
}

} // namespace VELMAR_COMMON
