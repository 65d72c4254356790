#include "SentrelPluginManager/agent/StateMonitor.h"

#include <boost/thread/exceptions.hpp>

#include <exception>
#include <functional>
#include <list>
#include <type_traits>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/client/http/AgentAppHttpClient.h"
#include "SentrelPluginManager/client/http/UriHttpConnClient.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.StateMonitor");
VELMAR_COMMON::Logger s_agentLog("SentrelPlugin.AgentStateMonitor");

std::mutex g_stateMapMutex;

std::wstring ModeText(int32_t mode)
{
    return Widen(SystemUtils::GetSentrelAgentRunTypeModeAsString(
        static_cast<VELMAR_COMMON::ApplicationRunTypeMode>(mode)));
}

std::wstring StateText(int32_t state)
{
    return Widen(CStateMonitor::GetStateAsString(state));
}

// Whole seconds from then to now.
int64_t SecondsSince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::seconds>(GetClock().SteadyNow() - then).count();
}

} // namespace

constexpr std::chrono::seconds CStateMonitor::EVALUATION_INTERVAL;
constexpr std::chrono::seconds CStateMonitor::SETTINGS_FETCH_AFTER;
const char* const CStateMonitor::PROBE_URI = "/agent/index.html";
std::map<int32_t, std::string> CStateMonitor::m_mSentrelAgentState;

CStateMonitor::CStateMonitor()
    : m_iRunMode(VELMAR_COMMON::RUN_TYPE_MODE_AGENT), m_eState(INIT), m_stateEntryTime(GetClock().SteadyNow())
{
    BuildAgentStateMap();
}

CStateMonitor::~CStateMonitor()
{
    CancelAgentSettingsRequest();
}

void CStateMonitor::BuildAgentStateMap()
{
    std::lock_guard<std::mutex> lock(g_stateMapMutex);
    if (!m_mSentrelAgentState.empty())
        return;
    m_mSentrelAgentState = {{INIT, "INIT"},
                            {MONITOR_AGENT_RUN_MODE, "MONITOR_AGENT_RUN_MODE"},
                            {MONITOR_LOGGED_IN_USER, "MONITOR_LOGGED_IN_USER"},
                            {START_HEALTH_CHECKS, "START_HEALTH_CHECKS"},
                            {MONITOR_HEALTH, "MONITOR_HEALTH"},
                            {STOP_HEALTH_CHECKS, "STOP_HEALTH_CHECKS"}};
}

std::string CStateMonitor::GetStateAsString(int32_t state)
{
    BuildAgentStateMap();
    const auto it = m_mSentrelAgentState.find(state);
    if (it == m_mSentrelAgentState.end())
        return "Unknown State (" + std::to_string(state) + ")";
    return it->second + " (" + std::to_string(state) + ")";
}

unsigned CStateMonitor::SecsInThisState() const
{
    const int64_t secs = SecondsSince(m_stateEntryTime);
    return secs < 0 ? 0u : static_cast<unsigned>(secs);
}

bool CStateMonitor::CheckAndMoveToNewState()
{
    if (m_bEvaluated && SecondsSince(m_lastEvaluation) < EVALUATION_INTERVAL.count())
        return false;
    const tagSentrelAgentState current = m_eState.load();
    const tagSentrelAgentState next = CheckChangeInState();
    bool moved = false;
    if (next != SENTREL_AGENT_STATE_NO_CHANGE && next != current) {
        QS_LOG_DEBUG(s_log, L"CheckAndMoveToNewState: Detected change in state from "
                                << StateText(current) << L" to " << StateText(next)
                                << L". Moving to new state.");
        MoveToState(next);
        moved = true;
    }
    m_bEvaluated = true;
    m_lastEvaluation = GetClock().SteadyNow();
    return moved;
}

tagSentrelAgentState CStateMonitor::CheckChangeInState()
{
    const int32_t confMode = SystemUtils::GetSentrelAgentRunTypeMode();
    QS_LOG_DEBUG(s_log, L"CheckChangeInState: Application Run Type Mode from agent conf file - "
                            << ModeText(confMode));
    int32_t mode = confMode;
    const bool fetchDue = !m_bFetched || SecondsSince(m_lastSettingsFetch) > SETTINGS_FETCH_AFTER.count();
    if (fetchDue || confMode != m_iRunMode.load()) {
        QS_LOG_DEBUG(s_log, L"CheckChangeInState: Time to fetch agent settings from server.");
        CAgentSettingsSPtr settings = FetchAgentSettings();
        // Only a server whose certificate was verified sets the run mode.
        if (settings && !(m_pSettingsClient && m_pSettingsClient->GetLastFetchVerified())) {
            QS_LOG_WARN(s_log,
                        L"CheckChangeInState: Agent settings came from a server whose certificate "
                        L"was not verified; keeping the Application Run Type Mode of agent conf file - "
                            << ModeText(confMode));
        } else if (settings) {
            mode = settings->GetRunSentrelAsMode();
            QS_LOG_DEBUG(s_log,
                         L"CheckChangeInState: Application Run Type Mode from agent settings read from "
                         L"Server - "
                             << ModeText(mode));
        } else {
            QS_LOG_ERROR(s_log, L"CheckChangeInState: Failed to read agent settings read from Server.");
        }
        m_bFetched = true;
        m_lastSettingsFetch = GetClock().SteadyNow();
    }
    m_iRunMode.store(mode);

    std::string userName;
    const bool loggedIn = IsUserLoggedIn(userName);
    QS_LOG_DEBUG(s_log, L"CheckChangeInState: Is User Logged-In - "
                            << (loggedIn ? 1 : 0) << L" Current User Name - " << Widen(userName));
    const tagSentrelAgentState current = m_eState.load();
    QS_LOG_DEBUG(s_log, L"CheckChangeInState: Current state - " << StateText(current));
    const tagSentrelAgentState next = GetNewAgentState(loggedIn, userName);
    if (next != current)
        QS_LOG_DEBUG(s_log, L"CheckChangeInState: New state - " << StateText(next));
    return next;
}

void CStateMonitor::MoveToState(tagSentrelAgentState state)
{
    if (state != m_eState.load())
        SetState(state);
    switch (state) {
    case INIT:
        QS_LOG_DEBUG(s_log, L"MoveToState - Cannot move to INIT state.");
        break;
    case MONITOR_AGENT_RUN_MODE:
        DoMonitorAgentRunMode();
        break;
    case MONITOR_LOGGED_IN_USER:
        DoMonitorLoggedInUser();
        break;
    case START_HEALTH_CHECKS:
        DoStartHealthChecks();
        break;
    case MONITOR_HEALTH:
        DoMonitorHealth();
        break;
    case STOP_HEALTH_CHECKS:
        DoStopHealthChecks();
        break;
    default:
        QS_LOG_ERROR(s_log, L"MoveToState - Unexpected state " << StateText(state));
        break;
    }
}

void CStateMonitor::SetState(tagSentrelAgentState state)
{
    QS_LOG_INFO(s_log, L"SetState: Moving from " << StateText(m_eState.load()) << L" to " << StateText(state)
                                                 << L" after " << SecsInThisState() << L" seconds");
    m_stateEntryTime = GetClock().SteadyNow();
    m_eState.store(state);
}

void CStateMonitor::DoMonitorAgentRunMode()
{
    QS_LOG_DEBUG(s_log, L"DoMonitorAgentRunMode: called");
}

void CStateMonitor::DoMonitorLoggedInUser()
{
    QS_LOG_DEBUG(s_log, L"DoMonitorLoggedInUser: called");
}

void CStateMonitor::DoMonitorHealth()
{
    QS_LOG_DEBUG(s_log, L"DoMonitorHealth: called");
}

bool CStateMonitor::IsUserLoggedIn(std::string& userName)
{
    userName = SystemUtils::GetCurrentConsoleUsername();
    QS_LOG_DEBUG(s_log, L"IsUserLoggedIn: User Name - " << Widen(userName));
    return !userName.empty();
}

// A request registered here is reached by CancelAgentSettingsRequest until
// the guard that registered it ends.
template <typename Client> void CStateMonitor::BeginRequest(const std::shared_ptr<Client>& client)
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    if (m_bCancelled.load())
        throw boost::thread_interrupted();
    if constexpr (std::is_same<Client, CAgentAppHttpClient>::value)
        m_pActiveSettingsRequest = client;
    else
        m_pActiveProbe = client;
}

void CStateMonitor::EndRequest()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_pActiveSettingsRequest.reset();
    m_pActiveProbe.reset();
}

void CStateMonitor::CancelAgentSettingsRequest()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_bCancelled.store(true);
    if (m_pActiveSettingsRequest) {
        QS_LOG_DEBUG(s_log, L"CancelAgentSettingsRequest: Cancelling agent settings read request");
        m_pActiveSettingsRequest->CancelRequest();
    }
    if (m_pActiveProbe)
        m_pActiveProbe->CancelRequest();
}

void CStateMonitor::ResetAgentSettingsCancel()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_bCancelled.store(false);
    // A cancelled client stays cancelled: the next fetch makes a new one.
    m_pSettingsClient.reset();
}

namespace {
struct RequestGuard {
    explicit RequestGuard(std::function<void()> end) : m_end(std::move(end)) {}
    ~RequestGuard() { m_end(); }
    std::function<void()> m_end;
};
} // namespace

CAgentSettingsSPtr CStateMonitor::FetchAgentSettings()
{
    CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
    if (!factory) {
        QS_LOG_ERROR(s_log, L"FetchAgentSettings: Failed to get Agent Component Factory Object");
        return CAgentSettingsSPtr();
    }
    CAgentResourceHolder* holder = factory->GetAgentResouceHolder();
    if (!holder) {
        QS_LOG_ERROR(s_log, L"FetchAgentSettings: Failed to get Agent Resource Component ");
        return CAgentSettingsSPtr();
    }
    std::list<std::string> servers;
    holder->GetAuthServerList(CClientNetworkInterface(), servers, SystemUtils::GetServerCommunicationMode(),
                              VELMAR_COMMON::IP_VERSION_DUAL_BOTH);
    QS_LOG_INFO(s_log, L"FetchAgentSettings: Auth Server List: "
                           << Widen(StringUtils::convertListToString(servers, true)));
    for (const std::string& server : servers) {
        if (IsCancelled())
            throw boost::thread_interrupted();
        if (!IsServerReachable(server)) {
            QS_LOG_ERROR(s_log, L"FetchAgentSettings: " << Widen(server) << L" is not reachable.");
            continue;
        }
        QS_LOG_INFO(s_log, L"FetchAgentSettings: Reading agent settings from - " << Widen(server));
        try {
            if (!m_pSettingsClient)
                m_pSettingsClient = std::make_shared<CAgentAppHttpClient>();
            std::shared_ptr<CAgentAppHttpClient> client = m_pSettingsClient;
            client->SetHost(server);
            CAgentSettingsSPtr settings;
            {
                BeginRequest(client);
                RequestGuard guard([this] { EndRequest(); });
                settings = client->GetAgentSettings(static_cast<tagInterfaceType>(kNoInterfaceType), false);
            }
            if (!settings) {
                QS_LOG_ERROR(s_log, L"FetchAgentSettings: Error reading agent settings from "
                                        << Widen(server) << L". Agent Settings object is NULL.");
                SystemUtils::CheckIfThreadInterrupted();
                continue;
            }
            QS_LOG_DEBUG(s_log,
                         L"FetchAgentSettings: Successfully read agent settings from " << Widen(server));
            return settings;
        } catch (const AgentException& e) {
            QS_LOG_ERROR(s_log, L"FetchAgentSettings: Error reading agent settings from "
                                    << Widen(server) << L". Error - " << Widen(e.what()));
        }
    }
    if (IsCancelled())
        throw boost::thread_interrupted();
    return CAgentSettingsSPtr();
}

bool CStateMonitor::IsServerReachable(const std::string& server)
{
    QS_LOG_DEBUG(s_log, L"IsServerReachable: called");
    try {
        auto probe = std::make_shared<CUriHttpConnClient>(PROBE_URI, 0, VELMAR_COMMON::IpAddress());
        probe->SetConnectionTimeout(PROBE_CONNECT_TIMEOUT_SECS);
        VELMAR_COMMON::CHttpResponseSPtr response;
        {
            BeginRequest(probe);
            RequestGuard guard([this] { EndRequest(); });
            response = probe->Submit(server, "", VELMAR_COMMON::CHttpUtils::CONTENT_TYPE_ASCII);
        }
        if (!response) {
            QS_LOG_ERROR(s_log, L"IsServerReachable: Echo to " << Widen(server) << L" failed.");
            return false;
        }
        return !response->IsError() && !response->IsRedirectResponse() && response->IsSuccess();
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"IsServerReachable: Caught Exception - " << Widen(e.what()));
    }
    return false;
}

namespace {

// Columns of the plug-in's next-state table.
enum Column { AGENT, SERVICE, BOTH_USER, BOTH_NOBODY, OTHER_MODE, COLUMNS };

// Rows INIT to STOP_HEALTH_CHECKS; 0 stays in the current state.
constexpr tagSentrelAgentState kStay = SENTREL_AGENT_STATE_NO_CHANGE;
constexpr tagSentrelAgentState kPluginTable[6][COLUMNS] = {
    /* INIT */ {START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER,
                kStay},
    /* MONITOR_AGENT_RUN_MODE */
    {START_HEALTH_CHECKS, kStay, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, kStay},
    /* MONITOR_LOGGED_IN_USER */
    {START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, kStay, kStay},
    /* START_HEALTH_CHECKS */ {kStay, STOP_HEALTH_CHECKS, kStay, STOP_HEALTH_CHECKS, kStay},
    /* MONITOR_HEALTH */ {kStay, STOP_HEALTH_CHECKS, kStay, STOP_HEALTH_CHECKS, kStay},
    /* STOP_HEALTH_CHECKS */
    {START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, kStay},
};

Column ColumnOf(int32_t runMode, bool userLoggedIn)
{
    switch (runMode) {
    case VELMAR_COMMON::RUN_TYPE_MODE_AGENT:
        return AGENT;
    case VELMAR_COMMON::RUN_TYPE_MODE_SERVICE:
        return SERVICE;
    case VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT:
        return userLoggedIn ? BOTH_USER : BOTH_NOBODY;
    default:
        return OTHER_MODE;
    }
}

} // namespace

tagSentrelAgentState CAgentStateMonitor::NextState(tagSentrelAgentState current, int32_t runMode,
                                                   bool userLoggedIn)
{
    if (current < INIT || current > STOP_HEALTH_CHECKS)
        return current;
    const tagSentrelAgentState next = kPluginTable[current - INIT][ColumnOf(runMode, userLoggedIn)];
    return next == kStay ? current : next;
}

tagSentrelAgentState CAgentStateMonitor::GetNewAgentState(bool userLoggedIn, std::string& userName)
{
    const tagSentrelAgentState current = GetState();
    const int32_t mode = GetAgentRunMode();
    const tagSentrelAgentState next = NextState(current, mode, userLoggedIn);
    if (mode == VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT && next != current) {
        if (next == START_HEALTH_CHECKS)
            QS_LOG_DEBUG(s_agentLog, L"GetNewAgentState: User ("
                                         << Widen(userName)
                                         << L") is logged in. Setting state to START_HEALTH_CHECKS");
        else if (next == MONITOR_LOGGED_IN_USER)
            QS_LOG_DEBUG(s_agentLog,
                         L"GetNewAgentState: User is NOT logged in. Setting state to MONITOR_LOGGED_IN_USER");
        else if (next == STOP_HEALTH_CHECKS)
            QS_LOG_DEBUG(s_agentLog,
                         L"GetNewAgentState: User is NOT logged in. Setting state to STOP_HEALTH_CHECKS");
    }
    return next;
}
