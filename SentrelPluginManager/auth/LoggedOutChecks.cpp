// The checks of the logged-out states (LOGGED_OUT, RECONNECT_USER): keep the
// policy server of the interface determined, tell the user interface whether
// one is available and what its settings prescribe, and notice changes that
// need a whole new discovery.
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.InterfaceManager");

enum : int32_t {
    TEXT_SERVER_NOT_REACHABLE = 675,
    TEXT_SERVER_REACHABLE = 676,
};

// The tick period in seconds: the counters count ticks of it.
const int32_t kTickSecs = 5;
const int32_t kFetchSettingsSecs = 300;
const int32_t kReachableLineSecs = 120;

// Shared by every manager of the process; used on the controller thread only.
struct LoggedOutCounters {
    int32_t fetchAgentSettings = 0;
    int32_t message = 0;
};

LoggedOutCounters& Counters()
{
    static LoggedOutCounters counters;
    return counters;
}

tagAgentSettings ToUiSettings(const CAgentSettings& s)
{
    tagAgentSettings out;
    out.m_bIsHealthOnly = s.IsHealthOnly();
    out.m_SentrelMode = CInterfaceManager::GetModeAsEnum(s.GetMode());
    out.m_eAuthType = static_cast<int32_t>(s.GetAuthType());
    out.m_sCertFilter = s.GetCertFilter();
    out.m_VPNMode = CInterfaceManager::GetModeAsEnum(s.GetVPNMode());
    out.m_sUsernameLabel = s.GetUsernameLabel();
    out.m_sPasswordLabel = s.GetPasswordLabel();
    out.m_iCacheCredentialsForDays = s.GetCacheCredentialsForDays();
    out.m_iApplicationMode = static_cast<int32_t>(s.GetApplicationMode());
    out.m_bUseWindowsCredentials = s.GetUseWindowsCredentials();
    out.m_sSupportEmailAddress = s.GetSupportEmailAddress();
    out.m_iAgentRunAsMode = static_cast<int32_t>(s.GetRunSentrelAsMode());
    return out;
}

} // namespace

void CInterfaceManager::ResetLoggedOutCounters()
{
    Counters() = LoggedOutCounters();
}

bool CInterfaceManager::PerformLoggedOutStateChecks(bool periodic)
{
    QS_LOG_INFO(s_log,
                L"PerformLoggedOutStateChecks: Determine auth server in logged out state " << GetName());
    if (!m_pInterfaceStateListener)
        return false;
    if (m_eManageState != UNKNOWN_STATE && m_eManageState != MANAGE && m_eManageState != OVERRIDE_UNMANAGE) {
        QS_LOG_INFO(s_log, L"PerformLoggedOutStateChecks: In UnManaged state" << GetName());
        return false;
    }
    const std::wstring state = Widen(GetStateAsString(m_eState));
    const VELMAR_COMMON::ServerCommunicationModeType mode = SystemUtils::GetServerCommunicationMode();
    if (mode != m_eServerCommunicationMode) {
        QS_LOG_DEBUG(s_log,
                     L"PerformLoggedOutStateChecks: "
                         << GetName() << L" - Previous Server Communication Mode "
                         << Widen(SystemUtils::GetServerCommunicationModeAsString(m_eServerCommunicationMode))
                         << L" is different from current mode "
                         << Widen(SystemUtils::GetServerCommunicationModeAsString(mode)) << L".");
        QS_LOG_DEBUG(s_log,
                     L"PerformLoggedOutStateChecks: "
                         << GetName()
                         << L" - Moving client to AUTH_SERVER_DISCOVERY to select server from new list.");
        MoveToState(AUTH_SERVER_DISCOVERY);
        return false;
    }
    if (periodic) {
        int32_t& counter = Counters().fetchAgentSettings;
        ++counter;
        if (counter * kTickSecs % kFetchSettingsSecs != 0) {
            QS_LOG_DEBUG(s_log, L"PerformLoggedOutStateChecks: Not time to fetch agent settings. Counter - "
                                    << counter << L" Mod - "
                                    << counter * kTickSecs % (2 * kFetchSettingsSecs));
            return false;
        }
        counter = 0;
    }
    if (m_lstAuthServers.empty()) {
        QS_LOG_DEBUG(s_log, L"PerformLoggedOutStateChecks: Auth Server list is empty for "
                                << GetName() << L" in " << state << L" state. Starting Auth Server Query.");
        QueryActiveAuthServers();
    }
    bool domainChanged = false;
    bool modeChanged = false;
    bool ipVersionChanged = false;
    const CInterfaceStateSPtr chosen = PickAuthServer(domainChanged, modeChanged, ipVersionChanged);
    const std::string server = chosen ? chosen->GetAuthServer() : std::string();
    if (modeChanged) {
        QS_LOG_INFO(s_log,
                    L"PerformLoggedOutStateChecks: "
                        << GetName()
                        << L" - Server Communication Mode has changed in RECONNECT_USER state. Moving client "
                           L"to AUTH_SERVER_DISCOVERY to select server from new list.");
        MoveToState(AUTH_SERVER_DISCOVERY);
        return false;
    }
    const std::wstring ifName = GetInterfaceName();
    if (!server.empty()) {
        if (m_spAuthSession)
            m_spAuthSession->SetInterfaceState(chosen);
        if (!chosen->IsManaged()) {
            m_eManageState = UNMANAGE;
            m_pInterfaceStateListener->SetManagedState(ifName, false);
            return false;
        }
        if (m_eManageState == UNKNOWN_STATE)
            m_eManageState = MANAGE;
        m_pInterfaceStateListener->SetManagedState(ifName, true);
        if (const CAgentSettingsSPtr settings = chosen->GetSettings())
            m_pInterfaceStateListener->UpdateAgentSettings(ifName, ToUiSettings(*settings));
        m_pInterfaceStateListener->AuthServerAvailable(ifName, server);
        int32_t& counter = Counters().message;
        ++counter;
        if (counter * kTickSecs % kReachableLineSecs == 0) {
            const std::wstring wideServer = Widen(server);
            m_pInterfaceStateListener->DiagnosticLogMessage(
                DIAG_LOG_LEVEL_INFO, VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(
                                         static_cast<VELMAR_COMMON::TextId>(TEXT_SERVER_REACHABLE),
                                         ifName.c_str(), wideServer.c_str()));
            counter = 0;
        }
        if (m_bNotifyReadyForAuth && !m_bIsClosing) {
            m_pInterfaceStateListener->ReadyForAuth(ifName);
            m_bNotifyReadyForAuth = false;
        }
        return true;
    }
    if (ipVersionChanged) {
        QS_LOG_INFO(s_log,
                    L"PerformLoggedOutStateChecks: "
                        << GetName()
                        << L" - IPVersion has changed. Moving client to AUTH_SERVER_DISCOVERY to select "
                           L"server from new list.");
        MoveToState(AUTH_SERVER_DISCOVERY);
        return false;
    }
    QS_LOG_DEBUG(s_log, L"PerformLoggedOutStateChecks: No auth server found for " << GetName()
                                                                                  << L" in state= " << state);
    if (m_eState == RECONNECT_USER && !m_bSystemSleeping.load())
        m_pInterfaceStateListener->DiagnosticLogMessage(
            DIAG_LOG_LEVEL_ERROR,
            VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(
                static_cast<VELMAR_COMMON::TextId>(TEXT_SERVER_NOT_REACHABLE), ifName.c_str()));
    return false;
}
