#include "SentrelPluginManager/agent/AgentController.h"

#include <boost/thread/exceptions.hpp>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentControllerTexts.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/DataKeyFile.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"

using agent_controller::ErrorText;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentController");

std::mutex g_instanceMutex;

CAgentController::ManagerFactoryCreator& InstalledManagerFactoryCreator()
{
    static CAgentController::ManagerFactoryCreator creator;
    return creator;
}

std::wstring TypeText(const CAction& action)
{
    return Widen(action.GetActionTypeAsString());
}

// Milliseconds as seconds with three decimals: 1005 gives "1.005".
std::wstring SecondsText(int64_t ms)
{
    const bool negative = ms < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
    std::wstring fraction = std::to_wstring(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), L'0');
    return (negative ? L"-" : L"") + std::to_wstring(magnitude / 1000) + L"." + fraction;
}

// The actions that the user and the interfaces drive (all but IF_DOWN): the
// only ones the gate can hold back.
bool IsGatedType(int32_t type)
{
    return (type >= USER_CREDENTIALS && type <= IF_UP) ||
           (type >= HEALTH_STATE_CHANGE && type <= TOGGLE_STATE);
}

// Gate of the gated types: [controller type: plug-in, service, other]
// [run mode: Agent, Service, BothServiceAndAgent, other][console user: no, yes].
constexpr bool kGate[3][4][2] = {
    /* plug-in */ {{true, true}, {false, false}, {true, true}, {true, true}},
    /* service */ {{false, false}, {true, true}, {true, false}, {true, true}},
    /* other */ {{true, true}, {true, true}, {true, true}, {true, true}},
};

} // namespace

// The text of whatever a failed step raised.
std::wstring agent_controller::ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Widen(e.what());
    } catch (const std::string& text) {
        return Widen(text);
    } catch (const char* text) {
        return Widen(text ? text : "");
    } catch (...) {
        return L"unknown exception";
    }
}

const wchar_t* const CAgentController::POSTURE_SERVICE_DISPLAY_NAME = L"Quillgate Agent Controller Service";
const wchar_t* const CAgentController::AGENT_SERVICE_DISPLAY_NAME = L"Quillgate Sentrel Agent Service";
std::atomic<CAgentController*> CAgentController::m_pInstance{nullptr};
std::atomic<IInterfaceStateListener*> CAgentController::m_pIfStateListener{nullptr};

void CAgentController::SetManagerFactoryCreator(ManagerFactoryCreator creator)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    InstalledManagerFactoryCreator() = std::move(creator);
}

CAgentController* CAgentController::GetInstance(IInterfaceStateListener* listener,
                                                tagAgentControllerType type)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (CAgentController* existing = m_pInstance.load())
        return existing;
    m_pIfStateListener.store(listener);
    try {
        CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
        if (!factory) {
            QS_LOG_ERROR(s_log, L"GetInstance: Failed to get Agent Componenet Factory Object.");
            return nullptr;
        }
        IUIAgentComponent* ui = factory->GetUIComponent(listener);
        if (!ui) {
            QS_LOG_ERROR(s_log, L"GetInstance: Failed to get UI Component.");
            return nullptr;
        }
        const ManagerFactoryCreator& creator = InstalledManagerFactoryCreator();
        CInterfaceManagerFactorySPtr managerFactory = creator ? creator(ui) : CInterfaceManagerFactorySPtr();
        if (!managerFactory) {
            QS_LOG_ERROR(s_log, L"GetInstance: Failed to create Interface Manager Factory.");
            return nullptr;
        }
        std::unique_ptr<CAgentController> made(new CAgentController(managerFactory));
        made->SetAgentControllerType(type);
        m_pInstance.store(made.release());
    } catch (const std::string& message) {
        QS_LOG_ERROR(s_log, L"GetInstance: Cannot create Agent Component Factory - " << Widen(message));
        m_pInstance.store(nullptr);
    }
    return m_pInstance.load();
}

CAgentController* CAgentController::GetInstance()
{
    return m_pInstance.load();
}

void CAgentController::FreeInstance()
{
    CAgentController* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        instance = m_pInstance.exchange(nullptr);
    }
    // Outside the lock: threads that end during the destruction may still
    // ask for the instance (and get null).
    delete instance;
}

CAgentController::CAgentController(CInterfaceManagerFactorySPtr managerFactory)
    : CAgentThread("AgentController"), m_pInterfaceManagerFactory(std::move(managerFactory)),
      m_CachedCredentials(CUserAuthInfo::EmptyAuthInfo), m_eControllerType(AGENT_CONTROLLER_PLUGIN),
      m_pActionWait(&m_queueWait)
{
    try {
        m_pQueue.reset(new CActionQueue("AgentController"));
    } catch (const std::bad_alloc&) {
        QS_LOG_ERROR(s_log, L"CAgentController: Failed to allocate memory for Action Queue ");
        throw std::string("Failed to create Action Queue");
    }
    m_pComponentFactory = CAgentComponentFactory::GetInstance();
    if (!m_pComponentFactory) {
        QS_LOG_ERROR(s_log, L"CAgentController: Agent Component Facotry object is NULL.");
        return;
    }
    m_pUIAgentComponent = m_pComponentFactory->GetUIComponent(nullptr);
    if (!m_pUIAgentComponent)
        QS_LOG_ERROR(s_log, L"CAgentController: UI Agent Component object is NULL.");
}

CAgentController::~CAgentController()
{
    if (HasThread())
        Stop();
    QS_LOG_INFO(s_log, L"~CAgentController: Removing all InterfaceManager Objects for map");
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        while (!m_mInterfaceManagers.empty())
            m_mInterfaceManagers.erase(m_mInterfaceManagers.begin());
    }
    m_pQueue->Cleanup();
}

void CAgentController::SetAgentControllerType(tagAgentControllerType type)
{
    QS_LOG_DEBUG(s_log,
                 L"SetAgentControllerType: Setting Agent Controller Type - " << static_cast<int>(type));
    m_eControllerType.store(type);
    // The headless agent service names itself so in its requests and logs.
    SystemUtils::SetAgentServiceMode(type == AGENT_CONTROLLER_SERVICE);
}

void CAgentController::SetActionWait(IActionWait* wait)
{
    m_pActionWait = wait ? wait : &m_queueWait;
}

bool CAgentController::Start()
{
    // The posture service's messages are enciphered with the key set of the
    // key file, when there is one: without it they can't be read.
    if (!VELMAR_COMMON::LoadDataKeySet()) {
        QS_LOG_ERROR(s_log, L"Start: Not starting without a usable key set.");
        return false;
    }
    ResetAgentSettingsCancel();
    const bool running = CAgentThread::Start();
    QS_LOG_INFO(s_log, L"Start: Controller Thread created");
    return running;
}

bool CAgentController::Stop()
{
    QS_LOG_DEBUG(s_log, L"Stop: Signalling stop threads");
    // A settings request in progress would hold the join until it times out.
    CancelAgentSettingsRequest();
    CAgentThread::Stop(true);
    QS_LOG_DEBUG(s_log, L"Stop: Controller Thread stopped");
    if (m_pComponentFactory) {
        const auto close = [](CAgentComponent* component, const wchar_t* line) {
            if (!component)
                return;
            QS_LOG_DEBUG(s_log, line);
            try {
                component->Close();
            } catch (...) {
                QS_LOG_ERROR(s_log, L"Stop: Closing a component failed. Exception - "
                                        << ErrorText(std::current_exception()));
            }
        };
        close(m_pComponentFactory->FindAuthServerQueryComponent(),
              L"Stop: Closing Auth Server Query Component");
        close(m_pComponentFactory->FindBackendAgentComponent(), L"Stop: Closing Backend Client Component");
        if (GetAgentControllerType() != AGENT_CONTROLLER_SERVICE)
            close(m_pComponentFactory->FindAgentServiceComponent(), L"Stop: Closing Agent Service Component");
    }
    QS_LOG_INFO(s_log, L"Stop: Agent Controller stopped");
    return true;
}

template <typename F> void CAgentController::RunGuarded(const std::wstring& what, F step)
{
    try {
        step();
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Run: Caught exception while handling " << what << L". Exception - "
                                                                     << ErrorText(std::current_exception()));
    }
}

void CAgentController::Run()
{
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::ThreadContext context;
    QS_LOG_INFO(s_log, L"Run: Agent Controller Thread starting");
    m_controllerThreadId.store(std::this_thread::get_id());
    try {
        GetClock().Sleep(std::chrono::milliseconds(STARTUP_PAUSE_MS));
        InitAgentController();
        if (IsRunning())
            RunGuarded(L"the first state evaluation", [this] { CheckAndMoveToNewState(); });
        while (IsRunning()) {
            CActionSPtr action = m_pActionWait->Next(*m_pQueue, DEQUEUE_TIMEOUT_MS);
            if (action)
                QS_LOG_DEBUG(s_log, L"Run: Removed action from queue: " << TypeText(*action));
            const int64_t now = SystemUtils::GetCurrentTimeInMs();
            RunGuarded(action ? L"action=" + TypeText(*action) : std::wstring(L"the tick"),
                       [&] { HandleAction(action, now); });
            if (action)
                NoteHandled(action);
        }
        QS_LOG_DEBUG(s_log, L"Run: Thread stopped");
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Run: Thread interrupted");
    } catch (...) {
        QS_LOG_ERROR(s_log,
                     L"Run: Caught exception in Run. Exception - " << ErrorText(std::current_exception()));
    }
    m_controllerThreadId.store(std::thread::id());
    // Nobody is left to handle an awaited action.
    NoteHandled(CActionSPtr());
}

bool CAgentController::OnControllerThread() const
{
    return m_controllerThreadId.load() == std::this_thread::get_id();
}

void CAgentController::AwaitHandling(const CActionSPtr& action)
{
    std::lock_guard<std::mutex> lock(m_handledMutex);
    m_pAwaitedAction = action;
    m_bAwaitedHandled = false;
}

bool CAgentController::WaitHandled(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_handledMutex);
    const bool handled = m_handledCond.wait_for(lock, limit, [this] { return m_bAwaitedHandled; });
    m_pAwaitedAction.reset();
    return handled;
}

// An empty action ends every wait (the thread ends).
void CAgentController::NoteHandled(const CActionSPtr& action)
{
    {
        std::lock_guard<std::mutex> lock(m_handledMutex);
        if (!m_pAwaitedAction || (action && action != m_pAwaitedAction))
            return;
        m_bAwaitedHandled = true;
    }
    m_handledCond.notify_all();
}

bool CAgentController::InitAgentController()
{
    if (!m_pComponentFactory) {
        QS_LOG_ERROR(s_log, L"InitAgentController: Failed to get Agent Component Factory Object");
        throw std::string("Failed to initialize Agent Controller");
    }
    CBackendAgentComponent* backend = m_pComponentFactory->GetBackendAgentComponent(this);
    if (!backend) {
        QS_LOG_ERROR(s_log, L"InitAgentController: Failed to get Backend Client Component Object");
        throw std::string("Failed to initialize Agent Controller");
    }
    backend->SetAgentControl(this);
    // A component that fails to answer counts as not connected.
    const auto active = [backend] {
        try {
            return backend->IsActive();
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (...) {
            QS_LOG_ERROR(s_log, L"InitAgentController: Backend state unknown. Exception - "
                                    << ErrorText(std::current_exception()));
            return false;
        }
    };
    // The first notice goes out after the fifth failed try, then after
    // every fifteenth.
    agent_controller::CConnectFailNotice notice;
    try {
        for (;;) {
            if (active())
                return true;
            if (!IsRunning()) {
                QS_LOG_DEBUG(s_log, L"InitAgentController: Thread Stopped");
                return false;
            }
            if (active()) {
                QS_LOG_DEBUG(s_log, L"InitAgentController: Backend is Active");
                return true;
            }
            QS_LOG_DEBUG(s_log, L"InitAgentController: Backend not active. Waiting "
                                    << BACKEND_POLL_SECS << L" seconds before retry");
            GetClock().Sleep(std::chrono::seconds(BACKEND_POLL_SECS));
            if (notice.DueAfterTry())
                SendDiagnosticLogMessage(
                    DIAG_LOG_LEVEL_ERROR,
                    agent_controller::Formatted(agent_controller::AGENT_CONTROLLER_SVC_CONNECT_FAIL_TEXT,
                                                POSTURE_SERVICE_DISPLAY_NAME),
                    L"");
        }
    } catch (const boost::thread_interrupted&) {
        throw std::runtime_error("Thread Interrupted ");
    }
}

void CAgentController::Enqueue(const CActionSPtr& action)
{
    if (!action) {
        QS_LOG_ERROR(s_log, L"Enqueue: Refusing an empty action.");
        return;
    }
    QS_LOG_DEBUG(s_log, L"Enqueue: Adding action to queue: " << TypeText(*action));
    action->SetCreateTimeMs();
    m_pQueue->Enqueue(action);
}

bool CAgentController::ProcessActionFor(int32_t controllerType, int32_t runMode, bool userLoggedIn,
                                        int32_t type)
{
    if (!IsGatedType(type))
        return true;
    const int typeRow = controllerType == AGENT_CONTROLLER_PLUGIN    ? 0
                        : controllerType == AGENT_CONTROLLER_SERVICE ? 1
                                                                     : 2;
    const int modeColumn = (runMode >= VELMAR_COMMON::RUN_TYPE_MODE_AGENT &&
                            runMode <= VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT)
                               ? runMode - 1
                               : 3;
    return kGate[typeRow][modeColumn][userLoggedIn ? 1 : 0];
}

bool CAgentController::ProcessAction(tagActionType type)
{
    const int32_t controllerType = GetAgentControllerType();
    const int32_t runMode = GetAgentRunMode();
    bool userLoggedIn = false;
    // Only the service in BothServiceAndAgent mode looks at the console.
    if (controllerType == AGENT_CONTROLLER_SERVICE &&
        runMode == VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT && IsGatedType(type)) {
        std::string userName;
        userLoggedIn = IsUserLoggedIn(userName);
    }
    const bool process = ProcessActionFor(controllerType, runMode, userLoggedIn, type);
    if (type != NO_OP)
        QS_LOG_DEBUG(s_log, L"ProcessAction: ActionType - "
                                << static_cast<int>(type) << L" AgentControllerType - " << controllerType
                                << L" SentrelAgentRunMode - " << runMode << L" process - "
                                << (process ? 1 : 0));
    return process;
}

bool CAgentController::HandleAction(const CActionSPtr& action, int64_t nowMs)
{
    if (!action) {
        HandleNoOp();
        return true;
    }
    const tagActionType type = action->GetActionType();
    const std::wstring typeText = TypeText(*action);
    const std::wstring delay = SecondsText(nowMs - action->GetCreateTimeMs());
    if (!ProcessAction(type)) {
        QS_LOG_DEBUG(s_log, L"HandleAction: Ignoring action=" << typeText << L" after a delay of " << delay
                                                              << L" seconds");
        return true;
    }
    QS_LOG_DEBUG(s_log, L"HandleAction: Handling action=" << typeText << L" after a delay of " << delay
                                                          << L" seconds");
    const bool payloadMissing = (type == NOTIFICATION && !action->GetNotificationRequest()) ||
                                (type == BOUNCE && !action->GetBounceRequest()) ||
                                (type == RESTARTSESSION && !action->GetRestartSessionRequest()) ||
                                (type == IF_UP && action->GetClientNetworkInterface().m_wsIfName.empty());
    if (payloadMissing) {
        QS_LOG_WARN(s_log, L"HandleAction: Dropping action=" << typeText << L" for interface '"
                                                             << action->GetIfName()
                                                             << L"' without its payload");
        return true;
    }
    switch (type) {
    case NO_OP:
        HandleNoOp();
        break;
    case USER_CREDENTIALS:
        HandleUserCredentials(action->GetIfName(), action->GetAuthInfo());
        break;
    case AUTH_SERVERS:
        HandleAuthServers(action->GetIfName(), action->GetAuthServerList(),
                          action->GetServerCommunicationMode());
        break;
    case IF_UP:
        HandleIfUp(action->GetClientNetworkInterface());
        break;
    case IF_DOWN:
        HandleIfDown(action->GetIfName());
        break;
    case HEALTH_STATE_CHANGE:
        HandleHealthStateChange(action->GetForceHealthCheck());
        break;
    case NOTIFICATION:
        HandleNotification(action->GetIfName(), action->GetNotificationRequest());
        break;
    case BOUNCE:
        HandleBounce(action->GetIfName(), action->GetBounceRequest());
        break;
    case LOGOUT:
        HandleLogout(action->GetIfName());
        break;
    case RECONNECT:
        HandleReconnect(action->GetIfName());
        break;
    case CONTROL_CONNECTION_DOWN:
        HandleControlConnectionDown(action->GetIfName());
        break;
    case TOGGLE_STATE:
        HandleToggleState(action->GetIfName());
        break;
    case BACKEND_UP:
        HandleConnectionEstablished();
        break;
    case BACKEND_DOWN:
        HandleConnectionClosed();
        break;
    case AGENT_OUTDATED:
        HandleAgentOutdated();
        break;
    case POWER_STATE_CHANGE:
        HandlePowerStateChange(action->GetPowerState());
        break;
    case RESTARTSESSION:
        HandleRestartSession(action->GetIfName(), action->GetRestartSessionRequest());
        break;
    case START_HEALTH_CHECK:
        HandleStartHealthCheck();
        break;
    case STOP_HEALTH_CHECK:
        HandleStopHealthCheck();
        break;
    case AGENT_SERVICE_UP:
        HandleAgentServiceUp();
        break;
    case AGENT_SERVICE_DOWN:
        HandleAgentServiceDown();
        break;
    default:
        QS_LOG_ERROR(s_log, L"HandleAction: Unknown action type - " << typeText);
        break;
    }
    return true;
}

void CAgentController::HandleNoOp()
{
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        for (const auto& entry : m_mInterfaceManagers) {
            const CInterfaceManagerSPtr manager = entry.second;
            if (!manager)
                continue;
            try {
                manager->HandleNoOp();
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (...) {
                QS_LOG_ERROR(s_log, L"HandleNoOp: Tick of interface " << entry.first
                                                                      << L" failed. Exception - "
                                                                      << ErrorText(std::current_exception()));
            }
        }
    }
    if (GetAgentControllerType() != AGENT_CONTROLLER_SERVICE)
        RunGuarded(L"the agent service check", [this] { CheckAgentServiceConnection(); });
    CheckAndMoveToNewState();
}

void CAgentController::SendDiagnosticLogMessage(const tagDiagnosticLogLevel& level,
                                                const std::wstring& message, const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"SendDiagnosticLogMessage: Level - " << static_cast<int>(level) << L" Log Message - "
                                                             << message << L" IfName - " << ifName);
    IInterfaceStateListener* listener = m_pIfStateListener.load();
    if (!listener) {
        QS_LOG_ERROR(s_log, L"SendDiagnosticLogMessage: Interface State Listener is Null.");
        return;
    }
    listener->DiagnosticLogMessage(level, ifName.empty() ? message : ifName + L":" + message);
}

CInterfaceManagerSPtr CAgentController::GetInterfaceManager(const std::wstring& ifName)
{
    std::lock_guard<std::mutex> lock(m_managersMutex);
    const auto it = m_mInterfaceManagers.find(ifName);
    return it == m_mInterfaceManagers.end() ? CInterfaceManagerSPtr() : it->second;
}

CInterfaceManagerSPtr CAgentController::GetOrCreateInterfaceManager(const CClientNetworkInterface& iface)
{
    CInterfaceManagerSPtr manager = GetInterfaceManager(iface.m_wsIfName);
    std::lock_guard<std::mutex> lock(m_managersMutex);
    if (!manager) {
        QS_LOG_INFO(s_log,
                    L"GetOrCreateInterfaceManager: Creating interface manager for " << iface.m_wsIfName);
        if (m_pInterfaceManagerFactory) {
            manager = m_pInterfaceManagerFactory->CreateInterfaceManager(iface, this);
            m_mInterfaceManagers[iface.m_wsIfName] = manager;
        } else {
            QS_LOG_ERROR(s_log, L"GetOrCreateInterfaceManager: Interface Manager Factory object is null");
        }
    }
    if (!manager)
        QS_LOG_ERROR(s_log, L"GetOrCreateInterfaceManager: Unable to create interface manager for "
                                << Widen(iface.ToString()));
    return manager;
}

size_t CAgentController::GetInterfaceManagerCount()
{
    std::lock_guard<std::mutex> lock(m_managersMutex);
    size_t count = 0;
    for (const auto& entry : m_mInterfaceManagers)
        count += entry.second ? 1 : 0;
    return count;
}

// The one store of client ids, which the request clients read as well.
void CAgentController::SetClientId(const std::string& serverName, const std::string& clientId)
{
    CClientIdStore::Instance().Set(serverName, clientId);
}

std::string CAgentController::GetClientId(const std::string& serverName)
{
    return CClientIdStore::Instance().Get(serverName);
}
