#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"

#include <sstream>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceFields.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_serviceLog("JsonWrapper.AgentServiceMessage");
VELMAR_COMMON::Logger s_settingsLog("JsonWrapper.AgentUpdateAgentSettings");
VELMAR_COMMON::Logger s_diagLog("JsonWrapper.AgentDiagnosticLogMessage");
VELMAR_COMMON::Logger s_statusLog("JsonWrapper.AgentUpdateStatusMessage");
VELMAR_COMMON::Logger s_reconnectLog("JsonWrapper.SentrelStartReconnect");

typedef MessageConstants MC;
using namespace AgentServiceFields;

// A carried settings member of the expected kind; otherwise the default stays
// and the type number (0 when missing) is logged.
const Json::Value* SettingsMember(const MessageObj& content, const std::string& key,
                                  bool (*ok)(const Json::Value&), const wchar_t* badText)
{
    const Json::Value* value = content.Find(key);
    if (value != nullptr && ok(*value))
        return value;
    QS_LOG_ERROR(s_settingsLog, badText << (value ? ContentFields::TypeOf(*value) : 0));
    return nullptr;
}

bool IsBool(const Json::Value& v)
{
    return v.isBool();
}
bool IsString(const Json::Value& v)
{
    return v.isString();
}

void CopySettings(tagAgentSettings& to, const tagAgentSettings& from)
{
    to.m_bIsHealthOnly = from.m_bIsHealthOnly;
    to.m_SentrelMode = from.m_SentrelMode;
    to.m_VPNMode = from.m_VPNMode;
    to.m_sUsernameLabel = from.m_sUsernameLabel;
    to.m_sPasswordLabel = from.m_sPasswordLabel;
    to.m_iCacheCredentialsForDays = from.m_iCacheCredentialsForDays;
    to.m_iApplicationMode = from.m_iApplicationMode;
    to.m_bUseWindowsCredentials = from.m_bUseWindowsCredentials;
    to.m_sSupportEmailAddress = from.m_sSupportEmailAddress;
    to.m_iAgentRunAsMode = from.m_iAgentRunAsMode;
}

} // namespace

// ---- CAgentServiceMessage (75) ----

CAgentServiceMessage::CAgentServiceMessage() : CEncryptedMessage(MT_AGENT_SERVICE_MESSAGE) {}

CAgentServiceMessage::CAgentServiceMessage(const MessageType& type) : CEncryptedMessage(type) {}

CAgentServiceMessage::CAgentServiceMessage(const CAgentServiceMessage& other)
    : CEncryptedMessage(other.m_type), m_sIfName(other.m_sIfName)
{
}

CAgentServiceMessage& CAgentServiceMessage::operator=(const CAgentServiceMessage& other)
{
    m_sIfName = other.m_sIfName;
    return *this;
}

CAgentServiceMessage::~CAgentServiceMessage() = default;

void CAgentServiceMessage::WriteServiceFields()
{
    ContentObject()[MC::MK_IFNAME] = WideToArray(m_sIfName);
    if (m_iServiceMessageType >= 0)
        ContentObject()[MC::MK_SERVICE_MSG_TYPE] = m_iServiceMessageType;
}

int CAgentServiceMessage::Serialize(int id)
{
    WriteServiceFields();
    return CEncryptedMessage::Serialize(id);
}

int CAgentServiceMessage::ReadServiceFields(MessageObj& content)
{
    QS_LOG_DEBUG(s_serviceLog, L"In CAgentServiceMessage::Deserialize()");
    m_bBodyDecoded = false;
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_DEBUG(s_serviceLog, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    ReadWide(m_contentObj, MC::MK_IFNAME, m_sIfName, s_serviceLog, L"Deserialize: Interface Name is empty.",
             L"Deserialize: Invalid Interface Name data type = ");
    const Json::Value* type = ContentFields::Get(m_contentObj, MC::MK_SERVICE_MSG_TYPE);
    if (type != nullptr) {
        if (IsInteger(*type))
            m_iServiceMessageType = type->asInt();
        else
            QS_LOG_ERROR(s_serviceLog, L"Deserialize: Invalid Service Message Type data type = "
                                           << ContentFields::TypeOf(*type));
    }
    m_bBodyDecoded = true;
    return 0;
}

int CAgentServiceMessage::Deserialize(MessageObj& content)
{
    return ReadServiceFields(content);
}

// ---- CAgentUpdateAgentSettings (74) ----

CAgentUpdateAgentSettings::CAgentUpdateAgentSettings() : CAgentServiceMessage(MT_AGENT_UPDATE_AGENT_SETTINGS)
{
}

CAgentUpdateAgentSettings::CAgentUpdateAgentSettings(const CAgentUpdateAgentSettings& other)
    : CAgentServiceMessage(other)
{
    CopySettings(m_settings, other.m_settings);
}

CAgentUpdateAgentSettings& CAgentUpdateAgentSettings::operator=(const CAgentUpdateAgentSettings& other)
{
    CAgentServiceMessage::operator=(other);
    CopySettings(m_settings, other.m_settings);
    return *this;
}

CAgentUpdateAgentSettings::~CAgentUpdateAgentSettings() = default;

void CAgentUpdateAgentSettings::Reset()
{
    m_sIfName.clear();
    m_settings = tagAgentSettings();
}

std::wstring CAgentUpdateAgentSettings::ToString() const
{
    std::wostringstream out;
    out << L"Interface Name=" << m_sIfName << L" IsHealthOnly=" << (m_settings.m_bIsHealthOnly ? 1 : 0)
        << L" SentrelMode=" << m_settings.m_SentrelMode << L" VPNMode=" << m_settings.m_VPNMode
        << L" UsernameLabel=" << StringUtils::convertStringToWideString(m_settings.m_sUsernameLabel)
        << L" PasswordLabel=" << StringUtils::convertStringToWideString(m_settings.m_sPasswordLabel)
        << L" CacheCred=" << m_settings.m_iCacheCredentialsForDays << L" ApplicationMode="
        << m_settings.m_iApplicationMode << L" SupportEmail="
        << StringUtils::convertStringToWideString(m_settings.m_sSupportEmailAddress) << L" RunAsMode="
        << m_settings.m_iAgentRunAsMode;
    return out.str();
}

int CAgentUpdateAgentSettings::Serialize(int id)
{
    MessageObj& c = ContentObject();
    c[MC::MK_IS_HEALTH_ONLY] = m_settings.m_bIsHealthOnly;
    c[MC::MK_SENTREL_MODE] = m_settings.m_SentrelMode;
    c[MC::MK_VPN_MODE] = m_settings.m_VPNMode;
    c[MC::MK_USERNAME_LABEL] = m_settings.m_sUsernameLabel;
    c[MC::MK_PASSWORD_LABEL] = m_settings.m_sPasswordLabel;
    c[MC::MK_CACHE_CRED] = m_settings.m_iCacheCredentialsForDays;
    c[MC::MK_APPLICATION_MODE] = m_settings.m_iApplicationMode;
    c[MC::MK_USE_WIN_CRED] = m_settings.m_bUseWindowsCredentials;
    c[MC::MK_SUPPORT_EMAIL] = m_settings.m_sSupportEmailAddress;
    c[MC::MK_AGENT_RUN_AS_MODE] = m_settings.m_iAgentRunAsMode;
    WriteServiceFields();
    return CEncryptedMessage::Serialize(id);
}

int CAgentUpdateAgentSettings::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_settingsLog, L"Deserialize: In CAgentUpdateAgentSettings::Deserialize()");
    ReadServiceFields(content);
    tagAgentSettings s;
    const MessageObj& c = m_contentObj;
    if (const Json::Value* v = SettingsMember(c, MC::MK_IS_HEALTH_ONLY, IsBool,
                                              L"Deserialize: Invalid Is Health Only data type = "))
        s.m_bIsHealthOnly = v->asBool();
    if (const Json::Value* v = SettingsMember(c, MC::MK_SENTREL_MODE, IsInteger,
                                              L"Deserialize: Invalid Sentrel Mode data type = "))
        s.m_SentrelMode = v->asInt();
    if (const Json::Value* v =
            SettingsMember(c, MC::MK_VPN_MODE, IsInteger, L"Deserialize: Invalid VPN Mode data type = "))
        s.m_VPNMode = v->asInt();
    if (const Json::Value* v = SettingsMember(c, MC::MK_USERNAME_LABEL, IsString,
                                              L"Deserialize: Invalid Username Label data type = "))
        s.m_sUsernameLabel = v->asString();
    if (const Json::Value* v = SettingsMember(c, MC::MK_PASSWORD_LABEL, IsString,
                                              L"Deserialize: Invalid Password Label data type = "))
        s.m_sPasswordLabel = v->asString();
    if (const Json::Value* v =
            SettingsMember(c, MC::MK_CACHE_CRED, IsInteger, L"Deserialize: Invalid Cache Cred data type = "))
        s.m_iCacheCredentialsForDays = v->asInt();
    if (const Json::Value* v = SettingsMember(c, MC::MK_APPLICATION_MODE, IsInteger,
                                              L"Deserialize: Invalid Application Mode data type = "))
        s.m_iApplicationMode = v->asInt();
    if (const Json::Value* v = SettingsMember(c, MC::MK_USE_WIN_CRED, IsBool,
                                              L"Deserialize: Invalid Use Windows Cred data type = "))
        s.m_bUseWindowsCredentials = v->asBool();
    if (const Json::Value* v = SettingsMember(c, MC::MK_SUPPORT_EMAIL, IsString,
                                              L"Deserialize: Invalid Support Email data type = "))
        s.m_sSupportEmailAddress = v->asString();
    if (const Json::Value* v = SettingsMember(c, MC::MK_AGENT_RUN_AS_MODE, IsInteger,
                                              L"Deserialize: Invalid Run As Mode data type = "))
        s.m_iAgentRunAsMode = v->asInt();
    m_settings = s;
    return 0;
}

// ---- CAgentDiagnosticLogMessage (72) ----

CAgentDiagnosticLogMessage::CAgentDiagnosticLogMessage() : CEncryptedMessage(MT_AGENT_DIAGNOSTIC_LOG_MESSAGE)
{
}

CAgentDiagnosticLogMessage::CAgentDiagnosticLogMessage(const CAgentDiagnosticLogMessage& other)
    : CEncryptedMessage(MT_AGENT_DIAGNOSTIC_LOG_MESSAGE), m_sMessage(other.m_sMessage),
      m_iLevel(other.m_iLevel)
{
}

CAgentDiagnosticLogMessage& CAgentDiagnosticLogMessage::operator=(const CAgentDiagnosticLogMessage& other)
{
    m_sMessage = other.m_sMessage;
    m_iLevel = other.m_iLevel;
    return *this;
}

CAgentDiagnosticLogMessage::~CAgentDiagnosticLogMessage() = default;

void CAgentDiagnosticLogMessage::Reset()
{
    m_sMessage.clear();
    m_iLevel = 0;
}

std::wstring CAgentDiagnosticLogMessage::ToString() const
{
    std::wostringstream out;
    out << L" Message=" << m_sMessage << L" Level=" << m_iLevel;
    return out.str();
}

int CAgentDiagnosticLogMessage::Serialize(int id)
{
    ContentObject()[MC::MK_MESSAGE] = WideToArray(m_sMessage);
    ContentObject()[MC::MK_LEVEL] = m_iLevel;
    return CEncryptedMessage::Serialize(id);
}

int CAgentDiagnosticLogMessage::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_diagLog, L"Deserialize: In CAgentDiagnosticLogMessage::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_DEBUG(s_diagLog, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    ReadWide(m_contentObj, MC::MK_MESSAGE, m_sMessage, s_diagLog, L"Deserialize: Log Message is empty.",
             L"Deserialize: Invalid Log Message data type = ");
    const Json::Value* level = ContentFields::Get(m_contentObj, MC::MK_LEVEL);
    if (level == nullptr)
        QS_LOG_DEBUG(s_diagLog, L"Deserialize: Log Level is empty.");
    else if (!IsInteger(*level))
        QS_LOG_ERROR(s_diagLog,
                     L"Deserialize: Invalid Log Level data type = " << ContentFields::TypeOf(*level));
    else
        m_iLevel = level->asInt();
    return 0;
}

// ---- CAgentUpdateStatusMessage (76) ----

CAgentUpdateStatusMessage::CAgentUpdateStatusMessage() : CAgentServiceMessage(MT_AGENT_UPDATE_STATUS_MESSAGE)
{
}

CAgentUpdateStatusMessage::CAgentUpdateStatusMessage(const CAgentUpdateStatusMessage& other)
    : CAgentServiceMessage(other), m_sMessage(other.m_sMessage), m_sLevel(other.m_sLevel)
{
}

CAgentUpdateStatusMessage& CAgentUpdateStatusMessage::operator=(const CAgentUpdateStatusMessage& other)
{
    CAgentServiceMessage::operator=(other);
    m_sMessage = other.m_sMessage;
    m_sLevel = other.m_sLevel;
    return *this;
}

CAgentUpdateStatusMessage::~CAgentUpdateStatusMessage() = default;

std::wstring CAgentUpdateStatusMessage::ToString() const
{
    return L"Interface Name=" + m_sIfName + L" Level=" + m_sLevel + L" Message=" + m_sMessage;
}

int CAgentUpdateStatusMessage::Serialize(int id)
{
    ContentObject()[MC::MK_MESSAGE] = WideToArray(m_sMessage);
    ContentObject()[MC::MK_LEVEL] = WideToArray(m_sLevel);
    WriteServiceFields();
    return CEncryptedMessage::Serialize(id);
}

int CAgentUpdateStatusMessage::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_statusLog, L"Deserialize: In CAgentUpdateStatusMessage::Deserialize()");
    if (ReadServiceFields(content) != 0)
        return 0;
    ReadWide(m_contentObj, MC::MK_MESSAGE, m_sMessage, s_statusLog, L"Deserialize: Message is empty.",
             L"Deserialize: Invalid Message data type = ");
    ReadWide(m_contentObj, MC::MK_LEVEL, m_sLevel, s_statusLog, L"Deserialize: Level is empty.",
             L"Deserialize: Invalid Level data type = ");
    return 0;
}

// ---- CSentrelStartReconnect (77) ----

CSentrelStartReconnect::CSentrelStartReconnect() : CAgentServiceMessage(MT_SENTREL_START_RECONNECT) {}

CSentrelStartReconnect::CSentrelStartReconnect(const std::wstring& ifName)
    : CAgentServiceMessage(MT_SENTREL_START_RECONNECT)
{
    m_sIfName = ifName;
}

CSentrelStartReconnect::~CSentrelStartReconnect() = default;

void CSentrelStartReconnect::Reset()
{
    m_sIfName.clear();
}

std::wstring CSentrelStartReconnect::ToString() const
{
    return L"Interface Name=" + m_sIfName;
}

int CSentrelStartReconnect::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_reconnectLog, L"Deserialize: In CSentrelStartReconnect::Deserialize()");
    ReadServiceFields(content);
    return 0;
}

} // namespace JSON_WRAPPER
