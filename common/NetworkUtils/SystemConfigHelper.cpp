#include "common/NetworkUtils/SystemConfigHelper.h"

#include <cstring>
#include <vector>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/SystemConfiguration/SCDynamicStore.h"

namespace VELMAR_COMMON {

using Logging::Widen;
using namespace qs_platform;

const std::string SystemConfigHelper::CISCO_VPN_STATS_CMD =
    std::string("/opt/cisco/anyconnect/bin/vpn ") + " stats | grep -i " + "\"Client Address (IPv4):\"";

namespace {

const char* const kCiscoAnyConnect = "cisco.anyconnect";
const char* const kGlobalProtect = "gpd.pan";
const char* const kCiscoClientAddress = "Client Address (IPv4):";

// Store texts pass through a 256-byte buffer: at most 255 bytes fit.
bool ConvertStoreText(const std::string& in, std::string& out)
{
    if (in.size() > 255)
        return false;
    out = in;
    return true;
}

} // namespace

#define SC_LOG_ERROR(expr)                                                                                   \
    do {                                                                                                     \
        if (m_bLogEnabled)                                                                                   \
            QS_LOG_ERROR(logger(), expr);                                                                    \
    } while (0)
#define SC_LOG_INFO(expr)                                                                                    \
    do {                                                                                                     \
        if (m_bLogEnabled)                                                                                   \
            QS_LOG_INFO(logger(), expr);                                                                     \
    } while (0)
#define SC_LOG_DEBUG(expr)                                                                                   \
    do {                                                                                                     \
        if (m_bLogEnabled)                                                                                   \
            QS_LOG_DEBUG(logger(), expr);                                                                    \
    } while (0)

Logger& SystemConfigHelper::logger()
{
    static Logger s_log("Common.SystemConfigHelper");
    return s_log;
}

SystemConfigHelper::SystemConfigHelper(bool logEnabled)
    : m_store(SCDynamicStoreCreate("QuillgateSentrelInterfaceInfoCache")), m_bLogEnabled(logEnabled)
{
    if (!m_store)
        throw std::string("Failed to create Dynamic Store Cache");
}

SystemConfigHelper::~SystemConfigHelper() = default;

std::map<std::string, SCNetworkIfInfo> SystemConfigHelper::GetNetworkInterfaceInfoList(bool log)
{
    std::map<std::string, SCNetworkIfInfo> result;
    std::map<std::string, SCNetworkIfInfo> services;
    if (!ReadNetworkInterfaceSetup(services)) {
        if (log)
            QS_LOG_ERROR(logger(),
                         L"GetNetworkInterfaceInfoList: Failed to read Network Interface Setup from "
                         L"System Configuration");
        return result;
    }
    if (!ReadNetworkInterfaceState(services)) {
        if (log)
            QS_LOG_ERROR(logger(),
                         L"GetNetworkInterfaceInfoList: Failed to read Network Interface State from "
                         L"System Configuration");
        return result;
    }

    std::map<std::string, IpAddress> ifAddresses;
    NetworkIfHelper::GetInterfaceNameIpAddressMap(ifAddresses, log);
    // The VPN list is asked for only when a service without addresses needs
    // it: a command less on every pass where all services have addresses.
    std::vector<std::string> vpnLines;
    bool vpnListRead = false;

    for (auto& entry : services) {
        SCNetworkIfInfo& info = entry.second;
        if (!info.m_lstIpAddressList.empty()) {
            if (log)
                QS_LOG_INFO(logger(), L"GetNetworkInterfaceInfoList: Sys Config Network Interface Info: "
                                          << Widen(info.toString()));
            result[info.m_szIfName] = info;
            continue;
        }
        if (log)
            QS_LOG_INFO(logger(), L"GetNetworkInterfaceInfoList: No ifName or ipAddress with service "
                                      << Widen(info.toString()));
        if (!vpnListRead) {
            NetworkIfHelper::PopulateVPNInterfaceInfo(vpnLines);
            vpnListRead = true;
        }
        bool listed = false;
        for (const std::string& line : vpnLines)
            if (line.find(info.m_szServiceId) != std::string::npos) {
                listed = true;
                break;
            }
        if (!listed) {
            // A service without addresses that is no VPN connection.
            if (log)
                QS_LOG_DEBUG(logger(), L"GetNetworkInterfaceInfoList: Service ID "
                                           << Widen(info.m_szServiceId)
                                           << L" not found in vpn interface list");
            continue;
        }
        if (log)
            QS_LOG_DEBUG(logger(),
                         L"GetNetworkInterfaceInfoList: Getting vpn interface ip addresses for service id "
                             << Widen(info.m_szServiceId));
        std::vector<std::string> tunnel;
        if (!NetworkIfHelper::GetVPNInterfaceIPAddressesForService(info.m_szServiceId, tunnel) ||
            tunnel.empty()) {
            if (log)
                QS_LOG_ERROR(logger(),
                             L"GetNetworkInterfaceInfoList: Failed to get VPN interface addresses from "
                             L"scutil command. VPN connection would be down");
            continue;
        }
        for (const auto& ifEntry : ifAddresses) {
            const std::string text = ifEntry.second.toString();
            bool match = false;
            for (const std::string& t : tunnel)
                if (t == text) {
                    match = true;
                    break;
                }
            if (!match)
                continue;
            if (log)
                QS_LOG_ERROR(logger(), L"GetNetworkInterfaceInfoList: Mapped serviceID "
                                           << Widen(info.m_szServiceId) << L" with ifName "
                                           << Widen(ifEntry.first) << L" Ip Address " << Widen(text));
            info.m_lstIpAddressList.push_back(text);
            info.m_szIfName = ifEntry.first;
            break;
        }
        result[info.m_szIfName] = info;
    }
    return result;
}

bool SystemConfigHelper::ReadNetworkInterfaceSetup(std::map<std::string, SCNetworkIfInfo>& services)
{
    if (!m_store) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceSetup: Local Dynamic Store Cache not created");
        return false;
    }
    const std::string pattern = SCDynamicStoreKeyCreateNetworkServiceEntity(
        kSCDynamicStoreDomainSetup, kSCCompAnyRegex, kSCEntNetInterface);
    if (pattern.empty()) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceSetup: Failed to create Network Service Setup Entity");
        return false;
    }
    const std::string prefix =
        SCDynamicStoreKeyCreate("%@/%@/%@/", {kSCDynamicStoreDomainSetup, kSCCompNetwork, kSCCompService});
    if (prefix.empty()) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceSetup: Failed to create Network Service Prefix Setup key");
        return false;
    }
    std::vector<std::string> keys;
    if (!m_store->CopyKeyList(pattern, keys) || keys.empty()) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceSetup: No Network Interface Service found in Dynamic Store");
        return true;
    }
    for (size_t index = 0; index < keys.size(); ++index) {
        SCNetworkIfInfo info;
        std::string id;
        if (!ParseComponent(keys[index], prefix, id)) {
            SC_LOG_DEBUG(L"ReadNetworkInterfaceSetup: Service ID not found for item at index - " << index);
            continue;
        }
        std::string converted;
        if (ConvertStoreText(id, converted)) {
            info.m_szServiceId = converted;
            ReadServiceSetupInfo(id, info);
        } else {
            SC_LOG_DEBUG(L"ReadNetworkInterfaceSetup: CFStringGetCString failed for item at index - "
                         << index);
        }
        auto it = services.find(info.m_szServiceId);
        if (it == services.end()) {
            services[info.m_szServiceId] = info;
        } else {
            SCNetworkIfInfo& known = it->second;
            known.m_szServiceId = info.m_szServiceId;
            known.m_szType = info.m_szType;
            known.m_szSubType = info.m_szSubType;
            known.m_szDisplayName = info.m_szDisplayName;
            known.m_szHardware = info.m_szHardware;
            known.m_szDeviceName = info.m_szDeviceName;
        }
    }
    return true;
}

bool SystemConfigHelper::ReadNetworkInterfaceState(std::map<std::string, SCNetworkIfInfo>& services)
{
    if (!m_store) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceState: Local Dynamic Store Cache not created");
        return false;
    }
    const std::string pattern = SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainState,
                                                                            kSCCompAnyRegex, kSCEntNetIPv4);
    if (pattern.empty()) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceState: Failed to create Network Service State Entity");
        return false;
    }
    const std::string prefix =
        SCDynamicStoreKeyCreate("%@/%@/%@/", {kSCDynamicStoreDomainState, kSCCompNetwork, kSCCompService});
    if (prefix.empty()) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceState: Failed to create Network Service Prefix State key");
        return false;
    }
    std::vector<std::string> keys;
    if (!m_store->CopyKeyList(pattern, keys)) {
        SC_LOG_ERROR(L"ReadNetworkInterfaceState: The Dynamic Store's keys could not be listed");
        return true;
    }
    if (keys.empty()) {
        // No service has an address yet.
        SC_LOG_INFO(L"ReadNetworkInterfaceState: No Network Interface Service found in Dynamic Store");
        return true;
    }
    for (size_t index = 0; index < keys.size(); ++index) {
        SCNetworkIfInfo info;
        std::string id;
        if (!ParseComponent(keys[index], prefix, id)) {
            SC_LOG_DEBUG(L"ReadNetworkInterfaceState: Service ID not found for item at index - " << index);
            continue;
        }
        std::string converted;
        if (ConvertStoreText(id, converted)) {
            info.m_szServiceId = converted;
            ReadServiceStateInfo(id, info);
        } else {
            SC_LOG_DEBUG(L"ReadNetworkInterfaceState: CFStringGetCString failed for item at index - "
                         << index);
        }
        auto it = services.find(info.m_szServiceId);
        if (it != services.end()) {
            it->second.m_szIfName = info.m_szIfName;
            it->second.m_lstIpAddressList = info.m_lstIpAddressList;
            continue;
        }
        // Only in the state part: how outside VPN clients appear.
        const std::string lowerId = StringUtils::toLower(info.m_szServiceId);
        if (lowerId.find(kCiscoAnyConnect) != std::string::npos) {
            std::map<std::string, IpAddress> ifAddresses;
            NetworkIfHelper::GetInterfaceNameIpAddressMap(ifAddresses, m_bLogEnabled);
            const IpAddress client = GetCiscoVPNIPAddress();
            if (!client.IsUnset()) {
                for (const auto& ifEntry : ifAddresses) {
                    const IpAddress& a = ifEntry.second;
                    const bool equal =
                        a.IsIPv4()
                            ? (client.IsIPv4() && a.GetIPv4Value() == client.GetIPv4Value())
                            : (!client.IsIPv4() &&
                               std::memcmp(&a.GetIPv6Value(), &client.GetIPv6Value(), sizeof(in6_addr)) == 0);
                    if (!equal)
                        continue;
                    info.m_szIfName = ifEntry.first;
                    info.m_lstIpAddressList.assign(1, client.toString());
                    break;
                }
            }
            if (info.m_szDisplayName.empty())
                info.m_szDisplayName = kCiscoAnyConnect;
            info.m_szSubType = kCiscoAnyConnect;
        } else if (lowerId.find(kGlobalProtect) != std::string::npos) {
            if (info.m_szDisplayName.empty())
                info.m_szDisplayName = kGlobalProtect;
            info.m_szSubType = kGlobalProtect;
        } else {
            if (info.m_szDisplayName.empty())
                info.m_szDisplayName = lowerId;
            info.m_szSubType = lowerId;
        }
        services[info.m_szServiceId] = info;
    }
    return true;
}

bool SystemConfigHelper::ReadServiceSetupInfo(const std::string& serviceId, SCNetworkIfInfo& info)
{
    SCDictionary service;
    if (CopyEntity(kSCDynamicStoreDomainSetup, serviceId, "", service)) {
        if (const std::string* name = service.GetString(kSCPropUserDefinedName)) {
            if (!ConvertStoreText(*name, info.m_szDisplayName))
                SC_LOG_DEBUG(L"ReadServiceSetupInfo: CFStringGetCString failed for User Defined Name");
        }
    }
    SCDictionary iface;
    if (!CopyEntity(kSCDynamicStoreDomainSetup, serviceId, kSCEntNetInterface, iface)) {
        SC_LOG_ERROR(L"ReadServiceSetupInfo: Interface key not found in Network Setup.");
        return true;
    }
    if (const std::string* type = iface.GetString(kSCPropNetInterfaceType)) {
        if (!ConvertStoreText(*type, info.m_szType))
            SC_LOG_DEBUG(L"ReadServiceSetupInfo: CFStringGetCString failed for Interface Type");
    }
    if (const std::string* sub = iface.GetString(kSCPropNetInterfaceSubType))
        ConvertStoreText(*sub, info.m_szSubType);
    if (const std::string* device = iface.GetString(kSCPropNetInterfaceDeviceName))
        ConvertStoreText(*device, info.m_szDeviceName);
    if (const std::string* hardware = iface.GetString(kSCPropNetInterfaceHardware))
        ConvertStoreText(*hardware, info.m_szHardware);
    return true;
}

bool SystemConfigHelper::ReadServiceStateInfo(const std::string& serviceId, SCNetworkIfInfo& info)
{
    SCDictionary ipv4;
    if (!CopyEntity(kSCDynamicStoreDomainState, serviceId, kSCEntNetIPv4, ipv4)) {
        SC_LOG_ERROR(L"ReadServiceStateInfo: IPv4 key not found in Network State.");
        return true;
    }
    if (const std::string* name = ipv4.GetString(kSCPropInterfaceName)) {
        if (!ConvertStoreText(*name, info.m_szIfName))
            SC_LOG_DEBUG(L"ReadServiceStateInfo: CFStringGetCString failed for Interface Name");
    }
    if (const std::vector<std::string>* addresses = ipv4.GetArray(kSCPropNetIPv4Addresses)) {
        for (const std::string& a : *addresses) {
            std::string text;
            if (ConvertStoreText(a, text))
                info.m_lstIpAddressList.push_back(text);
        }
    }
    return true;
}

bool SystemConfigHelper::ParseComponent(const std::string& key, const std::string& prefix,
                                        std::string& serviceId)
{
    if (!StringUtils::beginsWith(key, prefix))
        return false;
    const std::string rest = key.substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    serviceId = rest.substr(0, slash);
    return true;
}

bool SystemConfigHelper::CopyEntity(const std::string& domain, const std::string& serviceId,
                                    const std::string& entity, SCDictionary& value)
{
    const std::string key = serviceId.empty()
                                ? SCDynamicStoreKeyCreateNetworkGlobalEntity(domain, entity)
                                : SCDynamicStoreKeyCreateNetworkServiceEntity(domain, serviceId, entity);
    if (key.empty() || !m_store)
        return false;
    return m_store->CopyValue(key, value);
}

IpAddress SystemConfigHelper::GetCiscoVPNIPAddress()
{
    IpAddress result;
    std::string output;
    if (!SystemUtils::ExecuteCommand(CISCO_VPN_STATS_CMD, output) || output.empty())
        return result;
    const std::string text =
        StringUtils::trim(StringUtils::replace_all(output, kCiscoClientAddress, ""), " \t\r\n");
    try {
        result = IpAddress(text);
    } catch (const std::exception& e) {
        SC_LOG_ERROR(L"GetCiscoVPNIPAddress: Invalid IP Address - " << Widen(e.what()));
    }
    return result;
}

} // namespace VELMAR_COMMON
