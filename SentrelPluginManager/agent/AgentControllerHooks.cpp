// The monitor's entry actions and the agent plug-in's link to the headless
// agent service.
//
// Link by entered state and run mode (plug-in only):
//   entered state            Agent    Service    BothServiceAndAgent
//   MONITOR_AGENT_RUN_MODE   -        establish  -
//   MONITOR_LOGGED_IN_USER   -        establish  -
//   START_HEALTH_CHECKS      close    -          close
//   MONITOR_HEALTH           close    -          close
//   STOP_HEALTH_CHECKS       -        establish  -
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/agent/AgentControllerTexts.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace agent_controller;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::SystemUtils;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentController");

enum class LinkStep { None, Establish, Close };

// The link step of the plug-in for an entered state in a run mode.
LinkStep LinkStepFor(tagSentrelAgentState state, int32_t runMode)
{
    const bool service = runMode == VELMAR_COMMON::RUN_TYPE_MODE_SERVICE;
    const bool agent = runMode == VELMAR_COMMON::RUN_TYPE_MODE_AGENT ||
                       runMode == VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT;
    switch (state) {
    case MONITOR_AGENT_RUN_MODE:
    case MONITOR_LOGGED_IN_USER:
    case STOP_HEALTH_CHECKS:
        return service ? LinkStep::Establish : LinkStep::None;
    case START_HEALTH_CHECKS:
    case MONITOR_HEALTH:
        return agent ? LinkStep::Close : LinkStep::None;
    default:
        return LinkStep::None;
    }
}

} // namespace

void CAgentController::SetRunAsModeOnUI(const wchar_t* caller)
{
    if (!m_pUIAgentComponent) {
        QS_LOG_ERROR(s_log, caller << L": UI Agent Component object is NULL.");
        return;
    }
    m_pUIAgentComponent->SetAgentRunAsMode(GetAgentRunMode());
}

// One entry action: its debug line by controller type, the plug-in's link
// step, its action (none for NO_OP) and the run mode for the user interface.
void CAgentController::RunEntryAction(const wchar_t* name, const wchar_t* line, tagSentrelAgentState state,
                                      tagActionType type)
{
    const tagAgentControllerType controllerType = GetAgentControllerType();
    if (controllerType == AGENT_CONTROLLER_SERVICE)
        QS_LOG_DEBUG(s_log, name << L": " << line << L" Service");
    else if (controllerType == AGENT_CONTROLLER_PLUGIN)
        QS_LOG_DEBUG(s_log, name << L": " << line << L" Agent UI");
    if (controllerType == AGENT_CONTROLLER_PLUGIN) {
        const LinkStep step = LinkStepFor(state, GetAgentRunMode());
        if (step == LinkStep::Establish)
            EstablishAgentServiceConnection();
        else if (step == LinkStep::Close)
            CloseAgentServiceConnection();
    }
    if (type != NO_OP)
        QueueAction(type, L"", name);
    SetRunAsModeOnUI(name);
}

void CAgentController::DoStartHealthChecks()
{
    RunEntryAction(L"DoStartHealthChecks", L"Starting health checks for", START_HEALTH_CHECKS,
                   START_HEALTH_CHECK);
}

void CAgentController::DoStopHealthChecks()
{
    RunEntryAction(L"DoStopHealthChecks", L"Stopping health checks for", STOP_HEALTH_CHECKS,
                   STOP_HEALTH_CHECK);
}

void CAgentController::DoMonitorAgentRunMode()
{
    RunEntryAction(L"DoMonitorAgentRunMode", L"called for", MONITOR_AGENT_RUN_MODE, NO_OP);
}

void CAgentController::DoMonitorLoggedInUser()
{
    RunEntryAction(L"DoMonitorLoggedInUser", L"called for", MONITOR_LOGGED_IN_USER, NO_OP);
}

void CAgentController::DoMonitorHealth()
{
    RunEntryAction(L"DoMonitorHealth", L"called for", MONITOR_HEALTH, NO_OP);
}

CBackendAgentComponent* CAgentController::AgentServiceComponent(const wchar_t* caller)
{
    if (!m_pComponentFactory) {
        QS_LOG_ERROR(s_log, caller << L": Failed to get Agent Component Factory Object");
        return nullptr;
    }
    CBackendAgentComponent* component = m_pComponentFactory->FindAgentServiceComponent();
    if (!component)
        component = m_pComponentFactory->GetAgentServiceComponent(this);
    if (!component)
        QS_LOG_ERROR(s_log, caller << L": Failed to get Agent Service Component Object");
    return component;
}

void CAgentController::EstablishAgentServiceConnection()
{
    QS_LOG_DEBUG(s_log, L"EstablishAgentServiceConnection: Establishing connection with Agent Service.");
    CBackendAgentComponent* component = AgentServiceComponent(L"EstablishAgentServiceConnection");
    if (!component)
        return;
    component->SetAgentControl(this);
    if (component->IsActive()) {
        QS_LOG_DEBUG(s_log, L"EstablishAgentServiceConnection: Agent Service is already Active");
        return;
    }
    try {
        for (int attempt = 0; attempt < AGENT_SERVICE_WAIT_TRIES; ++attempt) {
            if (!IsRunning()) {
                QS_LOG_DEBUG(s_log, L"EstablishAgentServiceConnection: Thread Stopped");
                return;
            }
            if (component->IsActive()) {
                QS_LOG_DEBUG(s_log, L"EstablishAgentServiceConnection: Agent Service is Active");
                return;
            }
            QS_LOG_DEBUG(s_log, L"EstablishAgentServiceConnection: Agent Service not active. Waiting "
                                    << BACKEND_POLL_SECS << L" seconds before retry");
            GetClock().Sleep(std::chrono::seconds(BACKEND_POLL_SECS));
        }
    } catch (const boost::thread_interrupted&) {
        throw std::runtime_error("Thread Interrupted ");
    }
}

void CAgentController::CloseAgentServiceConnection()
{
    QS_LOG_DEBUG(s_log, L"CloseAgentServiceConnection: Closing connection with Agent Service.");
    if (!m_pComponentFactory) {
        QS_LOG_ERROR(s_log, L"CloseAgentServiceConnection: Failed to get Agent Component Factory Object");
        return;
    }
    CBackendAgentComponent* component = m_pComponentFactory->GetAgentServiceComponent();
    if (component && component->IsActive()) {
        QS_LOG_DEBUG(s_log, L"CloseAgentServiceConnection: Closing Agent Service Component");
        component->Close();
    }
}

void CAgentController::CheckAgentServiceConnection()
{
    // Only Service mode uses the link: elsewhere no client is made and
    // nothing is reported.
    if (GetAgentRunMode() != VELMAR_COMMON::RUN_TYPE_MODE_SERVICE)
        return;
    const int64_t now = SystemUtils::GetCurrentTimeInSeconds();
    if (m_lAgentServiceCheckNoticeTime < 0)
        m_lAgentServiceCheckNoticeTime = now;
    CBackendAgentComponent* component = AgentServiceComponent(L"CheckAgentServiceConnection");
    if (!component || component->IsActive())
        return;
    QS_LOG_ERROR(s_log, L"CheckAgentServiceConnection: Not connected to Agent Service");
    if (now - m_lAgentServiceCheckNoticeTime >= NOTICE_REPEAT_SECS) {
        SendDiagnosticLogMessage(
            DIAG_LOG_LEVEL_ERROR,
            Formatted(AGENT_CONTROLLER_SVC_CONNECT_FAIL_TEXT, AGENT_SERVICE_DISPLAY_NAME), L"");
        m_lAgentServiceCheckNoticeTime = now;
    }
}

void CAgentController::HandleAgentServiceUp()
{
    QS_LOG_DEBUG(s_log, L"HandleAgentServiceUp: Connection with Agent Service established");
    m_lAgentServiceDownNoticeTime = 0;
    SendDiagnosticLogMessage(DIAG_LOG_LEVEL_INFO,
                             Formatted(SERVICE_CONNECTION_ESTABLISHED_TEXT, AGENT_SERVICE_DISPLAY_NAME), L"");
}

void CAgentController::HandleAgentServiceDown()
{
    QS_LOG_DEBUG(s_log, L"HandleAgentServiceDown: Connection with Agent Service closed");
    NoticeServiceDown(m_lAgentServiceDownNoticeTime, AGENT_SERVICE_DISPLAY_NAME);
}

bool CAgentController::IsConfiguredInterfacePresent(const VELMAR_COMMON::IPVersion& version,
                                                    const std::vector<CClientNetworkInterface>& interfaces)
{
    const bool wantIPv6 = version != VELMAR_COMMON::IP_VERSION_IPV4_ONLY;
    return std::any_of(
        interfaces.begin(), interfaces.end(),
        [wantIPv6](const CClientNetworkInterface& iface) { return iface.m_bIsIPv6 == wantIPv6; });
}

void CAgentController::UpdateStatusWithMissingInterface(VELMAR_COMMON::IPVersion version)
{
    QS_LOG_DEBUG(s_log, L"UpdateStatusWithMissingInterface: Going to update status about missing interface");
    StatusUpdateInfo info(L"", L"", 0, DISCONNECTED_NETWORK_CONNECTIONS_TEXT);
    if (version == VELMAR_COMMON::IP_VERSION_IPV6_ONLY) {
        info.m_wsLevelText = L"IPv6";
        info.m_wsMessageText = Text(IPV6_INTERFACE_NOT_FOUND_TEXT);
    } else if (version == VELMAR_COMMON::IP_VERSION_IPV4_ONLY) {
        info.m_wsLevelText = L"IPv4";
        info.m_wsMessageText = Text(IPV4_INTERFACE_NOT_FOUND_TEXT);
    }
    AgentUpdateStatus(info);
}
