#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonConfig.h"

#include <mutex>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonConfig");
std::once_flag s_keysOnce;

// A version candidate: a string's text, any other value's styled text.
std::string VersionText(const Json::Value& value)
{
    return value.isString() ? value.asString() : value.toStyledString();
}

void AppendModules(std::wostringstream& out, const COesisJsonConfig::ModuleMap& modules)
{
    bool firstModule = true;
    for (const auto& module : modules) {
        if (!firstModule)
            out << L",\n";
        firstModule = false;
        out << L"(";
        bool firstKey = true;
        for (const auto& member : module.second) {
            const bool shown = COesisJsonConfig::m_lstConfigKeysToShow.count(member.first) != 0;
            if (shown) {
                if (!firstKey)
                    out << L",";
                out << member.first << L"="
                    << StringUtils::convertStringToWideString(
                           StringUtils::trim(member.second.toStyledString(), " \t\r\n"));
            }
            firstKey = false;
        }
        out << L")";
    }
}

} // namespace

std::set<std::wstring> COesisJsonConfig::m_lstConfigKeysToShow;

void COesisJsonConfig::FillConfigKeysToShow()
{
    std::call_once(s_keysOnce, [] {
        if (m_lstConfigKeysToShow.empty())
            m_lstConfigKeysToShow = {L"timing",      L"module",           L"version",
                                     L"code",        L"resource_version", L"service_mode",
                                     L"online_mode", L"silent_mode",      L"async_api_mode"};
    });
}

COesisJsonConfig::COesisJsonConfig() : Message(MessageType::MT_OESIS_JSON_MESSAGE)
{
    FillConfigKeysToShow();
}

int COesisJsonConfig::Serialize(int)
{
    Json::Value config(Json::objectValue);
    for (const auto& attribute : m_configAttributes)
        config[StringUtils::convertWideStringToString(attribute.first)] =
            static_cast<const Json::Value&>(attribute.second);
    Json::Value envelope(Json::objectValue);
    envelope[COesisHelper::GetV4ApiJsonKey(L"config")] = std::move(config);
    m_envelope = std::move(envelope);
    return 0;
}

int COesisJsonConfig::Deserialize(MessageObj& reply)
{
    ReadModules(reply, L"errors", m_errorMap);
    ReadModules(reply, L"configs", m_currentConfig);
    return 0;
}

void COesisJsonConfig::ReadModules(const MessageObj& reply, const wchar_t* name, ModuleMap& into)
{
    const MessageObj list = COesisHelper::GetValueFromMessage(reply, name);
    if (list.isNull()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Message does not contain " << name);
        return;
    }
    if (!list.isArray()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid " << name << L" data type = " << int(list.type()));
        return;
    }
    for (Json::ArrayIndex index = 0; index < list.size(); ++index) {
        const Json::Value& entry = list[index];
        if (!entry.isObject()) {
            QS_LOG_ERROR(s_log, L"Deserialize: Invalid " << name << L".module info data type = "
                                                         << int(entry.type()));
            continue;
        }
        std::wstring module;
        std::map<std::wstring, ValueObj> members;
        if (ParseModuleInfo(entry, module, members))
            into[module] = std::move(members);
        else
            QS_LOG_ERROR(s_log,
                         L"Deserialize: Failed to parse " << name << L".module info at index - " << index);
    }
}

bool COesisJsonConfig::ParseModuleInfo(const Json::Value& entry, std::wstring& moduleName,
                                       std::map<std::wstring, ValueObj>& map)
{
    const Json::Value& module = COesisHelper::FindInMessage(entry, L"module");
    if (module.isNull()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Message does not contain module");
        return false;
    }
    if (!module.isString()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid module data type = " << int(module.type()));
        return false;
    }
    moduleName = StringUtils::convertStringToWideString(module.asString());
    std::string sdkVersion;
    std::string resourceVersion;
    for (const std::string& name : entry.getMemberNames()) {
        const Json::Value& value = entry[name];
        if (value.isNull())
            continue;
        if (!name.empty()) {
            ValueObj stored;
            static_cast<Json::Value&>(stored) = value;
            map[StringUtils::convertStringToWideString(name)] = std::move(stored);
        }
        if (StringUtils::caseIgnoreCmp(name, "version"))
            sdkVersion = VersionText(value);
        else if (StringUtils::caseIgnoreCmp(name, "resource_version"))
            resourceVersion = VersionText(value);
    }
    if (!resourceVersion.empty())
        m_resourceVersion = resourceVersion;
    if (!sdkVersion.empty())
        m_sdkVersion = sdkVersion;
    return true;
}

void COesisJsonConfig::Clear()
{
    m_configAttributes.clear();
    m_sdkVersion.clear();
    m_resourceVersion.clear();
}

bool COesisJsonConfig::GetV4SDKVersion(std::string& version)
{
    return COesisHelper::GetVersion(m_sdkVersion, version, s_log, L"SDK");
}

bool COesisJsonConfig::GetV4ResourceVersion(std::string& version)
{
    return COesisHelper::GetVersion(m_resourceVersion, version, s_log, L"Resource");
}

bool COesisJsonConfig::GetCurrentConfig(ModuleMap& config) const
{
    config = m_currentConfig;
    return !m_currentConfig.empty();
}

std::wstring COesisJsonConfig::ToString()
{
    std::wostringstream out;
    out << L"Errors=[";
    AppendModules(out, m_errorMap);
    out << L"],\n" << L"CurrentConfig=[";
    AppendModules(out, m_currentConfig);
    out << L"]";
    return out.str();
}

} // namespace JSON_WRAPPER
