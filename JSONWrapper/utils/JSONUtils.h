// Static helpers over JSON values: text forms (compact and styled, as jsoncpp
// writes them), decoding with typed key extraction, byte arrays, merging, flat
// text and typed parameter reads. Nothing here throws.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

#include "JSONWrapper/messaging/MessageObj.h"

namespace JSON_WRAPPER {

class JSONUtils {
public:
    JSONUtils() = delete;

    // Compact text (no white space, keys sorted, one line feed at the end) or
    // the indented styled text.
    static bool EncodeToJSON(const Json::Value& value, std::string* out, bool compact);
    static bool EncodeToJSON(const std::map<std::string, std::string>& map, std::string* out, bool compact);
    static bool EncodeToJSONObj(const std::map<std::string, std::string>& map, Json::Value* out);

    // Parses text and inserts the members named in keys that are signed 32-bit
    // integers, strings, arrays or objects (an existing entry is kept). An empty
    // text is true with nothing inserted; a text that does not parse is false.
    static bool DecodeFromJSON(const std::string& text, const std::list<std::string>& keys,
                               std::map<std::string, MessageObj>* out, bool logErrors);
    // The member key of root when the keyed decoding above would insert it
    // (a signed 32-bit integer, a string, an array or an object), else null;
    // logged as that decoding logs it.
    static Json::Value* KeptMember(Json::Value& root, const std::string& key);
    // Parses text into out; out is changed only when parsing succeeds.
    static bool DecodeFromJSON(const std::string& text, Json::Value& out, bool logErrors);

    // Byte arrays: one signed 8-bit integer per byte; the empty string is null.
    static Json::Value ConvertStringToArrayValue(const std::string& bytes);
    static std::string ConvertArrayValueToString(const Json::Value& array);
    // Wide text as a byte array of its UTF-32LE bytes (four per character, no
    // terminator); a trailing partial character is dropped when reading back.
    static Json::Value ConvertWideStringToArrayValue(const std::wstring& text);
    static std::wstring ConvertArrayValueToWideString(const Json::Value& array);

    // Merges the members (objects) or the elements (arrays) of from into to.
    static void AppendJsonObjects(const Json::Value& from, Json::Value& to, bool appendToArrays);
    // Flat text: {(a=1),(b=[2,x])}.
    static std::string GetJsonValueAsString(const Json::Value& value);

    // A text parameter must be a JSON string; a list parameter an array whose
    // non-empty strings are added to out.
    static bool GetParameterValue(const Json::Value& object, std::string key, std::string& out);
    static bool GetParameterValue(const Json::Value& object, std::string key, std::set<std::string>& out);
};

} // namespace JSON_WRAPPER
