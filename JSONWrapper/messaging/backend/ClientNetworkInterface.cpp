#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "common/NetworkUtils/InvalidFormatException.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/SystemUtils/StringUtils.h"

using JSON_WRAPPER::MessageConstants;

CClientNetworkInterface::CClientNetworkInterface() : m_eIfType(INTERFACE_OTHER), m_bIsIPv6(false) {}

CClientNetworkInterface::CClientNetworkInterface(const std::wstring& ifName, tagInterfaceType type,
                                                 const std::wstring& displayName, const std::string& mac,
                                                 const std::string& ip, bool isIPv6)
    : m_eIfType(type), m_wsDisplayName(displayName), m_wsIfName(ifName), m_sIpAddress(ip),
      m_sMacAddress(NormalizeMac(mac)), m_bIsIPv6(isIPv6)
{
}

std::string CClientNetworkInterface::GetIfTypeAsString() const
{
    return GetIfTypeAsString(m_eIfType);
}

std::string CClientNetworkInterface::GetIfTypeAsString(int type)
{
    switch (type) {
    case INTERFACE_WIRED:
        return MessageConstants::AT_WIRED;
    case INTERFACE_WIRELESS:
        return MessageConstants::AT_WIRELESS;
    case INTERFACE_VPN:
        return MessageConstants::AT_VPN;
    default:
        return MessageConstants::AT_OTHER;
    }
}

tagInterfaceType CClientNetworkInterface::ParseIfType(const std::string& type)
{
    if (StringUtils::caseIgnoreCmp(type, MessageConstants::AT_WIRED)) {
        return INTERFACE_WIRED;
    }
    if (StringUtils::caseIgnoreCmp(type, MessageConstants::AT_WIRELESS)) {
        return INTERFACE_WIRELESS;
    }
    if (StringUtils::caseIgnoreCmp(type, MessageConstants::AT_VPN)) {
        return INTERFACE_VPN;
    }
    return INTERFACE_OTHER;
}

void CClientNetworkInterface::SetIfType(const std::string& type)
{
    m_eIfType = ParseIfType(type);
}

std::string CClientNetworkInterface::NormalizeMac(const std::string& mac)
{
    if (mac.empty()) {
        return mac;
    }
    try {
        return VELMAR_COMMON::CMacAddress(mac, false).GetCanonicalForm();
    } catch (const VELMAR_COMMON::InvalidFormatException& e) {
        throw VELMAR_COMMON::InvalidFormatException("Invalid Mac address: " + mac +
                                                    " Exception: " + e.what());
    }
}

void CClientNetworkInterface::SetMacAddress(const std::string& mac)
{
    m_sMacAddress = NormalizeMac(mac);
}

void CClientNetworkInterface::Update(const CClientNetworkInterface& other)
{
    m_wsIfName = other.m_wsIfName;
    m_wsDisplayName = other.m_wsDisplayName;
    m_eIfType = other.m_eIfType;
    SetMacAddress(other.m_sMacAddress);
    m_sIpAddress = other.m_sIpAddress;
    m_bIsIPv6 = other.m_bIsIPv6;
}

std::string CClientNetworkInterface::ToString() const
{
    return "IfName=" + StringUtils::convertWideStringToString(m_wsIfName) + " IfType=" + GetIfTypeAsString() +
           " DisplayName=" + StringUtils::convertWideStringToString(m_wsDisplayName) +
           " MAC=" + m_sMacAddress + " IP=" + m_sIpAddress;
}
