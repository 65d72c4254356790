#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"

#include <sstream>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceFields.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_statusLog("JsonWrapper.AgentServiceStatusMessage");
VELMAR_COMMON::Logger s_healthLog("JsonWrapper.AgentHealthStatus");
VELMAR_COMMON::Logger s_buttonsLog("JsonWrapper.AgentButtonsState");
VELMAR_COMMON::Logger s_upgradeLog("JsonWrapper.AgentUpgradeInfo");
VELMAR_COMMON::Logger s_notifyLog("JsonWrapper.AgentNotifyMessage");

typedef MessageConstants MC;
using namespace AgentServiceFields;

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text, false);
}

// A plain string member; anything else leaves out as it is and is logged.
void ReadString(const MessageObj& content, const std::string& key, std::string& out,
                VELMAR_COMMON::Logger& log, const wchar_t* badText)
{
    const Json::Value* value = content.Find(key);
    if (value != nullptr && value->isString())
        out = value->asString();
    else
        QS_LOG_ERROR(log, badText << (value ? ContentFields::TypeOf(*value) : 0));
}

} // namespace

// ---- CAgentHealthStatus (68) ----

CAgentHealthStatus::CAgentHealthStatus() : CAgentServiceMessage(MT_AGENT_HEALTH_STATUS) {}

CAgentHealthStatus::CAgentHealthStatus(const CAgentHealthStatus& other)
    : CAgentServiceMessage(other), m_messages(other.m_messages), m_eHealthState(other.m_eHealthState),
      m_sRemediationURL(other.m_sRemediationURL), m_bIsError(other.m_bIsError),
      m_sErrorMessage(other.m_sErrorMessage)
{
}

CAgentHealthStatus& CAgentHealthStatus::operator=(const CAgentHealthStatus& other)
{
    CAgentServiceMessage::operator=(other);
    m_messages = other.m_messages;
    m_eHealthState = other.m_eHealthState;
    m_sRemediationURL = other.m_sRemediationURL;
    m_bIsError = other.m_bIsError;
    m_sErrorMessage = other.m_sErrorMessage;
    return *this;
}

CAgentHealthStatus::~CAgentHealthStatus() = default;

void CAgentHealthStatus::Reset()
{
    m_sIfName.clear();
    m_messages.clear();
    m_eHealthState = VELMAR_COMMON::NOTSET;
    m_sRemediationURL.clear();
    m_bIsError = false;
    m_sErrorMessage.clear();
}

std::wstring CAgentHealthStatus::ToString() const
{
    std::wostringstream out;
    out << L"Interface Name=" << m_sIfName << L" Remediation URL=" << Wide(m_sRemediationURL)
        << L" Health State=" << CHealthEvaluationResponse::GetHealthStateAsString(m_eHealthState)
        << L" IsError=" << (m_bIsError ? L"True" : L"False");
    if (m_messages.empty())
        out << L" No messages.";
    for (const std::wstring& message : m_messages)
        out << L" Msg: " << message;
    if (!m_sErrorMessage.empty())
        out << L" Msg: " << m_sErrorMessage;
    return out.str();
}

int CAgentHealthStatus::Serialize(int id)
{
    Json::Value messages(Json::arrayValue);
    for (const std::wstring& message : m_messages)
        messages.append(WideToArray(message));
    MessageObj& c = ContentObject();
    c[MC::MK_MESSAGES] = messages;
    c[MC::MK_HEALTH_STATUS] = static_cast<int>(m_eHealthState);
    c[MC::MK_INFO_URL] = NarrowToArray(m_sRemediationURL);
    c[MC::MK_IS_ERROR] = m_bIsError;
    c[MC::MK_MESSAGE] = WideToArray(m_sErrorMessage);
    return CAgentServiceMessage::Serialize(id);
}

int CAgentHealthStatus::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_healthLog, L"Deserialize: In CAgentHealthStatus::Deserialize()");
    ReadServiceFields(content);
    const MessageObj& c = m_contentObj;
    const Json::Value* messages = ContentFields::Get(c, MC::MK_MESSAGES);
    if (messages == nullptr) {
        QS_LOG_DEBUG(s_healthLog, L"Deserialize: Messages list is empty.");
    } else if (!messages->isArray()) {
        QS_LOG_ERROR(s_healthLog,
                     L"Deserialize: Invalid Messages list data type = " << ContentFields::TypeOf(*messages));
    } else {
        for (const Json::Value& item : *messages) {
            if (item.isNull())
                continue; // an empty message
            if (!IsByteArray(item)) {
                QS_LOG_ERROR(s_healthLog, L"Deserialize: Invalid Messages list item data type = "
                                              << ContentFields::TypeOf(item));
                continue;
            }
            std::wstring text = ArrayToWide(item);
            if (!text.empty())
                m_messages.push_back(std::move(text));
        }
    }
    const Json::Value* state = c.Find(MC::MK_HEALTH_STATUS);
    if (state != nullptr && IsInteger(*state))
        m_eHealthState = static_cast<VELMAR_COMMON::tagHealthState>(state->asInt());
    else
        QS_LOG_ERROR(s_healthLog, L"Deserialize: Invalid Health State data type = "
                                      << (state ? ContentFields::TypeOf(*state) : 0));
    ReadNarrowArray(c, MC::MK_INFO_URL, m_sRemediationURL, s_healthLog, L"Deserialize: URL is empty.",
                    L"Deserialize: Invalid URL data type = ");
    const Json::Value* isError = c.Find(MC::MK_IS_ERROR);
    if (isError != nullptr && isError->isBool())
        m_bIsError = isError->asBool();
    else
        QS_LOG_ERROR(s_healthLog, L"Deserialize: Invalid IsError data type = "
                                      << (isError ? ContentFields::TypeOf(*isError) : 0));
    ReadWide(c, MC::MK_MESSAGE, m_sErrorMessage, s_healthLog, L"Deserialize: Message is empty.",
             L"Deserialize: Invalid Message data type = ");
    return 0;
}

// ---- CAgentButtonsState (69) ----

CAgentButtonsState::CAgentButtonsState() : CAgentServiceMessage(MT_AGENT_BUTTONS_STATE) {}

CAgentButtonsState::CAgentButtonsState(const CAgentButtonsState& other)
    : CAgentServiceMessage(other), m_iButtonsState(other.m_iButtonsState)
{
}

CAgentButtonsState& CAgentButtonsState::operator=(const CAgentButtonsState& other)
{
    CAgentServiceMessage::operator=(other);
    m_iButtonsState = other.m_iButtonsState;
    return *this;
}

CAgentButtonsState::~CAgentButtonsState() = default;

void CAgentButtonsState::Reset()
{
    m_sIfName.clear();
    m_iButtonsState = 0;
}

std::wstring CAgentButtonsState::ToString() const
{
    std::wostringstream out;
    out << L"Interface Name=" << m_sIfName << L" Buttons State=" << m_iButtonsState;
    return out.str();
}

int CAgentButtonsState::Serialize(int id)
{
    ContentObject()[MC::MK_BUTTONS_STATE] = Json::UInt(m_iButtonsState);
    return CAgentServiceMessage::Serialize(id);
}

int CAgentButtonsState::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_buttonsLog, L"Deserialize: In CAgentButtonsState::Deserialize()");
    ReadServiceFields(content);
    const Json::Value* state = m_contentObj.Find(MC::MK_BUTTONS_STATE);
    if (state != nullptr && IsInteger(*state))
        m_iButtonsState = static_cast<std::uint32_t>(state->asInt());
    else
        QS_LOG_ERROR(s_buttonsLog, L"Deserialize: Invalid Buttons State data type = "
                                       << (state ? ContentFields::TypeOf(*state) : 0));
    return 0;
}

// ---- CAgentUpgradeInfo (70) ----

CAgentUpgradeInfo::CAgentUpgradeInfo() : CAgentServiceMessage(MT_AGENT_UPGRADE_INFO) {}

CAgentUpgradeInfo::CAgentUpgradeInfo(const CAgentUpgradeInfo& other)
    : CAgentServiceMessage(other), m_sAgentVersion(other.m_sAgentVersion),
      m_sUpgradeAction(other.m_sUpgradeAction), m_sInstallerURL(other.m_sInstallerURL)
{
}

CAgentUpgradeInfo& CAgentUpgradeInfo::operator=(const CAgentUpgradeInfo& other)
{
    CAgentServiceMessage::operator=(other);
    m_sAgentVersion = other.m_sAgentVersion;
    m_sUpgradeAction = other.m_sUpgradeAction;
    m_sInstallerURL = other.m_sInstallerURL;
    return *this;
}

CAgentUpgradeInfo::~CAgentUpgradeInfo() = default;

void CAgentUpgradeInfo::Reset()
{
    m_sIfName.clear();
    m_sAgentVersion.clear();
    m_sUpgradeAction.clear();
    m_sInstallerURL.clear();
}

std::wstring CAgentUpgradeInfo::ToString() const
{
    return L"Interface Name=" + m_sIfName + L" Agent Version=" + Wide(m_sAgentVersion) + L" Upgrade Action=" +
           Wide(m_sUpgradeAction) + L" Installer URL=" + Wide(m_sInstallerURL);
}

int CAgentUpgradeInfo::Serialize(int id)
{
    MessageObj& c = ContentObject();
    c[MC::MK_VERSION] = m_sAgentVersion;
    c[MC::MK_UPGRADE_ACTION] = m_sUpgradeAction;
    c[MC::MK_INFO_URL] = m_sInstallerURL;
    return CAgentServiceMessage::Serialize(id);
}

int CAgentUpgradeInfo::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_upgradeLog, L"Deserialize: In CAgentUpgradeInfo::Deserialize()");
    ReadServiceFields(content);
    ReadString(m_contentObj, MC::MK_VERSION, m_sAgentVersion, s_upgradeLog,
               L"Deserialize: Invalid Agent Version data type = ");
    ReadString(m_contentObj, MC::MK_UPGRADE_ACTION, m_sUpgradeAction, s_upgradeLog,
               L"Deserialize: Invalid Upgrade Action data type = ");
    ReadString(m_contentObj, MC::MK_INFO_URL, m_sInstallerURL, s_upgradeLog,
               L"Deserialize: Invalid Installer URL data type = ");
    return 0;
}

// ---- CAgentNotifyMessage (71) ----

CAgentNotifyMessage::CAgentNotifyMessage() : CAgentServiceMessage(MT_AGENT_NOTIFY_MESSAGE) {}

CAgentNotifyMessage::CAgentNotifyMessage(const CAgentNotifyMessage& other)
    : CAgentServiceMessage(other), m_sMessage(other.m_sMessage), m_sInfoURL(other.m_sInfoURL)
{
}

CAgentNotifyMessage& CAgentNotifyMessage::operator=(const CAgentNotifyMessage& other)
{
    CAgentServiceMessage::operator=(other);
    m_sMessage = other.m_sMessage;
    m_sInfoURL = other.m_sInfoURL;
    return *this;
}

CAgentNotifyMessage::~CAgentNotifyMessage() = default;

void CAgentNotifyMessage::Reset()
{
    m_sIfName.clear();
    m_sMessage.clear();
    m_sInfoURL.clear();
}

std::wstring CAgentNotifyMessage::ToString() const
{
    return L"Interface Name=" + m_sIfName + L" Message=" + m_sMessage + L" Info URL=" + Wide(m_sInfoURL);
}

int CAgentNotifyMessage::Serialize(int id)
{
    ContentObject()[MC::MK_MESSAGE] = WideToArray(m_sMessage);
    ContentObject()[MC::MK_INFO_URL] = NarrowToArray(m_sInfoURL);
    return CAgentServiceMessage::Serialize(id);
}

int CAgentNotifyMessage::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_notifyLog, L"Deserialize: In CAgentNotifyMessage::Deserialize()");
    ReadServiceFields(content);
    ReadWide(m_contentObj, MC::MK_MESSAGE, m_sMessage, s_notifyLog, L"Deserialize: Message is empty.",
             L"Deserialize: Invalid Message data type = ");
    ReadNarrowArray(m_contentObj, MC::MK_INFO_URL, m_sInfoURL, s_notifyLog, L"Deserialize: URL is empty.",
                    L"Deserialize: Invalid URL data type = ");
    return 0;
}

// ---- CAgentServiceStatusMessage (67) ----

namespace {

// The aggregate's parts in wire order, with their log names.
struct PartSlot {
    CAgentServiceMessage* part;
    const char* title; // "Agent Health Status", ...
};

} // namespace

CAgentServiceStatusMessage::CAgentServiceStatusMessage() : CEncryptedMessage(MT_AGENT_SERVICE_STATUS_MESSAGE)
{
}

CAgentServiceStatusMessage::~CAgentServiceStatusMessage() = default;

std::wstring CAgentServiceStatusMessage::ToString() const
{
    return L"Agent Health Status=[" + m_healthStatus.ToString() + L"] Agent Upgrade Info=[" +
           m_upgradeInfo.ToString() + L"] Agent Button States=[" + m_buttonsState.ToString() + L"]";
}

int CAgentServiceStatusMessage::Serialize(int id)
{
    m_contentObj = Json::Value(Json::objectValue);
    // Copies, so serialising leaves the held parts as they are.
    CAgentHealthStatus health(m_healthStatus);
    CAgentUpgradeInfo upgrade(m_upgradeInfo);
    CAgentNotifyMessage notify(m_notifyMessage);
    CAgentButtonsState buttons(m_buttonsState);
    const PartSlot parts[] = {{&health, "Agent Health Status"},
                              {&upgrade, "Agent Upgrade Info"},
                              {&notify, "Agent Notify Message"},
                              {&buttons, "Agent Buttons State"}};
    for (const PartSlot& slot : parts) {
        if (slot.part->m_sIfName.empty()) {
            QS_LOG_DEBUG(s_statusLog, L"Serialize: Interface Name is empty for " << Wide(slot.title) << L".");
            continue;
        }
        if (slot.part->Serialize(id) != 0) {
            QS_LOG_ERROR(s_statusLog, L"Serialize: Failed to serialize " << Wide(slot.title) << L".");
            continue;
        }
        m_contentObj[slot.part->m_name] = slot.part->m_envelope;
    }
    return CEncryptedMessage::Serialize(id);
}

int CAgentServiceStatusMessage::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_statusLog, L"Deserialize: In CAgentServiceStatusMessage::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_statusLog, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const PartSlot parts[] = {{&m_healthStatus, "Agent Health Status"},
                              {&m_upgradeInfo, "Agent Upgrade Info"},
                              {&m_notifyMessage, "Agent Notify Message"},
                              {&m_buttonsState, "Agent Buttons State"}};
    for (const PartSlot& slot : parts) {
        const Json::Value* value = ContentFields::Get(m_contentObj, slot.part->m_name);
        if (value == nullptr) {
            QS_LOG_WARN(s_statusLog, L"Deserialize: " << Wide(slot.title) << L" is empty");
        } else if (!value->isObject()) {
            QS_LOG_WARN(s_statusLog, L"Deserialize: Invalid " << Wide(slot.title) << L" data type - "
                                                              << ContentFields::TypeOf(*value));
        } else {
            MessageObj partContent = (*value)[Message::MSG_CONTENT_TEXT];
            slot.part->Deserialize(partContent);
        }
    }
    return 0;
}

} // namespace JSON_WRAPPER
