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

int COesisJsonResult::Deserialize(MessageObj& reply)
{
    MessageObj result = COesisHelper::GetValueFromMessage(reply, L"result");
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
        const MessageObj value = COesisHelper::GetValueFromMessage(result, field.key);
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
    const MessageObj stamp = COesisHelper::GetValueFromMessage(result, L"timestamp");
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

std::string COesisJsonResult::ToString()
{
    std::ostringstream out;
    out << "Method=" << m_methodId << " Code=" << m_errorCode << " Timing=" << m_timing
        << " TimeStamp=" << m_timeStamp;
    return out.str();
}

} // namespace JSON_WRAPPER
