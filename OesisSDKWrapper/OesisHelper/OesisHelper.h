// COesisHelper: the method-name and JSON-key tables of the SDK calls, the
// category names, and the conversions between messages and the SDK's wide
// JSON text. Every operation is static. The two tables are filled before the
// first call can use them and guarded, so calls may run on several threads.
#pragma once

#include <string>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageObj.h"
#include "JSONWrapper/messaging/MessageSPtr.h"

namespace VELMAR_COMMON {
class Logger;
}

class COesisHelper {
public:
    COesisHelper() = delete;

    // Nesting depth a reply may have.
    static constexpr int kMaxReplyDepth = 64;

    // The method's name for logs, "Unknown" for an id not in the table.
    static std::wstring GetV4MethodName(int methodId);
    static void BuildMaps();
    // The UTF-8 member name of a key (cached once per key).
    static std::string GetV4ApiJsonKey(const std::wstring& key);
    static std::wstring GetCategoryName(int category);
    // Number of keys cached (for tests).
    static size_t JsonKeyCount();

    // Serializes the message and writes its envelope as compact text, trimmed
    // of " \t\r\n".
    static bool CreateJSONFromMessage(MessageSPtr message, std::wstring& json);
    static bool CreateJSONFromMessage(JSON_WRAPPER::Message* message, std::wstring& json);
    // Parses the text (depth-limited) into the message's content.
    static bool CreateMessageFromJSON(const std::wstring& json, JSON_WRAPPER::Message* message);
    // The same parse into root alone, logging a failure as the above does.
    static bool ParseJSON(const std::wstring& json, Json::Value* root);
    // The member key of object; null when absent, null or object is no object.
    static JSON_WRAPPER::MessageObj GetValueFromMessage(const JSON_WRAPPER::MessageObj& object,
                                                        const std::wstring& key);
    // A version out of a set-up: copies value to out and answers true when it
    // is not empty; otherwise logs "GetVersions: V4 <what> Version is empty."
    // at debug level on log and leaves out alone.
    static bool GetVersion(const std::string& value, std::string& out, const VELMAR_COMMON::Logger& log,
                           const wchar_t* what);
    // The same member without a copy: a reference into object, valid while
    // object is, or to a shared null.
    static const Json::Value& FindInMessage(const Json::Value& object, const wchar_t* key);
};
