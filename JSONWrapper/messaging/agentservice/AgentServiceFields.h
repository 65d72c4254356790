// Readers and writers of the members shared by the agent-service messages.
// Wide texts travel as byte arrays (one signed integer per byte) of their
// UTF-8 form, the empty text as null.
#pragma once

#include <string>

#include "JSONWrapper/messaging/MessageObj.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {
namespace AgentServiceFields {

Json::Value WideToArray(const std::wstring& text);
std::wstring ArrayToWide(const Json::Value& array);
Json::Value NarrowToArray(const std::string& text);

// An integer of either JSON kind that fits a signed 32-bit integer.
bool IsInteger(const Json::Value& value);
// An array whose elements are all integers of the signed 32-bit range.
bool IsByteArray(const Json::Value& value);

// A byte-array member: decoded into out; missing or null logs emptyText at
// debug level; another type, or an array holding anything but integers, logs
// badText at error level with the JSON type number. out keeps its value then.
void ReadWide(const MessageObj& content, const std::string& key, std::wstring& out,
              VELMAR_COMMON::Logger& log, const wchar_t* emptyText, const wchar_t* badText);
void ReadNarrowArray(const MessageObj& content, const std::string& key, std::string& out,
                     VELMAR_COMMON::Logger& log, const wchar_t* emptyText, const wchar_t* badText);

} // namespace AgentServiceFields
} // namespace JSON_WRAPPER
