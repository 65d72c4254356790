#include "SentrelPluginManager/auth/InterfaceSessionHelper.h"

#include <vector>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/InvalidFormatException.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;
using namespace session_texts;

namespace {

Logger s_log("SentrelPlugin.InterfaceSessionHelper");
Logger statusLogger("SentrelPlugin.ClientInfoStatusListener");

} // namespace

void CInterfaceSessionHelper::CClientInfoStatusListener::UpdateStatus(const tagStatusUpdateInfo& info)
{
    QS_LOG_INFO(statusLogger, L"UpdateStatus: Collect health data progress: " << info.m_wsLevelText << L" : "
                                                                              << info.m_wsMessageText);
    if (m_pListener)
        m_pListener->UpdateStatus(info);
    if (info.m_iLevelTextId == TEXT_LEVEL_WARN || info.m_iLevelTextId == TEXT_LEVEL_ERROR)
        m_lstErrorMsgs.push_back(info.m_wsMessageText);
}

std::string CInterfaceSessionHelper::CollectHealth(const std::wstring& ifName,
                                                   std::list<std::wstring>& messages,
                                                   IInterfaceStateListener* listener, std::string& sdkType,
                                                   std::string& sdkVersion, std::string& machineType)
{
    if (!listener) {
        QS_LOG_ERROR(s_log, L"CollectHealth: Null Interface State Listener object passed");
        return std::string();
    }
    if (!m_pCollector) {
        QS_LOG_ERROR(s_log, L"CollectHealth: Client Info Collector object not set");
        return std::string();
    }
    listener->UpdateStatus(Progress(TEXT_LEVEL_INFO, TEXT_HEALTH_INFO_COLLECT));
    listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_INFO, Formatted(TEXT_HEALTH_COLLECTION_STARTED, ifName));

    auto progress = std::make_shared<CClientInfoStatusListener>(listener);
    if (m_pCollector->CollectHealthData(progress.get())) {
        std::string soh = m_pCollector->GetHealthStatus(sdkType, sdkVersion, machineType);
        QS_LOG_DEBUG(s_log, L"GetHealthStatus: SDK Type = " << Widen(sdkType) << L" SDK Version = "
                                                            << Widen(sdkVersion));
        QS_LOG_DEBUG(s_log, L"CollectHealthData: SoH: " << Widen(StringUtils::toHexString(soh, true)));
        return soh;
    }
    messages = progress->GetErrorMsgList();
    const std::wstring text = Text(TEXT_HEALTH_INFO_COLLECT_FAIL);
    QS_LOG_ERROR(s_log, L"CollectHealth:" << text);
    listener->UpdateStatus(Progress(TEXT_LEVEL_ERROR, TEXT_HEALTH_INFO_COLLECT_FAIL));
    messages.push_back(text);
    listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_INFO, ForInterface(ifName, text));
    return std::string();
}

CStatusSPtr CInterfaceSessionHelper::ProcessSohr(const std::wstring& ifName, const std::string& sohr,
                                                 bool skipHealth, bool remediate,
                                                 IInterfaceStateListener* listener, bool softReauth)
{
    if (!sohr.empty()) {
        if (!m_pCollector)
            return CStatusSPtr();
        const std::string language = CTextStore::GetCurrentLanguage();
        QS_LOG_DEBUG(s_log, L"ProcessSohr: Language: " << Widen(language) << L" SoHR: "
                                                       << Widen(StringUtils::toHexString(sohr, true)));
        CHealthEvaluationResponseSPtr evaluation =
            m_pCollector->ProcessHealthResponse(sohr, remediate, language, softReauth);
        if (!evaluation)
            return CStatusSPtr();
        QS_LOG_INFO(s_log, L"ProcessSohr: Health response= " << evaluation->ToString());
        const std::vector<std::wstring> found = evaluation->GetMessages();
        std::list<std::wstring> evaluationMessages(found.begin(), found.end());
        if (evaluation->IsSuccess()) {
            const bool healthy = evaluation->IsHealthy();
            if (listener) {
                listener->DiagnosticLogMessage(
                    healthy ? DIAG_LOG_LEVEL_INFO : DIAG_LOG_LEVEL_WARN,
                    Formatted(healthy ? TEXT_INTERFACE_STATUS_HEALTHY : TEXT_INTERFACE_STATUS_UNHEALTHY,
                              ifName));
            }
            return CStatus::Success(evaluationMessages,
                                    healthy ? VELMAR_COMMON::HEALTHY : VELMAR_COMMON::QUARANTINE,
                                    Widen(evaluation->GetRemediationURL()));
        }
        const std::wstring text = Text(TEXT_RESPONSE_PROCESS_FAIL);
        if (listener) {
            listener->UpdateStatus(Progress(TEXT_LEVEL_INFO, TEXT_RESPONSE_PROCESS_FAIL));
            listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, ForInterface(ifName, text));
        }
        if (evaluationMessages.empty())
            evaluationMessages.push_back(text);
        return CStatus::Fail(evaluationMessages);
    }
    if (skipHealth) {
        QS_LOG_INFO(s_log, L"ProcessSohr: Null or empty SoHR");
        return CStatus::Success(VELMAR_COMMON::HEALTHY, std::wstring());
    }
    QS_LOG_ERROR(s_log, L"ProcessSohr: Null or empty SoHR recieved for Health Check mode");
    if (listener) {
        listener->UpdateStatus(Progress(TEXT_LEVEL_ERROR, TEXT_RESPONSE_PROCESS_FAIL));
        listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR,
                                       ForInterface(ifName, Text(TEXT_RESPONSE_PROCESS_FAIL)));
    }
    return CStatus::Fail(Text(TEXT_INVALID_HEALTH_STATUS));
}

bool CInterfaceSessionHelper::IsHealthStateChanged(const CInterfaceStateSPtr& state)
{
    if (!state || !m_pCollector)
        return false;
    CAgentSettingsSPtr settings = state->GetSettings();
    if (!settings || settings->SkipHealthCheck())
        return false;
    return m_pCollector->IsHealthStateChanged();
}

std::string CInterfaceSessionHelper::GetUsernameForRequest(const CAgentSettingsSPtr& settings,
                                                           const std::string& user)
{
    if (!settings)
        return user;
    const std::string context = settings->GetRequestContext();
    CUsernameFormatSPtr format = settings->GetUsernameFormat();
    const std::string trimmed = StringUtils::trim(user, " \t\r\n");
    QS_LOG_DEBUG(s_log, L"GetUsernameForRequest: username="
                            << Widen(trimmed) << L" context=" << Widen(context) << L" format="
                            << Widen(format ? format->GetFormatText() : std::string()));
    if (format)
        return format->FullUsername(context, trimmed);
    return trimmed;
}

std::string CInterfaceSessionHelper::GetClientMac()
{
    if (!m_pCollector)
        return std::string();
    bool failed = false;
    std::vector<CClientNetworkInterface> list = m_pCollector->GetNetworkInterfaceList(failed);
    if (list.empty())
        return std::string();
    try {
        return VELMAR_COMMON::CMacAddress(list.front().m_sMacAddress, false).GetCanonicalForm();
    } catch (const VELMAR_COMMON::InvalidFormatException& e) {
        QS_LOG_ERROR(s_log, L"GetClientMac: Error getting client MAC - " << Widen(e.what()));
        return std::string();
    }
}
