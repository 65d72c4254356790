#include "JSONWrapper/utils/JSONUtils.h"

#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "JSONWrapper/utils/FlatJSON.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.JSONUtils");

// Strict enough for every peer: comments are accepted and dropped, and the
// nesting depth is bounded by the reader's stack limit.
bool ParseText(const std::string& text, Json::Value* out)
{
    // Envelopes and most contents are flat objects: read without the general reader.
    if (ParseFlatObject(text.data(), text.data() + text.size(), out))
        return true;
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

// The indented text in jsoncpp's styled layout (three blanks per level,
// "name" : value, short arrays of plain values on one line), with member names
// written with their length: jsoncpp's own styled writer cuts a name at a NUL.
class StyledText {
public:
    std::string Write(const Json::Value& root)
    {
        m_text.clear();
        m_indent.clear();
        WriteValue(root);
        m_text += '\n';
        return std::move(m_text);
    }

private:
    static constexpr size_t kRightMargin = 74;

    // A string with jsoncpp's escapes, however many NULs it holds.
    static std::string Quoted(const char* begin, const char* end)
    {
        thread_local Json::FastWriter writer = [] {
            Json::FastWriter w;
            w.omitEndingLineFeed();
            return w;
        }();
        return writer.write(Json::Value(begin, end));
    }

    static std::string Scalar(const Json::Value& value)
    {
        switch (value.type()) {
        case Json::intValue:
            return Json::valueToString(value.asLargestInt());
        case Json::uintValue:
            return Json::valueToString(value.asLargestUInt());
        case Json::realValue:
            return Json::valueToString(value.asDouble());
        case Json::booleanValue:
            return Json::valueToString(value.asBool());
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            return value.getString(&begin, &end) ? Quoted(begin, end) : std::string();
        }
        default:
            return "null";
        }
    }

    // A new line at the current indent; nothing after "name : " or after an
    // indent already written, so that a nested value opens on the same line.
    void NewLine()
    {
        if (!m_text.empty()) {
            if (m_text.back() == ' ')
                return;
            if (m_text.back() != '\n')
                m_text += '\n';
        }
        m_text += m_indent;
    }

    void WriteValue(const Json::Value& value)
    {
        if (value.isObject()) {
            WriteObject(value);
        } else if (value.isArray()) {
            WriteArray(value);
        } else {
            m_text += Scalar(value);
        }
    }

    void WriteObject(const Json::Value& value)
    {
        if (value.empty()) {
            m_text += "{}";
            return;
        }
        NewLine();
        m_text += '{';
        m_indent.append(3, ' ');
        bool first = true;
        for (const std::string& name : value.getMemberNames()) {
            if (!first)
                m_text += ',';
            first = false;
            NewLine();
            m_text += Quoted(name.data(), name.data() + name.size());
            m_text += " : ";
            WriteValue(*Member(value, name));
        }
        m_indent.resize(m_indent.size() - 3);
        NewLine();
        m_text += '}';
    }

    void WriteArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            m_text += "[]";
            return;
        }
        // One line when every element is a plain value (or empty) and the
        // line stays within the margin.
        std::vector<std::string> line;
        bool multiLine = size * 3 >= kRightMargin;
        for (Json::ArrayIndex i = 0; i < size && !multiLine; ++i)
            multiLine = (value[i].isArray() || value[i].isObject()) && !value[i].empty();
        if (!multiLine) {
            size_t length = 4 + (size - 1) * 2;
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                const Json::Value& element = value[i];
                line.push_back(element.isArray() ? "[]" : element.isObject() ? "{}" : Scalar(element));
                length += line.back().size();
            }
            multiLine = length >= kRightMargin;
        }
        if (!multiLine) {
            m_text += "[ ";
            for (size_t i = 0; i < line.size(); ++i) {
                if (i > 0)
                    m_text += ", ";
                m_text += line[i];
            }
            m_text += " ]";
            return;
        }
        NewLine();
        m_text += '[';
        m_indent.append(3, ' ');
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (i > 0)
                m_text += ',';
            NewLine();
            WriteValue(value[i]);
        }
        m_indent.resize(m_indent.size() - 3);
        NewLine();
        m_text += ']';
    }

    std::string m_text;
    std::string m_indent;
};

} // namespace

bool JSONUtils::EncodeToJSON(const Json::Value& value, std::string* out, bool compact)
{
    if (out == nullptr)
        return false;
    if (compact) {
        Json::FastWriter writer;
        *out = writer.write(value);
    } else {
        *out = StyledText().Write(value);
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

Json::Value* JSONUtils::KeptMember(Json::Value& root, const std::string& key)
{
    Json::Value* found = const_cast<Json::Value*>(Member(root, key));
    if (found == nullptr || found->isNull()) {
        QS_LOG_WARN(s_log, L"Key=" << Widen(key) << L" is NULL");
        return nullptr;
    }
    bool insert = false;
    switch (found->type()) {
    case Json::intValue:
        // jsoncpp keeps every integer up to the 64-bit range as signed;
        // only the 32-bit range counts as a signed integer here.
        if (found->asLargestInt() > INT_MAX) {
            QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is UINT");
        } else {
            QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is INT");
            QS_LOG_DEBUG(s_log, L"Inserting Key=" << Widen(key) << L"|Value=" << found->asLargestInt());
            insert = true;
        }
        break;
    case Json::uintValue:
        QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is UINT");
        break;
    case Json::realValue:
        QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is REAL");
        break;
    case Json::stringValue: {
        QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is STRING");
        const char* begin = nullptr;
        const char* end = nullptr;
        found->getString(&begin, &end);
        const size_t length = static_cast<size_t>(end - begin);
        if (length <= 100)
            QS_LOG_DEBUG(s_log,
                         L"Inserting Key=" << Widen(key) << L"|Value=" << Widen(std::string(begin, end)));
        else
            QS_LOG_DEBUG(s_log, L"Inserting Key=" << Widen(key) << L"|Value size=" << length);
        insert = true;
        break;
    }
    case Json::booleanValue:
        QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is BOOL");
        break;
    case Json::arrayValue:
        QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is ARRAY");
        insert = true;
        break;
    case Json::objectValue:
        QS_LOG_DEBUG(s_log, L"Key=" << Widen(key) << L" is OBJECT");
        insert = true;
        break;
    default:
        QS_LOG_WARN(s_log, L"Key=" << Widen(key) << L" is UNKNOWN");
        break;
    }
    return insert ? found : nullptr;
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
            Json::Value* found = KeptMember(root, key);
            if (found != nullptr && out->find(key) == out->end()) {
                // root is ours: move large members (the content) instead of copying.
                out->emplace(key, MessageObj(std::move(*found)));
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
        // jsoncpp types every integer of the 64-bit range as signed; only the
        // 32-bit range counts as a signed integer here.
        if (element.type() != Json::intValue)
            continue;
        const Json::LargestInt value = element.asLargestInt();
        if (value >= INT_MIN && value <= INT_MAX)
            bytes.push_back(static_cast<char>(value & 0xFF));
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
