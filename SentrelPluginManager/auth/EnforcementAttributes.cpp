// The enforcement profile of a web-authentication reply: the attribute names
// the agent understands, the record they become and how it is stored with the
// interface. Attribute values come from the server: a bad number, an unknown
// name or an oversized list is logged and never fails the round.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "SentrelPluginManager/agent/AgentParamsReader.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/EnfProfileAttrs.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

// A whole decimal number: leading blanks and a sign allowed, nothing after it.
bool ParseWhole(const std::string& text, int64_t& out)
{
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (errno == ERANGE || end == begin || end != begin + text.size())
        return false;
    out = value;
    return true;
}

bool ParseInt32(const std::string& text, int32_t& out)
{
    int64_t value = 0;
    if (!ParseWhole(text, value) || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool IsTrue(const std::string& value)
{
    return StringUtils::caseIgnoreCmp(value, "true");
}

// A list attribute ("Message", "AgentScript") within its count and size caps.
class CappedList {
public:
    explicit CappedList(const char* name)
        : m_name(name), m_maxItems(qs_settings::GetNumber("EnforcementListCountCap", 64)),
          m_maxBytes(qs_settings::GetNumber("EnforcementListBytesCap", 262144))
    {
    }
    // False for the first value that does not fit and every one after it;
    // the first refusal is logged.
    bool Admit(const std::string& value)
    {
        if (m_full)
            return false;
        if (m_items < m_maxItems && value.size() <= m_maxBytes - m_bytes) {
            ++m_items;
            m_bytes += value.size();
            return true;
        }
        m_full = true;
        QS_LOG_WARN(s_log, L"GetEnfProfileAttrs: Dropping "
                               << Widen(m_name) << L" attributes beyond " << m_items << L" entries of "
                               << m_bytes << L" bytes (caps " << m_maxItems << L" entries, " << m_maxBytes
                               << L" bytes)");
        return false;
    }

private:
    const char* m_name;
    unsigned long long m_maxItems;
    unsigned long long m_maxBytes;
    unsigned long long m_items = 0;
    unsigned long long m_bytes = 0;
    bool m_full = false;
};

std::wstring Flag(bool value)
{
    return value ? L"1" : L"0";
}

} // namespace

const char* const CAuthSession::SESSIONTIMEOUT = "SessionTimeout";
const char* const CAuthSession::BOUNCE_CLIENT = "BounceClient";
const char* const CAuthSession::BOUNCE_DELAY = "BounceDelay";
const char* const CAuthSession::AGENT_SCRIPT = "AgentScript";
const char* const CAuthSession::MESSAGE = "Message";
const char* const CAuthSession::SDK_TYPE = "SDKType";
const char* const CAuthSession::SHOW_CUSTOM_REMEDIATION_UI = "ShowCustomRemediationUI";
const char* const CAuthSession::AUTO_UPDATE_AGENT_LIBRARY = "AutoUpdateAgentLibrary";
const char* const CAuthSession::SHOW_POSTURE_RESULT_IN_GUEST_PAGE = "ShowPostureResultsInGuestPage";
const char* const CAuthSession::ENABLE_EVIL_TWIN_DETECTION = "EnableEvilTwinDetection";
const char* const CAuthSession::POSTURE_RESULT_GUEST_PAGE_URL = "/guest/posture_results.php?host_id=";

std::wstring CEnfProfileAttrs::GetMessage() const
{
    std::wstring joined;
    StringUtils::join(&joined, m_lstMessages, '\n');
    return joined;
}

std::wstring CEnfProfileAttrs::ToString() const
{
    std::wstring out;
    out += L"bounce=" + std::wstring(m_bBounce ? L"true" : L"false");
    out += L" bounceDelay=" + std::to_wstring(GetBounceDelayInSec()) + L" secs";
    out += L" timeout=" + std::to_wstring(m_lTimeoutInSec) + L" secs";
    out += L" healthcheckquietperiod=" + std::to_wstring(m_iHealthCheckQuietPeriod) + L" secs";
    out += L" hideretrybutton=" + Flag(m_bHideRetryButton);
    out += L" hidelogoutbutton=" + Flag(m_eHideLogoutButton == HIDE_LOGOUT_BUTTON_TRUE);
    out += L" hidequitoption=" + Flag(m_bHideQuitOption);
    out += L" messages='" + StringUtils::convertListToString(m_lstMessages, true) + L"'";
    out += L" scripts='" + Widen(StringUtils::convertListToString(m_lstAgentScripts, true)) + L"'";
    out += L" sdk=" + Widen(m_sSDKType);
    out += L" sdktypevalid=" + Flag(m_bIsSDKTypeValid);
    out += L" showCustomRemediationUI=" + Flag(m_bShowCustomRemediationUI);
    out += L" autoUpdateAgentLibrary=" + Flag(m_bAutoUpdateAgentLibrary);
    out += L" showPostureResultInGuestPage=" + Flag(m_bShowPostureResultsInGuestPage);
    out += L" enableEvilTwinDetection=" + Flag(m_bEnableEvilTwinDetection);
    return out;
}

CEnfProfileAttrsSPtr CAuthSession::GetEnfProfileAttrs(const CAuthStatusSPtr& status,
                                                      const CStatusSPtr& /*result*/,
                                                      const std::list<std::wstring>& /*messages*/)
{
    auto attrs = std::make_shared<CEnfProfileAttrs>();
    if (!status)
        return attrs;
    attrs->SetIsSDKTypeValid(false);
    int64_t timeout = -1;
    int64_t bounceDelay = -1;
    int32_t quietPeriod = -1;
    std::list<std::wstring> messages;
    std::list<std::string> scripts;
    CappedList messageCap(MESSAGE);
    CappedList scriptCap(AGENT_SCRIPT);
    for (const CAuthAttribute& attribute : status->GetEnfAttributes()) {
        const std::string name = attribute.GetName();
        const std::string value = attribute.GetValue();
        QS_LOG_DEBUG(s_log, L"GetEnfProfileAttrs: Auth Attribute: " << LogExcerpt(name) << L"="
                                                                    << LogExcerpt(value));
        if (name == SESSIONTIMEOUT) {
            if (!ParseWhole(value, timeout))
                QS_LOG_WARN(s_log, L"GetEnfProfileAttrs: Could read Session timeout - " << LogExcerpt(value));
            attrs->SetTimeoutInSec(timeout);
        } else if (name == BOUNCE_CLIENT) {
            attrs->SetBounce(IsTrue(value));
        } else if (name == BOUNCE_DELAY) {
            // The delay is stored through a 32-bit setter: a value it cannot
            // hold is refused rather than wrapped.
            int32_t delay = 0;
            if (ParseInt32(value, delay))
                bounceDelay = delay;
            else
                QS_LOG_WARN(s_log, L"GetEnfProfileAttrs: Could read Bounce Delay - " << LogExcerpt(value));
            attrs->SetBounceDelayInSec(static_cast<int>(bounceDelay));
        } else if (name == AGENT_SCRIPT) {
            if (scriptCap.Admit(value)) {
                scripts.push_back(value);
                attrs->SetAgentScripts(scripts);
            }
        } else if (name == CAgentParamsReader::HIDE_RETRY_BUTTON) {
            attrs->SetHideRetryButton(IsTrue(value));
        } else if (name == CAgentParamsReader::HIDE_LOGOUT_BUTTON) {
            attrs->SetHideLogoutButton(IsTrue(value));
        } else if (name == CAgentParamsReader::HIDE_QUIT_OPTION) {
            attrs->SetHideQuitOption(IsTrue(value));
        } else if (name == MESSAGE) {
            if (messageCap.Admit(value)) {
                messages.push_back(StringUtils::convertStringToWideString(value, false));
                attrs->SetMessages(messages);
            }
        } else if (name == CAgentParamsReader::HEALTH_CHECK_QUIET_PERIOD) {
            int32_t hours = 0;
            if (!ParseInt32(value, hours)) {
                QS_LOG_ERROR(
                    s_log, L"GetEnfProfileAttrs: Failed to convert Health Check Quiet Period Value to Int - "
                               << LogExcerpt(value));
                hours = -1;
            } else if (hours < 1) {
                QS_LOG_ERROR(s_log,
                             L"GetEnfProfileAttrs: Invalid value for Health Check Quiet Period Value - "
                                 << hours);
                hours = -1;
            }
            quietPeriod = hours;
            attrs->SetHealthCheckQuietPeriod(quietPeriod);
        } else if (name == SDK_TYPE) {
            attrs->SetSDKType(value);
            attrs->SetIsSDKTypeValid(true);
        } else if (name == SHOW_CUSTOM_REMEDIATION_UI) {
            attrs->SetShowCustomRemediationUI(IsTrue(value));
        } else if (name == AUTO_UPDATE_AGENT_LIBRARY) {
            attrs->SetAutoUpdateAgentLibrary(IsTrue(value));
        } else if (name == SHOW_POSTURE_RESULT_IN_GUEST_PAGE) {
            attrs->SetShowPostureResultsInGuestPage(IsTrue(value));
        } else if (name == ENABLE_EVIL_TWIN_DETECTION) {
            attrs->SetEnableEvilTwinDetection(IsTrue(value));
        } else {
            QS_LOG_WARN(s_log, L"GetEnfProfileAttrs: Ignore unknown auth attribute: "
                                   << LogExcerpt(name) << L"=" << LogExcerpt(value));
        }
    }
    return attrs;
}

void CAuthSession::ProcessEnfAttrs(const CAuthStatusSPtr& reply, const CStatusSPtr& evaluation,
                                   std::list<std::wstring> messages)
{
    if (!reply || !evaluation)
        return;
    CEnfProfileAttrsSPtr attrs = GetEnfProfileAttrs(reply, evaluation, messages);
    QS_LOG_DEBUG(s_log, L"ProcessEnfAttrs: " << attrs->ToString());
    if (!m_spInterfaceState)
        return;
    m_spInterfaceState->SetEnfAttrs(attrs);
    m_spInterfaceState->SetOpaqueAuthState(reply->GetOpaqueAuthState());
    m_spInterfaceState->SetAuthSuccess(reply->GetStatus() == AUTH_STATUS_SUCCESS);
    m_spInterfaceState->SetHealthState(evaluation->GetHealthState());
}
