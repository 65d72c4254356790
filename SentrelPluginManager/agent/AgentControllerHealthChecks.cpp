// Start and stop of health checks: the handlers of START_HEALTH_CHECK and
// STOP_HEALTH_CHECK, which the monitor's entry actions queue. Both end by
// moving the agent state monitor on.
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/agent/AgentControllerTexts.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryControl.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace agent_controller;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentController");

enum class StartOutcome { Started, Failed, Stopped };

} // namespace

void CAgentController::SortNwIfList(std::vector<CClientNetworkInterface>& interfaces,
                                    VELMAR_COMMON::IPVersion version)
{
    if (version != VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV4 &&
        version != VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV6)
        return;
    const bool ipv6First = version == VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV6;
    std::sort(interfaces.begin(), interfaces.end(),
              [ipv6First](const CClientNetworkInterface& a, const CClientNetworkInterface& b) {
                  return ipv6First ? (a.m_bIsIPv6 && !b.m_bIsIPv6) : (!a.m_bIsIPv6 && b.m_bIsIPv6);
              });
}

void CAgentController::HandleStartHealthCheck()
{
    QS_LOG_INFO(s_log, L"HandleStartHealthCheck: Handling START_HEALTH_CHECK action.");
    const StartOutcome outcome = [&] {
        if (!m_pComponentFactory) {
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Failed to get Agent Component Factory Object");
            return StartOutcome::Failed;
        }
        IAuthServerQueryComponent* discovery = m_pComponentFactory->GetAuthServerQueryComponent();
        if (!discovery) {
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Failed to get Auth Server Query Component Object");
            return StartOutcome::Failed;
        }
        discovery->Init();
        discovery->SetUpdateReceiver(this);
        // What the interface managers about to be made use of the components.
        CInterfaceManager::Services services = CInterfaceManager::GetServices();
        services.discovery = dynamic_cast<IAuthServerQueryControl*>(discovery);
        if (!services.discovery)
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: The discovery component takes no queries");
        services.resources = m_pComponentFactory->GetAgentResouceHolder();
        CInterfaceManager::SetServices(services);

        CBackendAgentComponent* backend = m_pComponentFactory->GetBackendAgentComponent(this);
        if (!backend) {
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Failed to get Backend Client Component Object");
            return StartOutcome::Failed;
        }
        bool waitFailed = false;
        CConnectFailNotice notice;
        while (!backend->IsActive()) {
            if (!IsRunning()) {
                QS_LOG_INFO(s_log, L"HandleStartHealthCheck: Thread Stopped");
                return StartOutcome::Stopped;
            }
            try {
                QS_LOG_DEBUG(s_log, L"HandleStartHealthCheck: Backend not active. Waiting "
                                        << BACKEND_POLL_SECS << L" seconds before retry");
                GetClock().Sleep(std::chrono::seconds(BACKEND_POLL_SECS));
                if (notice.DueAfterTry())
                    SendDiagnosticLogMessage(
                        DIAG_LOG_LEVEL_ERROR,
                        Formatted(AGENT_CONTROLLER_SVC_CONNECT_FAIL_TEXT, POSTURE_SERVICE_DISPLAY_NAME), L"");
            } catch (const std::exception& e) {
                QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Caught exception -" << Widen(e.what()));
                waitFailed = true;
                break;
            }
        }
        if (!waitFailed) {
            QS_LOG_INFO(s_log, L"HandleStartHealthCheck: Backend is Active");
            SendDiagnosticLogMessage(
                DIAG_LOG_LEVEL_INFO,
                Formatted(AGENT_CONTROLLER_SVC_CONNECT_SUCCESS_TEXT, POSTURE_SERVICE_DISPLAY_NAME), L"");
        }
        GetClock().Sleep(std::chrono::milliseconds(HEALTH_CHECK_START_PAUSE_MS));
        // A request before the banner carries no client id and is refused;
        // the banner follows the service's check of this process, which can
        // outlast the pause on a loaded machine.
        if (GetClientId(JSON_WRAPPER::MessageConstants::AGENT_SERVER).empty() && IsRunning()) {
            QS_LOG_INFO(s_log, L"HandleStartHealthCheck: Waiting for the banner of the posture service");
            int waited = 0;
            while (GetClientId(JSON_WRAPPER::MessageConstants::AGENT_SERVER).empty()) {
                if (waited >= BANNER_WAIT_MS || !IsRunning() || !backend->IsActive()) {
                    QS_LOG_WARN(s_log, L"HandleStartHealthCheck: No banner of the posture service");
                    break;
                }
                GetClock().Sleep(std::chrono::milliseconds(BANNER_POLL_MS));
                waited += BANNER_POLL_MS;
            }
        }
        IClientInfoCollector* collector = backend->GetClientInfoCollector();
        if (!collector) {
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Failed to get Client Info Collector Object");
            return StartOutcome::Failed;
        }
        bool requestFailed = false;
        std::vector<CClientNetworkInterface> interfaces = collector->GetNetworkInterfaceList(requestFailed);
        if (requestFailed) {
            // No answer is not "no interfaces": the monitor tries again later.
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Network Interface List request failed.");
            return StartOutcome::Failed;
        }
        const VELMAR_COMMON::IPVersion version = SystemUtils::GetIpVersion();
        if (version == VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV4 ||
            version == VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV6) {
            QS_LOG_INFO(s_log,
                        L"Init: IPVersion is set to "
                            << (version == VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV4 ? L"IPv4Preferred"
                                                                                      : L"IPv6Preferred")
                            << L", interfaces will be sorted for auth descovery based on preferred "
                               L"version.");
            SortNwIfList(interfaces, version);
            QS_LOG_INFO(s_log, L"Init: Sorted interface list ");
            for (const CClientNetworkInterface& iface : interfaces)
                QS_LOG_INFO(s_log, L"Init: Interface name - " << iface.m_wsIfName);
        }
        if (interfaces.empty()) {
            // An agent that starts before any link is up waits for one: a
            // warning, not an error of a healthy run.
            QS_LOG_WARN(s_log, L"HandleStartHealthCheck: Network Interface List is empty.");
            SendDiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, Text(NO_ACTIVE_NETWORK_CONNECTION_TEXT), L"");
        }
        for (const CClientNetworkInterface& iface : interfaces) {
            if (iface.m_wsIfName.empty()) {
                QS_LOG_WARN(s_log, L"HandleStartHealthCheck: Ignoring an interface without name - "
                                       << Widen(iface.ToString()));
                continue;
            }
            auto action = std::make_shared<CAction>(IF_UP, iface.m_wsIfName);
            action->SetClientNetworkInterface(iface);
            Enqueue(action);
        }
        CAgentResourceHolder* holder = m_pComponentFactory->GetAgentResouceHolder();
        if (!holder) {
            QS_LOG_ERROR(s_log, L"HandleStartHealthCheck: Failed to get Agent Resource Holder Object");
            return StartOutcome::Failed;
        }
        // Caching is on only when asked for; the preference always ends up
        // "true" or "false".
        std::string cache = holder->GetUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM);
        std::transform(cache.begin(), cache.end(), cache.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        holder->SetNativeCacheEnabled(cache == "true");
        return waitFailed ? StartOutcome::Failed : StartOutcome::Started;
    }();
    if (outcome != StartOutcome::Stopped)
        MoveToState(outcome == StartOutcome::Started ? MONITOR_HEALTH : MONITOR_AGENT_RUN_MODE);
}

void CAgentController::HandleStopHealthCheck()
{
    QS_LOG_INFO(s_log, L"HandleStopHealthCheck: Handling STOP_HEALTH_CHECK action.");
    ShutDown();
    if (m_pComponentFactory) {
        if (IAuthServerQueryComponent* discovery = m_pComponentFactory->FindAuthServerQueryComponent()) {
            QS_LOG_DEBUG(s_log, L"HandleStopHealthCheck: Closing Auth Server Query Component");
            discovery->Close();
        }
    }
    QS_LOG_DEBUG(s_log, L"HandleStopHealthCheck: Removing all InterfaceManager Objects for map");
    EraseAllInterfaceManagers(L"HandleStopHealthCheck");
    QS_LOG_INFO(s_log, L"HandleStopHealthCheck: Health checks stopped.");
    const bool service = GetAgentControllerType() == AGENT_CONTROLLER_SERVICE;
    switch (GetAgentRunMode()) {
    case VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT:
        MoveToState(MONITOR_LOGGED_IN_USER);
        break;
    case VELMAR_COMMON::RUN_TYPE_MODE_SERVICE:
        MoveToState(service ? START_HEALTH_CHECKS : MONITOR_AGENT_RUN_MODE);
        break;
    case VELMAR_COMMON::RUN_TYPE_MODE_AGENT:
        MoveToState(service ? MONITOR_AGENT_RUN_MODE : START_HEALTH_CHECKS);
        break;
    default:
        MoveToState(MONITOR_AGENT_RUN_MODE);
        break;
    }
}
