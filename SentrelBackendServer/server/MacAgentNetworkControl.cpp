#include "SentrelBackendServer/server/MacAgentNetworkControl.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <boost/thread/exceptions.hpp>

#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/Clock.h"

using VELMAR_COMMON::NetworkIfHelper;
using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentNetworkControl");
constexpr std::chrono::milliseconds kBouncePause(3000);
} // namespace

CMacAgentNetworkControl::CMacAgentNetworkControl() : CMacAgentProcessor("Agent Network Control", nullptr)
{
    m_period = 20000;
}

CMacAgentNetworkControl::~CMacAgentNetworkControl()
{
    if (HasThread())
        CMacAgentNetworkControl::Stop(true);
}

bool CMacAgentNetworkControl::Start()
{
    QS_LOG_INFO(s_log, L"Starting the MacAgentNetworkControl thread");
    return CMacAgentProcessor::Start();
}

bool CMacAgentNetworkControl::Stop(bool interrupt)
{
    QS_LOG_INFO(s_log, L"Stopping the AgentNetworkControl");
    return CMacAgentProcessor::Stop(interrupt);
}

int CMacAgentNetworkControl::SwitchInterface(const std::string& name, bool enable)
{
    // The caller holds the action lock and has checked the helper.
    CNetConnHelper* helper = CNetConnHelper::GetInstance();
    VELMAR_COMMON::NwIfInfo record;
    VELMAR_COMMON::SCNetworkIfInfo service;
    NetworkIfHelper::GetNetworkInterfaceInfo(name, record);
    NetworkIfHelper::GetNetworkInterfaceInfo(name, service);
    const bool done = helper->ChangeNetworkInterfaceStatus(record, service, enable);
    const wchar_t* verb = enable ? L"enable" : L"disable";
    if (done)
        QS_LOG_INFO(s_log,
                    L"ControlInterface: Successfully " << verb << L"d the Network interface " << Widen(name));
    else
        QS_LOG_ERROR(s_log,
                     L"ControlInterface: Failed to " << verb << L" the Network interface " << Widen(name));
    return done ? 0 : 1;
}

int CMacAgentNetworkControl::ControlInterface(const std::string& name, const NwIfAction& action)
{
    std::lock_guard<std::mutex> lock(m_actionMutex);
    const int actionNumber = static_cast<int>(action);
    QS_LOG_INFO(s_log, L"ControlInterface() IfName=" << Widen(name) << L"|NwIfAction=" << actionNumber);
    if (!CNetConnHelper::GetInstance()) {
        QS_LOG_ERROR(s_log, L"ControlInterface: Unable to create object of NetConn Helper class");
        return 1;
    }
    VELMAR_COMMON::NwIfInfo record;
    try {
        if (!NetworkIfHelper::GetNetworkInterfaceInfo(name, record)) {
            QS_LOG_ERROR(s_log, L"ControlInterface: Interface not found - " << Widen(name));
            return 1;
        }
        VELMAR_COMMON::SCNetworkIfInfo service;
        if (!NetworkIfHelper::GetNetworkInterfaceInfo(name, service)) {
            QS_LOG_ERROR(s_log, L"ControlInterface: Interface not found in System Config - " << Widen(name));
            return 1;
        }
    } catch (const std::string& e) {
        QS_LOG_ERROR(s_log, L"ControlInterface: Interface not found - " << Widen(name) << L" - " << Widen(e));
        return 1;
    }
    const bool hasAddress = !record.m_szIpAddress.empty();
    switch (actionNumber) {
    case NWIF_DISABLE:
        return SwitchInterface(name, false);
    case NWIF_ENABLE:
        if (hasAddress) {
            QS_LOG_INFO(s_log, L"ControlInterface: " << Widen(name) << L" is not disabled");
            return 2;
        }
        return SwitchInterface(name, true);
    case NWIF_BOUNCE:
        if (!hasAddress)
            return 2;
        SwitchInterface(name, false);
        try {
            VELMAR_COMMON::GetClock().Sleep(kBouncePause);
        } catch (const boost::thread_interrupted&) {
            QS_LOG_WARN(s_log, L"ControlInterface: Sleep after port down interrupted for " << Widen(name));
        }
        return SwitchInterface(name, true);
    default:
        QS_LOG_ERROR(s_log, L"Encountered unknown action=" << actionNumber << L" on the Network Interface="
                                                           << Widen(name));
        return 1;
    }
}

int CMacAgentNetworkControl::AddToNwIfRetryList(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_actionMutex);
        if (std::find(m_retryList.begin(), m_retryList.end(), name) != m_retryList.end()) {
            QS_LOG_INFO(s_log, L"Found Network interface " << Widen(name)
                                                           << L" in the retry list. Skipping the addition");
            return 1;
        }
        QS_LOG_INFO(s_log, L"Adding Network interface " << Widen(name) << L" into the retry list");
        m_retryList.push_back(name);
    }
    m_retryEvent.NotifyAll();
    return 0;
}

int CMacAgentNetworkControl::RemoveNwIfFromRetryList(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_actionMutex);
    int result = 1;
    for (auto it = m_retryList.begin(); it != m_retryList.end();) {
        if (*it == name) {
            QS_LOG_INFO(s_log, L"Erasing Network interface " << Widen(name) << L" from retry list");
            it = m_retryList.erase(it);
            result = 0;
        } else {
            ++it;
        }
    }
    return result;
}

int CMacAgentNetworkControl::GetNwIfRetryListSize()
{
    std::lock_guard<std::mutex> lock(m_actionMutex);
    return static_cast<int>(m_retryList.size());
}

void CMacAgentNetworkControl::CleanupNetworkStatus(const std::wstring&) {}

void CMacAgentNetworkControl::RetryPass()
{
    std::list<std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_actionMutex);
        names = m_retryList;
    }
    for (const std::string& name : names) {
        const int result = ControlInterface(name, NWIF_ENABLE);
        if (result == 0 || result == 2)
            RemoveNwIfFromRetryList(name);
    }
}

void CMacAgentNetworkControl::Run()
{
    PushThreadContext();
    QS_LOG_INFO(s_log, L"CMacAgentNetworkControl: Network Monitoring Thread starting");
    try {
        while (IsRunning()) {
            try {
                if (GetNwIfRetryListSize() == 0)
                    QS_LOG_DEBUG(s_log, L"Waiting for Network interface retry poll event");
                // An addition between the size check and the wait is not lost:
                // the predicate reads the list under the event's own lock.
                m_retryEvent.Wait([this] { return GetNwIfRetryListSize() > 0 || !IsRunning(); });
                // A stop that lands before the interruption point ends the wait
                // the same way.
                if (!IsRunning())
                    throw boost::thread_interrupted();
                VELMAR_COMMON::GetClock().Sleep(std::chrono::milliseconds(m_period));
                RetryPass();
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (const std::exception& e) {
                QS_LOG_ERROR(s_log, L"CMacAgentNetworkControl: " << Widen(e.what()));
            }
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"Thread interrupted.");
    }
    VELMAR_COMMON::Logging::PopContext();
}
