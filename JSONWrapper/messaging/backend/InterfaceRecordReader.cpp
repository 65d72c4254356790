#include "JSONWrapper/messaging/backend/InterfaceRecordReader.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/InvalidFormatException.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

const Json::Value* Member(const Json::Value& object, const std::string& key)
{
    if (!object.isObject())
        return nullptr;
    const Json::Value* value = object.find(key.data(), key.data() + key.size());
    return (value == nullptr || value->isNull()) ? nullptr : value;
}

// A name given as a byte array of UTF-8, or (list elements) as a string.
bool ReadName(const Json::Value& object, const std::string& key, const wchar_t* name, bool acceptString,
              bool nullIsEmpty, std::wstring& out, const VELMAR_COMMON::Logger& log)
{
    const Json::Value* value = Member(object, key);
    if (value == nullptr && nullIsEmpty && object.isObject() &&
        object.find(key.data(), key.data() + key.size()) != nullptr) {
        out.clear();
        return true;
    }
    if (value == nullptr) {
        QS_LOG_ERROR(log, L"Failed to retrieve NetworkInterface::" << name);
        return false;
    }
    if (value->isArray()) {
        out = StringUtils::convertStringToWideString(JSONUtils::ConvertArrayValueToString(*value));
        return true;
    }
    if (acceptString && value->isString()) {
        out = StringUtils::convertStringToWideString(value->asString());
        return true;
    }
    QS_LOG_ERROR(log, L"Invalid NetworkInterface::" << name << L" content data type = "
                                                    << ContentFields::TypeOf(*value));
    return false;
}

bool ReadText(const Json::Value& object, const std::string& key, const wchar_t* name, std::string& out,
              const VELMAR_COMMON::Logger& log)
{
    const Json::Value* value = Member(object, key);
    if (value == nullptr) {
        QS_LOG_ERROR(log, L"Failed to retrieve NetworkInterface::" << name);
        return false;
    }
    if (!value->isString()) {
        QS_LOG_ERROR(log, L"Invalid NetworkInterface::" << name << L" content data type = "
                                                        << ContentFields::TypeOf(*value));
        return false;
    }
    out = value->asString();
    return true;
}

} // namespace

bool ReadInterfaceRecord(const Json::Value& object, bool listElement, CClientNetworkInterface* out,
                         const VELMAR_COMMON::Logger& log, bool nullNameIsEmpty)
{
    std::string ifType;
    std::string mac;
    if (!ReadName(object, MessageConstants::MK_DISPLAY_NAME, L"displayName", listElement, nullNameIsEmpty,
                  out->m_wsDisplayName, log) ||
        !ReadName(object, MessageConstants::MK_IFNAME, L"ifName", listElement, nullNameIsEmpty,
                  out->m_wsIfName, log) ||
        !ReadText(object, MessageConstants::MK_IFTYPE, L"ifType", ifType, log)) {
        return false;
    }
    out->SetIfType(ifType);
    if (!ReadText(object, MessageConstants::MK_IP_ADDRESS, L"ipAddress", out->m_sIpAddress, log) ||
        !ReadText(object, MessageConstants::MK_MAC_ADDRESS, L"macAddress", mac, log)) {
        return false;
    }
    try {
        out->SetMacAddress(mac);
    } catch (const VELMAR_COMMON::InvalidFormatException& e) {
        // Outside input: a bad address fails the record, it does not throw.
        QS_LOG_ERROR(log, L"Deserialize: " << Widen(e.what()));
        return false;
    }
    if (!listElement) {
        out->m_bIsIPv6 = false;
        return true;
    }
    const Json::Value* ipv6 = Member(object, MessageConstants::MK_IS_IPV6);
    if (ipv6 == nullptr) {
        QS_LOG_ERROR(log, L"Failed to retrieve NetworkInterface::IsIPv6");
        return false;
    }
    if (!ipv6->isBool()) {
        QS_LOG_ERROR(log, L"Invalid NetworkInterface::IsIPv6 content data type = "
                              << ContentFields::TypeOf(*ipv6));
        return false;
    }
    out->m_bIsIPv6 = ipv6->asBool();
    return true;
}

void WriteInterfaceRecord(const CClientNetworkInterface& record, Json::Value& object)
{
    object[MessageConstants::MK_IFNAME] =
        JSONUtils::ConvertStringToArrayValue(StringUtils::convertWideStringToString(record.m_wsIfName));
    object[MessageConstants::MK_DISPLAY_NAME] =
        JSONUtils::ConvertStringToArrayValue(StringUtils::convertWideStringToString(record.m_wsDisplayName));
    object[MessageConstants::MK_MAC_ADDRESS] = record.m_sMacAddress;
    object[MessageConstants::MK_IP_ADDRESS] = record.m_sIpAddress;
    object[MessageConstants::MK_IFTYPE] = record.GetIfTypeAsString();
}

} // namespace JSON_WRAPPER
