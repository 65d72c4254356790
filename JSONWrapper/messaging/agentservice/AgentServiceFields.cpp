#include "JSONWrapper/messaging/agentservice/AgentServiceFields.h"

#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {
namespace AgentServiceFields {

namespace {

// Reads a byte-array member into its bytes; false when it is absent or bad.
bool ReadBytes(const MessageObj& content, const std::string& key, std::string& bytes,
               VELMAR_COMMON::Logger& log, const wchar_t* emptyText, const wchar_t* badText)
{
    const Json::Value* value = ContentFields::Get(content, key);
    if (value == nullptr) {
        QS_LOG_DEBUG(log, emptyText);
        return false;
    }
    if (!IsByteArray(*value)) {
        QS_LOG_ERROR(log, badText << ContentFields::TypeOf(*value));
        return false;
    }
    bytes = JSONUtils::ConvertArrayValueToString(*value);
    return true;
}

} // namespace

Json::Value WideToArray(const std::wstring& text)
{
    return JSONUtils::ConvertStringToArrayValue(StringUtils::convertWideStringToString(text, false));
}

std::wstring ArrayToWide(const Json::Value& array)
{
    return StringUtils::convertStringToWideString(JSONUtils::ConvertArrayValueToString(array), false);
}

Json::Value NarrowToArray(const std::string& text)
{
    return JSONUtils::ConvertStringToArrayValue(text);
}

bool IsInteger(const Json::Value& value)
{
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt();
}

bool IsByteArray(const Json::Value& value)
{
    if (!value.isArray())
        return false;
    for (const Json::Value& element : value)
        if (element.type() != Json::intValue || !element.isInt())
            return false;
    return true;
}

void ReadWide(const MessageObj& content, const std::string& key, std::wstring& out,
              VELMAR_COMMON::Logger& log, const wchar_t* emptyText, const wchar_t* badText)
{
    std::string bytes;
    if (ReadBytes(content, key, bytes, log, emptyText, badText))
        out = StringUtils::convertStringToWideString(bytes, false);
}

void ReadNarrowArray(const MessageObj& content, const std::string& key, std::string& out,
                     VELMAR_COMMON::Logger& log, const wchar_t* emptyText, const wchar_t* badText)
{
    std::string bytes;
    if (ReadBytes(content, key, bytes, log, emptyText, badText))
        out = bytes;
}

} // namespace AgentServiceFields
} // namespace JSON_WRAPPER
