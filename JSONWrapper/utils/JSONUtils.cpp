#include "JSONWrapper/utils/JSONUtils.h"

#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.JSONUtils");

// Strict enough for every peer: comments are accepted and dropped, and the
// nesting depth is bounded by the reader's stack limit.
bool ParseText(const std::string& text, Json::Value* out)
{
    thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

const Json::Value* Member(const Json::Value& object, const std::string& key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key.data(), key.data() + key.size());
}

} // namespace

bool JSONUtils::EncodeToJSON(const Json::Value& value, std::string* out, bool compact)
{
    if (out == nullptr)
        return false;
    if (compact) {
        Json::FastWriter writer;
        *out = writer.write(value);
    } else {
        Json::StyledWriter writer;
        *out = writer.write(value);
    }
    return true;
}

bool JSONUtils::EncodeToJSON(const std::map<std::string, std::string>& map, std::string* out, bool compact)
{
    Json::Value object;
    EncodeToJSONObj(map, &object);
    return EncodeToJSON(object, out, compact);
}

bool JSONUtils::EncodeToJSONObj(const std::map<std::string, std::string>& map, Json::Value* out)
{
    if (out == nullptr)
        return false;
    Json::Value object(Json::objectValue);
    for (const auto& entry : map)
        object[entry.first] = entry.second;
    *out = std::move(object);
    return true;
}

bool JSONUtils::DecodeFromJSON(const std::string& text, const std::list<std::string>& keys,
                               std::map<std::string, MessageObj>* out, bool logErrors)
{
    if (out == nullptr) {
        QS_LOG_WARN(s_log, L"Null Message map");
        return false;
    }
    if (text.empty()) {
        if (logErrors)
            QS_LOG_WARN(s_log, L"Failed to decode the input = " << Widen(text));
        return true;
    }
    try {
        Json::Value root;
        if (!ParseText(text, &root)) {
            if (logErrors)
                QS_LOG_ERROR(s_log, L"Failed to parse the JSON input = " << Widen(text));
            return false;
        }
        for (const std::string& key : keys) {
            const Json::Value* found = Member(root, key);
            const std::wstring wkey = Widen(key);
            if (found == nullptr || found->isNull()) {
                QS_LOG_WARN(s_log, L"Key=" << wkey << L" is NULL");
                continue;
            }
            bool insert = false;
            switch (found->type()) {
            case Json::intValue:
                // jsoncpp keeps every integer up to the 64-bit range as signed;
                // only the 32-bit range counts as a signed integer here.
                if (found->asLargestInt() > INT_MAX) {
                    QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is UINT");
                } else {
                    QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is INT");
                    QS_LOG_DEBUG(s_log, L"Inserting Key=" << wkey << L"|Value=" << found->asLargestInt());
                    insert = true;
                }
                break;
            case Json::uintValue:
                QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is UINT");
                break;
            case Json::realValue:
                QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is REAL");
                break;
            case Json::stringValue: {
                QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is STRING");
                const char* begin = nullptr;
                const char* end = nullptr;
                found->getString(&begin, &end);
                const size_t length = static_cast<size_t>(end - begin);
                if (length <= 100)
                    QS_LOG_DEBUG(s_log,
                                 L"Inserting Key=" << wkey << L"|Value=" << Widen(std::string(begin, end)));
                else
                    QS_LOG_DEBUG(s_log, L"Inserting Key=" << wkey << L"|Value size=" << length);
                insert = true;
                break;
            }
            case Json::booleanValue:
                QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is BOOL");
                break;
            case Json::arrayValue:
                QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is ARRAY");
                insert = true;
                break;
            case Json::objectValue:
                QS_LOG_DEBUG(s_log, L"Key=" << wkey << L" is OBJECT");
                insert = true;
                break;
            default:
                QS_LOG_WARN(s_log, L"Key=" << wkey << L" is UNKNOWN");
                break;
            }
            if (insert && out->find(key) == out->end()) {
                // root is ours: move large members (the content) instead of copying.
                out->emplace(key, MessageObj(std::move(const_cast<Json::Value&>(*found))));
            }
        }
    } catch (const std::exception&) {
        QS_LOG_WARN(s_log, L"Caught exception");
        return false;
    }
    return true;
}

bool JSONUtils::DecodeFromJSON(const std::string& text, Json::Value& out, bool logErrors)
{
    if (text.empty()) {
        if (logErrors)
            QS_LOG_WARN(s_log, L"Failed to decode the input = " << Widen(text));
        return true;
    }
    try {
        Json::Value root;
        if (!ParseText(text, &root)) {
            if (logErrors)
                QS_LOG_ERROR(s_log, L"Failed to parse the JSON input = " << Widen(text));
            return false;
        }
        out = std::move(root);
    } catch (const std::exception&) {
        QS_LOG_WARN(s_log, L"Caught exception");
        return false;
    }
    return true;
}

Json::Value JSONUtils::ConvertStringToArrayValue(const std::string& bytes)
{
    Json::Value array;
    if (bytes.empty())
        return array;
    array.resize(static_cast<Json::ArrayIndex>(bytes.size()));
    Json::ArrayIndex i = 0;
    for (unsigned char byte : bytes)
        array[i++] = static_cast<int>(static_cast<std::int8_t>(byte));
    return array;
}

std::string JSONUtils::ConvertArrayValueToString(const Json::Value& array)
{
    std::string bytes;
    if (array.isNull()) {
        QS_LOG_ERROR(s_log, L"ConvertArrayValueToString: Null value");
        return bytes;
    }
    if (!array.isArray()) {
        QS_LOG_ERROR(s_log,
                     L"ConvertArrayValueToString: Invalid  data type = " << static_cast<int>(array.type()));
        return bytes;
    }
    bytes.reserve(array.size());
    for (const Json::Value& element : array) {
        if (element.type() == Json::intValue)
            bytes.push_back(static_cast<char>(element.asLargestInt() & 0xFF));
    }
    return bytes;
}

Json::Value JSONUtils::ConvertWideStringToArrayValue(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((code >> shift) & 0xFF));
    }
    return ConvertStringToArrayValue(bytes);
}

std::wstring JSONUtils::ConvertArrayValueToWideString(const Json::Value& array)
{
    const std::string bytes = ConvertArrayValueToString(array);
    std::wstring text;
    text.reserve(bytes.size() / 4);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t code = 0;
        for (int b = 3; b >= 0; --b)
            code = (code << 8) | static_cast<unsigned char>(bytes[i + static_cast<size_t>(b)]);
        text.push_back(static_cast<wchar_t>(code));
    }
    return text;
}

void JSONUtils::AppendJsonObjects(const Json::Value& from, Json::Value& to, bool appendToArrays)
{
    if (&from == &to) {
        const Json::Value copy(from);
        AppendJsonObjects(copy, to, appendToArrays);
        return;
    }
    if (from.isObject() && to.isObject()) {
        for (const std::string& name : from.getMemberNames()) {
            const Json::Value& value = *Member(from, name);
            if (name.empty() || value.isNull())
                continue;
            const Json::Value* existing = Member(to, name);
            if (appendToArrays && existing != nullptr && existing->isArray())
                to[name].append(value);
            else
                to[name] = value;
        }
    } else if (from.isArray() && to.isArray()) {
        for (const Json::Value& element : from) {
            if (!element.isNull())
                to.append(element);
        }
    }
}

std::string JSONUtils::GetJsonValueAsString(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return std::string();
    case Json::stringValue:
        return value.asString();
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    case Json::intValue:
        return std::to_string(value.asLargestInt());
    case Json::uintValue:
        return std::to_string(value.asLargestUInt());
    case Json::realValue: {
        std::ostringstream out;
        out << value.asDouble();
        return out.str();
    }
    case Json::arrayValue: {
        std::string text = "[";
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            const Json::Value& element = value[i];
            if (element.isNull())
                continue;
            if (i != 0)
                text += ",";
            text += GetJsonValueAsString(element);
        }
        return text + "]";
    }
    case Json::objectValue: {
        std::string text = "{";
        bool first = true;
        for (const std::string& name : value.getMemberNames()) {
            const Json::Value& member = *Member(value, name);
            if (!name.empty() && !member.isNull()) {
                if (!first)
                    text += ",";
                text += "(" + name + "=" + GetJsonValueAsString(member) + ")";
            }
            first = false;
        }
        return text + "}";
    }
    }
    return std::string();
}

bool JSONUtils::GetParameterValue(const Json::Value& object, std::string key, std::string& out)
{
    const Json::Value* member = Member(object, key);
    if (member != nullptr && member->isString()) {
        out = member->asString();
        return true;
    }
    QS_LOG_WARN(s_log, L"GetParameterValue: Invalid data type for '"
                           << Widen(key) << L"' = "
                           << static_cast<int>(member ? member->type() : Json::nullValue));
    return false;
}

bool JSONUtils::GetParameterValue(const Json::Value& object, std::string key, std::set<std::string>& out)
{
    const Json::Value* member = Member(object, key);
    if (member != nullptr && member->isArray()) {
        for (const Json::Value& element : *member) {
            if (element.isString() && !element.asString().empty())
                out.insert(element.asString());
        }
        return true;
    }
    QS_LOG_WARN(s_log, L"GetParameterValue: Invalid data type for '"
                           << Widen(key) << L"' = "
                           << static_cast<int>(member ? member->type() : Json::nullValue));
    return false;
}

} // namespace JSON_WRAPPER
