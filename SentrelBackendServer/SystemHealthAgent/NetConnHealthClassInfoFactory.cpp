#include "SentrelBackendServer/SystemHealthAgent/NetConnHealthClassInfoFactory.h"

#include <cstdio>
#include <exception>
#include <set>

#include <json/value.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::NetConnInfo;
using VELMAR_COMMON::NetworkIfHelper;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId NET_CONN_CHECK_TEXT = static_cast<TextId>(445);
constexpr TextId NET_CONN_MISSING_APP_TEXT = static_cast<TextId>(446);
constexpr TextId NET_CONN_REM_START_FAILED_TEXT = static_cast<TextId>(447);
constexpr TextId NET_CONN_DISCONNECT_OTHER_TEXT = static_cast<TextId>(448);
constexpr TextId NET_CONN_DISCONNECT_NOT_ALLOWED_TEXT = static_cast<TextId>(449);
constexpr TextId NET_CONN_INVALID_RESPONSE_TEXT = static_cast<TextId>(451);
constexpr TextId NET_CONN_LIST_NOT_ALLOWED_TEXT = static_cast<TextId>(453);
constexpr TextId NET_CONN_ACTIVE_TEXT = static_cast<TextId>(454);
constexpr TextId NET_CONN_ONLY_ONE_ALLOWED_TYPE_TEXT = static_cast<TextId>(469);
constexpr TextId NET_CONN_ONLY_ONE_ALLOWED_TYPES_TEXT = static_cast<TextId>(470);
constexpr TextId NET_CONN_ONLY_ONE_WITH_VPN_ALLOWED_TYPE_TEXT = static_cast<TextId>(471);
constexpr TextId NET_CONN_ONLY_ONE_WITH_VPN_ALLOWED_TYPES_TEXT = static_cast<TextId>(472);
constexpr TextId NET_CONN_ALLOWED_TYPES_TEXT = static_cast<TextId>(473);
constexpr TextId NET_CONN_ALLOWED_TYPE_TEXT = static_cast<TextId>(474);
constexpr TextId NET_CONN_DISCONNECTED_TEXT = static_cast<TextId>(663);

constexpr unsigned char kVpnCode = 3;
const wchar_t* const kActionLog = L"ProcessNetConnAllowedTypeRemediationActionAttr: ";

std::wstring Join(const std::list<std::wstring>& names)
{
    return StringUtils::convertListToString(names, true);
}

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text, false);
}

// First byte of the attribute; false when it is absent (an empty value reads 0).
bool FirstByte(const CApplicationInfo& app, UINT16 id, unsigned char& value)
{
    auto found = app.m_attributeMap.find(id);
    if (found == app.m_attributeMap.end())
        return false;
    value = found->second.m_strValue.empty() ? 0 : static_cast<unsigned char>(found->second.m_strValue[0]);
    return true;
}

// A text attribute; a value past what the 16-bit length holds is cut at a
// character boundary.
HRESULT TextAttribute(UINT16 id, const wchar_t* what, const std::string& text, CAttribute& attribute)
{
    std::string value = text;
    if (value.size() > HealthListAttribute::kMaxValueBytes) {
        std::size_t cut = HealthListAttribute::kMaxValueBytes;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut;
        value.resize(cut);
        QS_LOG_ERROR(CNetConnHealthClassInfoFactory::logger(),
                     L"GetHealth: " << what << L" cut to " << cut << L" of " << text.size() << L" bytes");
    }
    attribute = CAttribute(id, value);
    return 0;
}

void RecordFailedChecks(CShaMessages& messages, const Json::Value& notAllowed)
{
    messages.AddFailedCheck(MessageConstants::MK_NETCONN_TYPES_CHECK, "failed");
    messages.AddFailedCheck(MessageConstants::MK_NETCONN_NOT_ALLOWED, notAllowed);
}

void RecordTypesCheck(CShaMessages& messages)
{
    messages.AddFailedCheck(MessageConstants::MK_NETCONN_TYPES_CHECK, "failed");
}

template <typename T> void SetBit(T& value, signed char bit, bool on)
{
    if (bit < 0 || bit >= static_cast<signed char>(sizeof(T) * 8))
        return;
    using U = std::make_unsigned_t<T>;
    const U mask = static_cast<U>(U{1} << bit);
    U raw = static_cast<U>(value);
    raw = on ? static_cast<U>(raw | mask) : static_cast<U>(raw & static_cast<U>(~mask));
    value = static_cast<T>(raw);
}

template <typename T> bool TestBit(T value, signed char bit)
{
    if (bit < 0 || bit >= static_cast<signed char>(sizeof(T) * 8))
        return false;
    using U = std::make_unsigned_t<T>;
    return (static_cast<U>(value) >> bit) & 1u;
}

} // namespace

namespace VELMAR_COMMON {

void BitSet8(signed char& value, signed char bit, bool on)
{
    SetBit(value, bit, on);
}
void BitSet16(short& value, signed char bit, bool on)
{
    SetBit(value, bit, on);
}
void BitSet32(int& value, signed char bit, bool on)
{
    SetBit(value, bit, on);
}
bool BitTest8(signed char value, signed char bit)
{
    return TestBit(value, bit);
}
bool BitTest16(short value, signed char bit)
{
    return TestBit(value, bit);
}
bool BitTest32(int value, signed char bit)
{
    return TestBit(value, bit);
}
void BitFlip8(signed char& value, signed char bit)
{
    SetBit(value, bit, !TestBit(value, bit));
}
void BitFlip16(short& value, signed char bit)
{
    SetBit(value, bit, !TestBit(value, bit));
}
void BitFlip32(int& value, signed char bit)
{
    SetBit(value, bit, !TestBit(value, bit));
}

} // namespace VELMAR_COMMON

const VELMAR_COMMON::Logger& CNetConnHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURI.NetConnHealthClassInfoFactory");
    return s_logger;
}

CNetConnHealthClassInfoFactory::CNetConnHealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(kClassId, MessageConstants::MK_NETWORK_CONNECTIONS, config)
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    if (m_config != nullptr)
        m_bEnableCollectHealth = m_config->getEnableCollectHealth(kClassId);
}

void CNetConnHealthClassInfoFactory::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    QS_LOG_DEBUG(logger(), L"setHealthClassInfoConfig: new health class configuration");
    m_config = config;
}

bool CNetConnHealthClassInfoFactory::IsValidIP(const std::string& ip)
{
    return ip != "0.0.0.0" && !StringUtils::beginsWith(ip, std::string("127.0.0."));
}

uint32_t CNetConnHealthClassInfoFactory::GetNetworkInterfaceTypeFromString(const std::string& type)
{
    if (StringUtils::caseIgnoreCmp(type, NetworkIfHelper::AT_WIRED))
        return 1;
    if (StringUtils::caseIgnoreCmp(type, NetworkIfHelper::AT_WIRELESS))
        return 2;
    if (StringUtils::caseIgnoreCmp(type, NetworkIfHelper::AT_VPN))
        return 3;
    return 4;
}

BOOL CNetConnHealthClassInfoFactory::UpdateActiveNetConnList()
{
    m_activeConnections.clear();
    std::vector<VELMAR_COMMON::NwIfInfo> records;
    std::map<std::string, std::list<std::string>> ipv6;
    try {
        records = NetworkIfHelper::GetNetworkInterfaces(true, false);
        NetworkIfHelper::GetIPv6Interfaces(ipv6);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(),
                     L"UpdateActiveNetConnList: Cannot list network interfaces - " << Widen(e.what()));
        return FALSE;
    }
    for (const VELMAR_COMMON::NwIfInfo& record : records) {
        if (record.m_bIsIPv6 || !IsValidIP(record.m_szIpAddress))
            continue;
        // Adapters without a hardware address share the key "": their IPv6
        // addresses cannot be told apart, so none is taken.
        std::list<std::string> addresses;
        auto found = record.m_szMacAddress.empty() ? ipv6.end() : ipv6.find(record.m_szMacAddress);
        if (found != ipv6.end())
            addresses = found->second;
        QS_LOG_INFO(logger(), L"UpdateActiveNetConnList: Adding Network Adapter Info - IfName="
                                  << Widen(record.m_szIfName) << L" Display Name="
                                  << Widen(record.m_szDisplayName) << L" Type=" << Widen(record.m_szType)
                                  << L" MAC Address=" << Widen(record.m_szMacAddress) << L" IP="
                                  << Widen(record.m_szIpAddress) << L" IPv6="
                                  << Widen(StringUtils::convertListToString(addresses, true)));
        NetConnInfo info(0, 0, record.m_szIfName, record.m_szDisplayName, record.m_szMacAddress,
                         record.m_szIpAddress, addresses);
        info.m_interfaceType = GetNetworkInterfaceTypeFromString(record.m_szType);
        info.m_statusWord = 1;
        m_activeConnections[record.m_szIfName] = info;
    }
    return TRUE;
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveConnCount(CAttribute& attribute) const
{
    attribute =
        CAttribute(kActiveConnCount, std::string(1, static_cast<char>(m_activeConnections.size() & 0xFF)));
    return 0;
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnName(const NetConnInfo& info, CAttribute& attribute)
{
    return TextAttribute(kActiveConnName, L"ActiveConnName", info.m_name, attribute);
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnDeviceName(const NetConnInfo& info,
                                                                   CAttribute& attribute)
{
    return TextAttribute(kActiveConnDeviceName, L"ActiveConnDeviceName", info.m_deviceName, attribute);
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnPhysicalAddress(const NetConnInfo& info,
                                                                        CAttribute& attribute)
{
    return TextAttribute(kActiveConnPhysicalAddress, L"ActiveConnPhysicalAddress", info.m_physicalAddress,
                         attribute);
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnInterfaceType(const NetConnInfo& info,
                                                                      CAttribute& attribute)
{
    const std::string value = info.m_interfaceType == 0
                                  ? std::string()
                                  : std::string(1, static_cast<char>(info.m_interfaceType & 0xFF));
    attribute = CAttribute(kActiveConnInterfaceType, value);
    return 0;
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnIPAddress(const NetConnInfo& info,
                                                                  CAttribute& attribute)
{
    return TextAttribute(kActiveConnIPAddress, L"ActiveConnIPAddress", info.m_ipAddress, attribute);
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnIPv6Address(const NetConnInfo& info,
                                                                    CAttribute& attribute)
{
    std::string value;
    std::size_t added = 0;
    for (const std::string& address : info.m_ipv6Addresses) {
        if (!HealthListAttribute::AppendEntry(value, address)) {
            QS_LOG_ERROR(logger(), L"GetHealth: ActiveConnIPv6Address attribute full; left out "
                                       << info.m_ipv6Addresses.size() - added << L" addresses of "
                                       << Widen(info.m_name));
            break;
        }
        ++added;
    }
    attribute = CAttribute(kActiveConnIPv6Address, value);
    return 0;
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnStatusWord(const NetConnInfo& info,
                                                                   CAttribute& attribute)
{
    attribute = CAttribute(kActiveConnStatusWord, std::string(1, static_cast<char>(info.m_statusWord)));
    return 0;
}

HRESULT CNetConnHealthClassInfoFactory::GetActiveNetConnInfo(const NetConnInfo& info, CApplicationInfo& app)
{
    using Builder = HRESULT (*)(const NetConnInfo&, CAttribute&);
    static const Builder builders[] = {
        GetActiveNetConnName,          GetActiveNetConnDeviceName, GetActiveNetConnPhysicalAddress,
        GetActiveNetConnInterfaceType, GetActiveNetConnIPAddress,  GetActiveNetConnIPv6Address,
        GetActiveNetConnStatusWord};
    for (Builder build : builders) {
        CAttribute attribute;
        build(info, attribute);
        if (!attribute.m_strValue.empty())
            app.AddAttribute(attribute);
    }
    return 0;
}

HRESULT CNetConnHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    UpdateActiveNetConnList();
    QS_LOG_INFO(logger(),
                L"GetHealth: Number of Active Network Connections - " << m_activeConnections.size());

    CApplicationInfo countApp;
    countApp.m_strName = StringUtils::convertWideStringToString(m_applicationName);
    countApp.m_hrStatus = 0;
    CAttribute count;
    GetActiveConnCount(count);
    countApp.AddAttribute(count);

    SetRecordHeader(info);
    info.AddApplication(countApp);
    for (const auto& [key, connection] : m_activeConnections) {
        CApplicationInfo app;
        app.m_strName = key;
        app.m_hrStatus = 0;
        GetActiveNetConnInfo(connection, app);
        if (app.m_attributeMap.empty())
            continue;
        QS_LOG_INFO(logger(), L"GetHealth: Adding Active Network Connection - " << Widen(key));
        info.AddApplication(app);
    }
    return HEALTH_CLASS_S_OK;
}

HRESULT CNetConnHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8, BOOL remediate,
                                                              CShaMessages& messages,
                                                              CRemediationHandler& handler)
{
    CNetConnRemediationHandler* netConn = nullptr;
    Verdict verdict;
    verdict.log = &logger();
    verdict.followsNotification = true;
    verdict.headerText = CTextStore::GetTextFromResource(NET_CONN_CHECK_TEXT);
    verdict.missingAppText = CTextStore::GetTextFromResource(NET_CONN_MISSING_APP_TEXT);
    verdict.appDescription = "WindowsNetConn application";
    verdict.statusName = "NetConn";
    verdict.castHandler = [&netConn](CRemediationHandler& h) {
        netConn = dynamic_cast<CNetConnRemediationHandler*>(&h);
        return netConn != nullptr;
    };
    verdict.tryAgainText = CTextStore::GetTextFromResource(NET_CONN_REM_START_FAILED_TEXT);
    verdict.actions = [this, &netConn](bool remediateNow, bool notify, const CApplicationInfo& app,
                                       CShaMessages& local, Json::Value&) {
        return ProcessNetConnAllowedTypeRemediationActionAttr(app, remediateNow, local, netConn, notify);
    };
    return ProcessVerdict(info, remediate, messages, handler, verdict);
}

HRESULT CNetConnHealthClassInfoFactory::ParseNetConnAllowedTypeList(const std::string& list,
                                                                    std::list<std::wstring>& names)
{
    static const wchar_t* const kNames[] = {L"Unknown", L"Wired", L"Wireless", L"VPN", L"Others"};
    names.clear();
    for (char byte : list) {
        const unsigned code = static_cast<unsigned char>(byte);
        if (code > 4) {
            QS_LOG_DEBUG(
                logger(),
                L"ParseNetConnAllowedTypeList: Unknown Network Connection Type received from server - "
                    << code);
            continue;
        }
        names.push_back(kNames[code]);
    }
    return 0;
}

void CNetConnHealthClassInfoFactory::CreateAllowedTypeRemediationMsg(unsigned char allowedType,
                                                                     const std::list<std::wstring>& names,
                                                                     std::wstring& message)
{
    const std::wstring joined = Join(names);
    const bool several = joined.find(L',') != std::wstring::npos;
    switch (allowedType) {
    case 1:
        message = CTextStore::GetFormattedTextFromResource(several ? NET_CONN_ONLY_ONE_ALLOWED_TYPES_TEXT
                                                                   : NET_CONN_ONLY_ONE_ALLOWED_TYPE_TEXT,
                                                           joined.c_str());
        break;
    case 2:
        message =
            CTextStore::GetFormattedTextFromResource(several ? NET_CONN_ONLY_ONE_WITH_VPN_ALLOWED_TYPES_TEXT
                                                             : NET_CONN_ONLY_ONE_WITH_VPN_ALLOWED_TYPE_TEXT,
                                                     joined.c_str());
        break;
    case 3:
        message = CTextStore::GetFormattedTextFromResource(
            several ? NET_CONN_ALLOWED_TYPES_TEXT : NET_CONN_ALLOWED_TYPE_TEXT, joined.c_str());
        break;
    default:
        message = CTextStore::GetTextFromResource(NET_CONN_INVALID_RESPONSE_TEXT);
        break;
    }
}

HRESULT CNetConnHealthClassInfoFactory::ProcessNetConnAllowedTypeRemediationActionAttr(
    const CApplicationInfo& app, BOOL remediate, CShaMessages& messages, CNetConnRemediationHandler* handler,
    BOOL notify)
{
    const ConnectionMap connections = m_activeConnections;

    unsigned char action = 0;
    if (!FirstByte(app, VELMAR_COMMON::NetConnAllowedTypeRemediationAction, action)) {
        QS_LOG_INFO(
            logger(),
            kActionLog
                << L"Reply from Server does not contain NetConnAllowedTypeRemediationAction attribute");
        return HEALTH_CLASS_S_OK;
    }
    unsigned char allowedType = 0;
    if (!FirstByte(app, VELMAR_COMMON::NetConnAllowedType, allowedType)) {
        QS_LOG_ERROR(logger(),
                     kActionLog << L"Reply from Server does not contain NetConnAllowedType attribute");
        RecordTypesCheck(messages);
        return HEALTH_CLASS_E_FAIL;
    }
    if (allowedType == 0) {
        QS_LOG_ERROR(logger(), kActionLog << L"NetConnAllowedType attribute has invalid value "
                                          << static_cast<unsigned>(allowedType));
        RecordTypesCheck(messages);
        return HEALTH_CLASS_E_FAIL;
    }
    auto listAttribute = app.m_attributeMap.find(VELMAR_COMMON::NetConnAllowedTypeList);
    if (listAttribute == app.m_attributeMap.end()) {
        QS_LOG_ERROR(logger(),
                     kActionLog << L"Reply from Server does not contain NetConnAllowedTypeList attribute");
        RecordTypesCheck(messages);
        return HEALTH_CLASS_E_FAIL;
    }
    std::list<std::wstring> typeNames;
    ParseNetConnAllowedTypeList(listAttribute->second.m_strValue, typeNames);
    std::string codes = listAttribute->second.m_strValue;
    if (allowedType == 2)
        codes += static_cast<char>(kVpnCode);

    std::list<std::wstring> allowed;
    std::list<std::wstring> notAllowed;
    Json::Value notAllowedArray(Json::arrayValue);
    std::map<unsigned char, std::list<std::wstring>> groups;
    for (const auto& [key, connection] : connections) {
        if (connection.m_name.empty())
            continue;
        const std::wstring name = Wide(connection.m_name);
        const unsigned char type = static_cast<unsigned char>(connection.m_interfaceType);
        if (codes.find(static_cast<char>(type)) == std::string::npos) {
            QS_LOG_DEBUG(logger(),
                         kActionLog << L"Adding network interface '" << name << L"' to not allowed list.");
            notAllowed.push_back(name);
            notAllowedArray.append(connection.m_name);
            continue;
        }
        QS_LOG_DEBUG(logger(), kActionLog << L"Adding network interface '" << name << L"' to allowed list.");
        if (allowedType == 2 && type == kVpnCode) {
            groups[kVpnCode].push_back(name);
        } else {
            allowed.push_back(name);
            groups[type].push_back(name);
        }
    }

    if (!codes.empty() && action != 0 && (allowedType == 1 || allowedType == 2)) {
        std::list<std::wstring> vpn;
        if (allowedType == 2) {
            vpn = groups[kVpnCode];
            groups.erase(kVpnCode);
        }
        std::list<std::wstring> kept;
        std::list<std::wstring> drop;
        // A code listed twice names its group once: the kept group must not
        // also be dropped.
        std::set<unsigned char> walked;
        for (char c : codes) {
            const unsigned char code = static_cast<unsigned char>(c);
            if (!walked.insert(code).second)
                continue;
            auto group = groups.find(code);
            if (group == groups.end() || group->second.empty())
                continue;
            if (kept.empty())
                kept = group->second;
            else
                drop.insert(drop.end(), group->second.begin(), group->second.end());
        }
        kept.insert(kept.end(), vpn.begin(), vpn.end());
        QS_LOG_DEBUG(
            logger(),
            kActionLog << L"Updating list of Network connections allowed and not allowed based on priority.");
        allowed = kept;
        for (const std::wstring& name : drop) {
            notAllowed.push_back(name);
            notAllowedArray.append(StringUtils::convertWideStringToString(name));
        }
    }
    QS_LOG_DEBUG(logger(), kActionLog << L"List of Network Connections Allowed: [" << Join(allowed) << L"]");
    QS_LOG_DEBUG(logger(), kActionLog << L"List of Network Connections Not Allowed (to Disconnect): ["
                                      << Join(notAllowed) << L"]");

    std::wstring policy;
    CreateAllowedTypeRemediationMsg(allowedType, typeNames, policy);
    messages.AddMessage(policy);

    if (!remediate) {
        QS_LOG_INFO(logger(), kActionLog
                                  << L"Reply from Server contains NetConnAllowedTypeRemediationActionAttr "
                                     L"attribute. Remediate is False");
        messages.AddMessage(CTextStore::GetTextFromResource(NET_CONN_DISCONNECT_OTHER_TEXT));
        RecordFailedChecks(messages, notAllowedArray);
        return HEALTH_CLASS_S_OK;
    }
    if (handler == nullptr) {
        QS_LOG_ERROR(logger(),
                     kActionLog << L"Remediation failed. Internal Error - NULL Remediation Object.");
        messages.AddMessage(CTextStore::GetTextFromResource(NET_CONN_DISCONNECT_OTHER_TEXT));
        RecordFailedChecks(messages, notAllowedArray);
        return HEALTH_CLASS_E_FAIL;
    }

    const std::wstring notAllowedText = Join(notAllowed);
    HRESULT result = HEALTH_CLASS_S_OK;
    switch (action) {
    case 2: {
        if (notAllowed.empty()) {
            // Nothing to drop: not a failure, and no empty request to the handler.
            QS_LOG_INFO(logger(), kActionLog << L"No Network Connection to disconnect");
            break;
        }
        std::wstring disconnected;
        std::wstring notDisconnected;
        result = static_cast<HRESULT>(
            handler->DisconnectNetworkConnections(notify, notAllowed, disconnected, notDisconnected));
        if (result < 0)
            QS_LOG_ERROR(logger(), kActionLog << L"DisconnectNetworkConnections failed. Error - " << result);
        QS_LOG_INFO(logger(), kActionLog << L"Network Connections Disconnected - [" << disconnected << L"]");
        QS_LOG_INFO(logger(),
                    kActionLog << L"Network Connections Not Disconnected - [" << notDisconnected << L"]");
        if (!disconnected.empty())
            messages.AddMessage(
                CTextStore::GetFormattedTextFromResource(NET_CONN_DISCONNECTED_TEXT, disconnected.c_str()));
        if (!notDisconnected.empty()) {
            messages.AddMessage(CTextStore::GetFormattedTextFromResource(NET_CONN_LIST_NOT_ALLOWED_TEXT,
                                                                         notDisconnected.c_str()));
            std::list<std::string> names;
            StringUtils::split(&names, StringUtils::convertWideStringToString(notDisconnected), ',', true);
            Json::Value remaining(Json::arrayValue);
            for (const std::string& name : names)
                if (!name.empty())
                    remaining.append(name);
            if (!remaining.empty())
                RecordFailedChecks(messages, remaining);
        }
        break;
    }
    case 1:
        QS_LOG_ERROR(logger(),
                     kActionLog << L"Disabling Not Allowed Network Connections not supported on Mac OS X. ");
        result = HEALTH_CLASS_E_FAIL;
        break;
    case 0:
        QS_LOG_INFO(logger(), kActionLog
                                  << L"Reply from Server contains NetConnAllowedTypeRemediationActionAttr "
                                     L"attribute. No remediation action specified for Allowed Type Network "
                                     L"Connections ");
        break;
    default:
        QS_LOG_ERROR(logger(), kActionLog
                                   << L"Reply from Server contains NetConnAllowedTypeRemediationActionAttr "
                                      L"attribute. Unknown remediation action specified for Allowed Type "
                                      L"Network Connections "
                                   << static_cast<unsigned>(action));
        result = HEALTH_CLASS_E_FAIL;
        break;
    }
    if (action != 2 && !notAllowed.empty()) {
        messages.AddMessage(
            CTextStore::GetFormattedTextFromResource(NET_CONN_LIST_NOT_ALLOWED_TEXT, notAllowedText.c_str()));
        RecordFailedChecks(messages, notAllowedArray);
    }

    if ((allowedType == 1 || allowedType == 2) && allowed.size() >= 2)
        messages.AddMessage(
            CTextStore::GetFormattedTextFromResource(NET_CONN_ACTIVE_TEXT, Join(allowed).c_str()));
    messages.AddMessage(CTextStore::GetTextFromResource(NET_CONN_DISCONNECT_NOT_ALLOWED_TEXT));
    return result;
}

std::string CNetConnHealthClassInfoFactory::GetPhysicalMACAddress(const unsigned char* bytes,
                                                                  unsigned int count)
{
    std::string text;
    for (unsigned int i = 0; bytes != nullptr && i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (!text.empty())
            text += ':';
        text += pair;
    }
    return text;
}

void CNetConnHealthClassInfoFactory::GetNotAllowedConnectionList(unsigned char, const std::string& codes,
                                                                 const ConnectionMap& connections,
                                                                 std::list<std::wstring>& out)
{
    for (const auto& [key, connection] : connections) {
        if (connection.m_name.empty())
            continue;
        if (codes.find(static_cast<char>(connection.m_interfaceType & 0xFF)) == std::string::npos)
            out.push_back(Wide(connection.m_name));
    }
}
