#include "SentrelPluginManager/client/http/JsonWrapper.h"

#include <cstdio>

#include "JSONWrapper/utils/JSONUtils.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.JsonWrapper");

const Json::Value& NullValue()
{
    static const Json::Value null;
    return null;
}

// Deepest nesting of arrays and objects, strings skipped; stops counting
// once past limit. Linear in the text.
int NestingDepth(const std::string& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// A JSON integer that fits an int (reals never count).
bool AsInt(const Json::Value& value, int& out)
{
    if ((value.type() != Json::intValue && value.type() != Json::uintValue) || !value.isInt())
        return false;
    out = value.asInt();
    return true;
}

std::list<std::string> DecodeJsonArray(const Json::Value& value, bool keepEmpty)
{
    std::list<std::string> out;
    if (value.isNull())
        return out;
    if (!value.isArray()) {
        QS_LOG_WARN(s_log, L"DecodeJsonArray: Value is UNKNOWN");
        return out;
    }
    for (const Json::Value& element : value) {
        std::string text;
        if (element.isNull())
            continue;
        if (element.isString())
            text = element.asString();
        else if (element.isBool())
            text = element.asBool() ? "true" : "false";
        else
            throw AgentException("DecodeJsonArray: Invalid list element type - " +
                                 std::to_string(static_cast<int>(element.type())));
        if (!text.empty() || keepEmpty)
            out.push_back(text);
    }
    return out;
}

std::string DecodeJsonString(const Json::Value& value)
{
    if (value.isNull())
        return "";
    if (value.isString())
        return value.asString();
    QS_LOG_WARN(s_log, L"DecodeJsonString: Value is UNKNOWN");
    return "";
}

// Missing, null, or an empty array or object.
bool IsAbsent(const Json::Value& value)
{
    return value.isNull() || ((value.isArray() || value.isObject()) && value.empty());
}

const Json::Value& Child(const Json::Value& object, const char* key)
{
    const Json::Value* found =
        object.isObject() ? object.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    return found ? *found : NullValue();
}

void NotFound(const char* key)
{
    QS_LOG_WARN(s_log, L"GetExtraParams: customRemediationUIConfig::" << Widen(key) << L" field not found");
}

void ReadBool(const Json::Value& config, const char* key, bool missing, bool& field)
{
    const Json::Value& v = Child(config, key);
    if (v.isNull()) {
        NotFound(key);
        field = missing;
    } else if (v.isBool()) {
        field = v.asBool();
    }
}

void ReadText(const Json::Value& config, const char* key, const std::string& missing, std::string& field)
{
    const Json::Value& v = Child(config, key);
    if (v.isNull()) {
        NotFound(key);
        field = missing;
    } else if (v.isString()) {
        field = v.asString();
    }
}

void ReadSize(const Json::Value& config, const char* key, int32_t& field)
{
    const int fallback = 50;
    const Json::Value& v = Child(config, key);
    int number = 0;
    if (v.isNull()) {
        NotFound(key);
        field = fallback;
    } else if (AsInt(v, number)) {
        field = number;
    } else if (v.isString()) {
        field = StringUtils::toIntType<int>(v.asString(), &number) ? number : fallback;
    }
}

// Reads an optional text of the extra parameters: missing sets "" and logs.
void ReadExtraText(const Json::Value& parent, const char* key, const wchar_t* logText, std::string& field)
{
    const Json::Value& v = Child(parent, key);
    if (IsAbsent(v)) {
        field.clear();
        QS_LOG_WARN(s_log, L"GetExtraParams: " << logText << L" field not found");
    } else if (v.isString()) {
        field = v.asString();
    }
}

} // namespace

CJsonWrapper::CJsonWrapper(const std::string& text)
{
    const std::string failure = "Could not parse Json string, " + Excerpt(text);
    if (text.size() > MAX_TEXT_BYTES || NestingDepth(text, MAX_NESTING_DEPTH) > MAX_NESTING_DEPTH) {
        QS_LOG_ERROR(s_log, L"CJsonWrapper: Json String exceeds the size or nesting limit - "
                                << Widen(Excerpt(text)));
        throw AgentException(failure);
    }
    bool parsed = false;
    try {
        parsed = JSON_WRAPPER::JSONUtils::DecodeFromJSON(text, m_Root, false);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        QS_LOG_ERROR(s_log, L"CJsonWrapper: Failed to decode Json String - " << Widen(Excerpt(text)));
        throw AgentException(failure);
    }
    if (m_Root.isNull()) {
        QS_LOG_ERROR(s_log, L"CJsonWrapper: Root Json is Null");
        throw AgentException(failure);
    }
    if (!m_Root.isObject()) {
        QS_LOG_ERROR(s_log,
                     L"CJsonWrapper: Root Json is not an object - type " << static_cast<int>(m_Root.type()));
        throw AgentException(failure);
    }
}

std::string CJsonWrapper::Excerpt(const std::string& text)
{
    const size_t shown = 128;
    std::string out;
    for (size_t i = 0; i < text.size() && i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > shown)
        out += "...";
    out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

const Json::Value& CJsonWrapper::Member(const std::string& key) const
{
    const Json::Value* found = m_Root.find(key.data(), key.data() + key.size());
    return found ? *found : NullValue();
}

std::list<std::string> CJsonWrapper::GetList(const std::string& key)
{
    return DecodeJsonArray(Member(key), true);
}

std::map<std::string, std::list<std::string>> CJsonWrapper::GetMapOfLists(const std::string& key,
                                                                          bool keepEmpty)
{
    std::map<std::string, std::list<std::string>> out;
    const Json::Value& value = Member(key);
    if (!value.isObject())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (it->isArray())
            out[it.name()] = DecodeJsonArray(*it, keepEmpty);
    return out;
}

std::string CJsonWrapper::GetParameter(const std::string& key)
{
    return DecodeJsonString(Member(key));
}

bool CJsonWrapper::GetParameter(const std::string& key, int& value)
{
    const Json::Value& member = Member(key);
    if (member.isNull())
        return false;
    if (AsInt(member, value))
        return true;
    QS_LOG_WARN(s_log, L"GetParameter: Value is UNKNOWN");
    return false;
}

std::string CJsonWrapper::GetString(const std::string& key, const std::string& defaultValue)
{
    std::string value = GetParameter(key);
    return value.empty() ? defaultValue : value;
}

bool CJsonWrapper::GetExtraParams(const std::string& key, tagExtraParams& params)
{
    const Json::Value& parent = Member(key);
    if (IsAbsent(parent)) {
        QS_LOG_WARN(s_log, L"GetExtraParams: Parent parameter " << Widen(key) << L" not found");
        params.m_bConfigured = false;
        return true;
    }
    if (!parent.isObject()) {
        QS_LOG_WARN(s_log, L"GetExtraParams: Invalid Value type - " << static_cast<int>(parent.type()));
        return false;
    }
    ReadExtraText(parent, "authtype", L"authtype", params.m_sAuthType);
    ReadExtraText(parent, "certfilter", L"certfilter", params.m_sCertFilter);

    const Json::Value& config = Child(parent, "customRemediationUIConfig");
    if (IsAbsent(config)) {
        QS_LOG_WARN(s_log, L"GetExtraParams: Child parameter customRemediationUIConfig not found");
        params.m_bConfigured = false;
        return true;
    }
    if (!config.isObject()) {
        QS_LOG_WARN(s_log, L"GetExtraParams: Invalid Value type - " << static_cast<int>(config.type()));
        return false;
    }
    const Json::Value& configured = Child(config, "configured");
    if (configured.isNull()) {
        QS_LOG_WARN(s_log, L"GetExtraParams: customRemediationUIConfig::configured field not found");
        params.m_bConfigured = false;
        return true;
    }
    if (configured.isBool())
        params.m_bConfigured = configured.asBool();
    if (!params.m_bConfigured)
        return true;

    ReadBool(config, "alwaysOnTop", false, params.m_bAlwaysOnTop);
    ReadBool(config, "allowMinimize", true, params.m_bAllowMinimize);
    ReadBool(config, "allowClose", false, params.m_bAllowClose);
    ReadSize(config, "windowHeight", params.m_iWindowHeight);
    ReadSize(config, "windowWidth", params.m_iWindowWidth);
    ReadText(config, "windowSizeUnit", "%", params.m_sWindowSizeUnit);
    ReadText(config, "startPage", "", params.m_sStartPage);
    ReadText(config, "progressPage", "", params.m_sProgressPage);
    ReadText(config, "finishSuccessPage", "", params.m_sFinishSuccessPage);
    ReadText(config, "finishErrorPage", "", params.m_sFinishErrorPage);
    ReadText(config, "finishRebootPage", "", params.m_sFinishRebootPage);
    return true;
}

bool CJsonWrapper::GetNodeDetails(const std::string& key, std::map<std::string, tagHostNameInfo>& nodes)
{
    const Json::Value& value = Member(key);
    if (IsAbsent(value)) {
        QS_LOG_WARN(s_log, L"GetNodeDetails: Parent parameter " << Widen(key) << L" not found");
        return false;
    }
    if (!value.isArray()) {
        QS_LOG_WARN(s_log, L"GetNodeDetails: Invalid Value type - " << static_cast<int>(value.type()));
        return false;
    }
    for (const Json::Value& element : value) {
        if (!element.isObject()) {
            QS_LOG_WARN(s_log, L"GetNodeDetails: Invalid type " << static_cast<int>(element.type()));
            return false;
        }
        for (auto it = element.begin(); it != element.end(); ++it) {
            const std::string address = it.name();
            if (address.empty()) {
                QS_LOG_WARN(s_log, L"GetNodeDetails: Ip is empty");
                continue;
            }
            // Every address carries only its own names.
            tagHostNameInfo info;
            if (it->isObject()) {
                const Json::Value& host = Child(*it, "hostName");
                if (host.isString())
                    info.m_sHostName = host.asString();
                else
                    QS_LOG_WARN(s_log, L"GetNodeDetails: Reading hostname - Invalid type "
                                           << static_cast<int>(host.type()));
                const Json::Value& fqdn = Child(*it, "fqdn");
                if (fqdn.isString())
                    info.m_sFQDN = fqdn.asString();
                else
                    QS_LOG_WARN(s_log, L"GetNodeDetails: Reading fqdn - Invalid type "
                                           << static_cast<int>(fqdn.type()));
            }
            nodes[address] = info;
        }
    }
    return true;
}
