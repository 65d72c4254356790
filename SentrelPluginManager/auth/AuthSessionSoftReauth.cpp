// Soft re-authentication: the health collected again and posted as a posture
// re-evaluation with the opaque state of the last authentication; the
// posture service evaluates the reply without remediation. Nothing here
// changes the health state the interface state holds.
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;
using namespace session_texts;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

const VELMAR_COMMON::tagHealthState kNoHealthState = static_cast<VELMAR_COMMON::tagHealthState>(4);
const int32_t kHealthStatusChangedText = 680;

} // namespace

VELMAR_COMMON::tagHealthState CAuthSession::DoSoftReAuth()
{
    const std::wstring ifName = GetName();
    std::list<std::wstring> messages;
    std::string sdkType;
    std::string sdkVersion;
    std::string machineType;
    std::string soh = m_spSessionHelper->CollectHealth(ifName, messages, m_pInterfaceStateListener, sdkType,
                                                       sdkVersion, machineType);
    if (soh.empty()) {
        QS_LOG_WARN(s_log, L"DoSoftReAuth: " << ifName << L": Health Collection failed.");
        return kNoHealthState;
    }
    CPostureReevalResponseSPtr response;
    bool sent = true;
    try {
        IWebAuthServicesClient* client =
            m_spAuthChannel ? m_spAuthChannel->GetWebAuthServicesClient() : nullptr;
        if (client && m_spInterfaceState) {
            client->SetConnectionRequestTimeout(60);
            response = client->SendPostureReeval(m_spInterfaceState->GetPostureReevalReq(soh));
        }
    } catch (const VELMAR_COMMON::AgentException& e) {
        QS_LOG_WARN(s_log, L"DoSoftReAuth: " << ifName << L": Sending posture reeval request failed - "
                                             << Widen(e.what()));
        sent = false;
    }
    soh.clear();
    if (sent) {
        CStatusSPtr status = ProcessSoftReauthResponse(response);
        if (status)
            return status->GetHealthState();
        QS_LOG_ERROR(s_log, L"DoSoftReAuth:: ProcessSoftReauthResponse failed.");
    }
    Progress(TEXT_LEVEL_ERROR, TEXT_CONTROLLER_SUBMIT_FAILED);
    Diagnostic(DIAG_LOG_LEVEL_ERROR, ForInterface(ifName, Text(TEXT_CONTROLLER_SUBMIT_FAILED)));
    return kNoHealthState;
}

CStatusSPtr CAuthSession::ProcessSoftReauthResponse(const CPostureReevalResponseSPtr& response)
{
    const std::wstring ifName = GetName();
    CStatusSPtr result;
    Progress(TEXT_LEVEL_INFO, TEXT_RESPONSE_PROCESS);
    if (!response) {
        QS_LOG_ERROR(s_log,
                     L"ProcessSoftReauthResponse: Null response for soft reauth request for " << ifName);
    } else {
        if (m_spWebAuthMessageFactory)
            QS_LOG_INFO(s_log, L"ProcessSoftReauthResponse: Response="
                                   << Widen(CWebAuthMessageFactory::PostureReevalResponseToString(response)));
        if (m_spSessionHelper) {
            CAgentSettingsSPtr settings =
                m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
            const bool skip = settings && settings->SkipHealthCheck();
            result = m_spSessionHelper->ProcessSohr(ifName, response->GetSohr(), skip, false,
                                                    m_pInterfaceStateListener, true);
            if (result)
                QS_LOG_INFO(s_log, L"ProcessSoftReauthResponse: SoHR processing status for "
                                       << ifName << L" = " << result->ToString());
            else
                QS_LOG_WARN(s_log, L"ProcessSoftReauthResponse: SoHR processing status for " << ifName
                                                                                             << L" is null");
        }
    }
    Progress(TEXT_LEVEL_INFO, TEXT_RESPONSE_PROCESS_DONE);
    return result;
}

bool CAuthSession::IsHealthStateChanged()
{
    const std::wstring ifName = GetName();
    if (!m_spInterfaceState || !m_spInterfaceState->IsAuthComplete()) {
        QS_LOG_INFO(s_log, L"IsHealthStateChanged: No active session found. No change in health state for "
                               << ifName);
        return false;
    }
    if (!auth_runtime::IsServiceController()) {
        std::string consoleUser;
        std::string processUser;
        if (!SystemUtils::IsCurrentProcessUserActive(consoleUser, processUser)) {
            QS_LOG_INFO(s_log, L"IsHealthStateChanged:  Another user ("
                                   << Widen(consoleUser) << L") is currently Active. Current Process User - "
                                   << Widen(processUser) << L". Not checking if health has changed or not.");
            return false;
        }
    }
    const VELMAR_COMMON::tagHealthState newState = DoSoftReAuth();
    QS_LOG_DEBUG(s_log, L"IsHealthStateChanged: Health state from soft re-auth for " << ifName << L" = "
                                                                                     << newState);
    // The session may have been reset while the request ran.
    if (!m_spInterfaceState)
        return false;
    const VELMAR_COMMON::tagHealthState stored = m_spInterfaceState->GetHealthState();
    if (newState == kNoHealthState || newState == stored)
        return false;
    QS_LOG_INFO(s_log, L"IsHealthStateChanged: Status of health evaluation has changed for "
                           << ifName << L". Old state=" << stored << L" New state=" << newState);
    Diagnostic(DIAG_LOG_LEVEL_INFO, Formatted(kHealthStatusChangedText, ifName));
    return true;
}
