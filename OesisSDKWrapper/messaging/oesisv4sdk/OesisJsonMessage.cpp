#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

#include <sstream>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_resultLog("ZuvURI.JsonWrapper.OesisJsonResult");
}

COesisJsonMessage::COesisJsonMessage() : Message(MessageType::MT_OESIS_JSON_MESSAGE), m_methodId(-1) {}

COesisJsonMessage::COesisJsonMessage(int32_t methodId)
    : Message(MessageType::MT_OESIS_JSON_MESSAGE), m_methodId(methodId)
{
}

int COesisJsonInput::Serialize(int)
{
    Json::Value input(Json::objectValue);
    input[COesisHelper::GetV4ApiJsonKey(L"method")] = m_methodId;
    for (const auto& attribute : m_attributes)
        input[StringUtils::convertWideStringToString(attribute.first)] =
            static_cast<const Json::Value&>(attribute.second);
    Json::Value envelope(Json::objectValue);
    envelope[COesisHelper::GetV4ApiJsonKey(L"input")] = std::move(input);
    m_envelope = std::move(envelope);
    return 0;
}

bool IsOesisJsonInteger(const Json::Value& value)
{
    return value.type() == Json::intValue && value.isInt();
}

bool IsOesisJsonKind(const Json::Value& value, OesisJsonKind kind)
{
    switch (kind) {
    case OesisJsonKind::Integer:
        return IsOesisJsonInteger(value);
    case OesisJsonKind::String:
        return value.isString();
    case OesisJsonKind::Boolean:
        return value.isBool();
    case OesisJsonKind::Array:
        return value.isArray();
    case OesisJsonKind::Object:
        return value.isObject();
    }
    return false;
}

const Json::Value* ReadOesisMember(const VELMAR_COMMON::Logger& log, const Json::Value& object,
                                   const wchar_t* key, OesisJsonKind kind, const wchar_t* wrong,
                                   const wchar_t* missing, VELMAR_COMMON::LogLevel missingLevel)
{
    const Json::Value& value = COesisHelper::FindInMessage(object, key);
    if (IsOesisJsonKind(value, kind))
        return &value;
    if (missing != nullptr && value.isNull())
        QS_LOG(log, missingLevel, missing);
    else
        QS_LOG_ERROR(log, wrong << int(value.type()));
    return nullptr;
}

int COesisJsonResult::Deserialize(MessageObj& reply)
{
    const Json::Value& result = COesisHelper::FindInMessage(reply, L"result");
    if (result.isNull()) {
        QS_LOG_ERROR(s_resultLog, L"Deserialize: Message does not contain result");
        return 1;
    }
    if (!result.isObject()) {
        QS_LOG_ERROR(s_resultLog, L"Deserialize: Invalid result data type = " << int(result.type()));
        return 1;
    }
    struct Field {
        const wchar_t* key;
        const wchar_t* label;
    };
    const Field integers[] = {{L"method", L"method"}, {L"code", L"code"}, {L"timing", L"timing"}};
    for (const Field& field : integers) {
        const Json::Value& value = COesisHelper::FindInMessage(result, field.key);
        if (value.isNull()) {
            QS_LOG_ERROR(s_resultLog, L"Deserialize: Message does not contain " << field.label);
            return 1;
        }
        if (!IsOesisJsonInteger(value)) {
            QS_LOG_ERROR(s_resultLog,
                         L"Deserialize: Invalid " << field.label << L" data type = " << int(value.type()));
            return 1;
        }
        const int32_t number = value.asInt();
        if (field.key == integers[0].key)
            m_methodId = number;
        else if (field.key == integers[1].key)
            m_errorCode = number;
        else
            m_timing = number;
    }
    const Json::Value& stamp = COesisHelper::FindInMessage(result, L"timestamp");
    if (stamp.isNull()) {
        QS_LOG_ERROR(s_resultLog, L"Deserialize: Message does not contain timeStamp");
        return 1;
    }
    if (!stamp.isString()) {
        QS_LOG_ERROR(s_resultLog, L"Deserialize: Invalid timeStamp data type = " << int(stamp.type()));
        return 1;
    }
    m_timeStamp = stamp.asString();
    return 0;
}

const Json::Value* COesisJsonResult::ReadCommonPart(MessageObj& reply, const VELMAR_COMMON::Logger& log)
{
    if (COesisJsonResult::Deserialize(reply) != 0) {
        QS_LOG_ERROR(log, L"Deserialize: Failed to parse V4 Result.");
        return nullptr;
    }
    const Json::Value& result = COesisHelper::FindInMessage(reply, L"result");
    if (result.isNull()) {
        QS_LOG_ERROR(log, L"Deserialize: Message does not contain result");
        return nullptr;
    }
    if (!result.isObject()) {
        QS_LOG_ERROR(log, L"Deserialize: Invalid result data type = " << int(result.type()));
        return nullptr;
    }
    return &result;
}

std::string COesisJsonResult::ToString()
{
    std::ostringstream out;
    out << "Method=" << m_methodId << " Code=" << m_errorCode << " Timing=" << m_timing
        << " TimeStamp=" << m_timeStamp;
    return out.str();
}

} // namespace JSON_WRAPPER
