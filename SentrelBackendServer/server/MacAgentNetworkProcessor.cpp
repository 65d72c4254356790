#include "SentrelBackendServer/server/MacAgentNetworkProcessor.h"

#include <chrono>
#include <exception>
#include <sstream>

#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>

#include "JSONWrapper/messaging/backend/InterfaceBounceDelay.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "common/Connection/Connection.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::NwIfInfo;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentNetworkProcessor");

constexpr std::int64_t kDefaultDelaySeconds = 300;
constexpr std::chrono::milliseconds kSettlePause(1000);

std::string Joined(const std::list<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

int ConnId(const ConnectionSPtr& connection)
{
    return connection.null() ? 0 : connection->GetConnId();
}

// The first record of range whose name is name, or end.
template <typename Iterator> Iterator FindByName(std::pair<Iterator, Iterator> range, const std::string& name)
{
    for (Iterator it = range.first; it != range.second; ++it)
        if (it->second.m_szIfName == name)
            return it;
    return range.second;
}

} // namespace

MAC_AGENT::event_t_* CMacAgentNetworkProcessor::m_EventNetworkChange = MAC_AGENT::CreateEvent(false, false);

CMacAgentNetworkProcessor::CMacAgentNetworkProcessor(CBackendServerOpsIf* operations)
    : CMacAgentProcessor("Agent Network Processor", operations), m_bSubscribed(false),
      m_bPowerRegistered(false), m_pollWoken(false), m_bBounceInProgress(false),
      m_delaySeconds(kDefaultDelaySeconds), m_pollWaits(0), m_polls(0), m_bounceIdles(0)
{
    m_period = 30000;
    m_changeSource = qs_platform::CreateInterfaceChangeSource();
    m_bSubscribed = m_changeSource && m_changeSource->Start(&NetworkChangeNotificationCallback);
    if (m_bSubscribed) {
        QS_LOG_INFO(s_log, L"SubscribeToNetworkInterfaceChange: Successfully subscribed for notifications ");
    } else {
        QS_LOG_ERROR(s_log,
                     L"CMacAgentNetworkProcessor: Failed to subscribe to network interface change. Will "
                     L"use polling mode");
    }
    QS_LOG_INFO(s_log, L"SubscribeToSystemPowerChange: Self Object passed to SystemPowerChangeCallBack - "
                           << static_cast<const void*>(this));
    m_powerSource = qs_platform::CreatePowerEventSource();
    std::string why;
    m_bPowerRegistered =
        m_powerSource &&
        m_powerSource->Register([this](qs_platform::PowerEvent event) { SystemPowerChangeCallBack(event); },
                                &why);
    if (m_bPowerRegistered) {
        QS_LOG_INFO(s_log,
                    L"SubscribeToSystemPowerChange: Successfully subscribed for system power notifications.");
    } else {
        // A machine without a login manager on its bus: the service works on
        // without sleep handling.
        QS_LOG_WARN(s_log,
                    L"SubscribeToSystemPowerChange: Failed to register for System Power Notifications. "
                    L"IORegisterForSystemPower failed. "
                        << Widen(why));
        QS_LOG_WARN(s_log, L"CMacAgentNetworkProcessor: Failed to register for System Sleep Notification.");
    }
}

CMacAgentNetworkProcessor::~CMacAgentNetworkProcessor()
{
    // Both sources end before the members their callbacks touch.
    if (m_powerSource)
        m_powerSource->Unregister();
    if (m_changeSource)
        m_changeSource->Stop();
    if (HasThread())
        CMacAgentNetworkProcessor::Stop(true);
}

bool CMacAgentNetworkProcessor::Start()
{
    m_networkControl.Start();
    QS_LOG_INFO(s_log, L"Start: Starting the AgentNetworkProcessor thread");
    m_disconnectHandler.UnregisterTimerCallback(this);
    m_disconnectHandler.RegisterTimerCallback(this);
    CMacAgentProcessor::Start();
    return m_disconnectHandler.Start();
}

bool CMacAgentNetworkProcessor::Stop(bool interrupt)
{
    m_networkControl.Stop(true);
    m_disconnectHandler.UnregisterTimerCallback(this);
    m_disconnectHandler.Stop(true);
    QS_LOG_INFO(s_log, L"Stop: Stopping the AgentNetworkProcessor");
    // The run flag first, then the wake-ups, so the thread sees it.
    SetRunFlag(false);
    MAC_AGENT::SetEvent(m_EventNetworkChange);
    WakePollingWait();
    return CMacAgentProcessor::Stop(interrupt);
}

void CMacAgentNetworkProcessor::WakePollingWait()
{
    {
        boost::lock_guard<boost::mutex> lock(m_pollMutex);
        m_pollWoken = true;
    }
    m_pollCond.notify_all();
}

CMacAgentNetworkProcessor::Snapshot
CMacAgentNetworkProcessor::ToSnapshot(const std::vector<VELMAR_COMMON::NwIfInfo>& records)
{
    Snapshot snapshot;
    for (const NwIfInfo& record : records)
        snapshot.emplace(record.m_szMacAddress, record);
    return snapshot;
}

CMacAgentNetworkProcessor::Snapshot CMacAgentNetworkProcessor::FetchNetworkInterfaces()
{
    try {
        return ToSnapshot(VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(true, true));
    } catch (const std::string& e) {
        QS_LOG_ERROR(s_log, L"FetchNetworkInterfaces: " << Widen(e));
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"FetchNetworkInterfaces: " << Widen(e.what()));
    }
    return Snapshot();
}

void CMacAgentNetworkProcessor::SetNetworkInterfaces(const Snapshot& snapshot)
{
    QS_LOG_DEBUG(s_log, L"SetNetworkInterfaces: Setting the Network Interfaces");
    m_snapshot = snapshot;
}

std::size_t CMacAgentNetworkProcessor::GetSnapshotSize()
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.size();
}

std::string CMacAgentNetworkProcessor::NetworkInterfaceInfoToString(const Snapshot& snapshot)
{
    std::string out;
    for (const auto& entry : snapshot) {
        const NwIfInfo& r = entry.second;
        out += "[Name=" + r.m_szIfName + "|DisplayName=" + r.m_szDisplayName + "|MAC=" + r.m_szMacAddress +
               "|IP=" + r.m_szIpAddress + "],\n";
    }
    return out;
}

bool CMacAgentNetworkProcessor::IsNetworkIfInfoChanged(const Snapshot& current)
{
    const Snapshot& previous = m_snapshot;
    std::list<NetworkIfInfoStatus> changes;
    if (previous.size() != current.size()) {
        QS_LOG_INFO(s_log, L"IsNetworkIfInfoChanged: Possible change in the network configuration");
        QS_LOG_INFO(s_log,
                    L"IsNetworkIfInfoChanged: Mismatch in the number of interfaces. Previous num interfaces="
                        << previous.size() << L"|Current num interfaces=" << current.size());
    }
    QS_LOG_DEBUG(s_log, L"IsNetworkIfInfoChanged: Searching for the interface that went DOWN");
    for (const auto& entry : previous) {
        const NwIfInfo& record = entry.second;
        QS_LOG_DEBUG(s_log, L"IsNetworkIfInfoChanged: Finding the interface name = "
                                << Widen(record.m_szMacAddress) << L"(" << Widen(record.m_szIfName) << L")");
        const auto range = current.equal_range(entry.first);
        const auto match = FindByName(range, record.m_szIfName);
        NetworkIfInfoStatus change;
        change.changed = true;
        change.first = record;
        if (match == range.second) {
            QS_LOG_WARN(s_log, L"IsNetworkIfInfoChanged: The interface information has changed.  Following "
                               L"interface information, ip={"
                                   << Widen(record.m_szIpAddress) << L"}|mac={"
                                   << Widen(record.m_szMacAddress) << L"} can't be found");
            change.kind = NetworkIfInfoStatus::GONE;
            changes.push_back(change);
        } else if (match->second.m_szIpAddress != record.m_szIpAddress) {
            QS_LOG_WARN(s_log, L"IsNetworkIfInfoChanged: The interface ip has changed for - "
                                   << Widen(record.m_szIfName) << L".  Old ip={"
                                   << Widen(record.m_szIpAddress) << L"} New ip={"
                                   << Widen(match->second.m_szIpAddress) << L"}");
            change.kind = NetworkIfInfoStatus::ADDRESS_CHANGED;
            change.second = match->second;
            changes.push_back(change);
        }
    }
    QS_LOG_DEBUG(s_log, L"IsNetworkIfInfoChanged: Searching for the new interface that came UP");
    for (const auto& entry : current) {
        const NwIfInfo& record = entry.second;
        QS_LOG_DEBUG(s_log, L"IsNetworkIfInfoChanged: Finding the interface name = "
                                << Widen(record.m_szMacAddress) << L"(" << Widen(record.m_szIfName) << L")");
        const auto range = previous.equal_range(entry.first);
        if (FindByName(range, record.m_szIfName) != range.second)
            continue;
        QS_LOG_WARN(s_log, L"IsNetworkIfInfoChanged: The interface information has changed.  Detected new "
                           L"network interface; ip={"
                               << Widen(record.m_szIpAddress) << L"}|mac={" << Widen(record.m_szMacAddress)
                               << L"} ");
        m_networkControl.CleanupNetworkStatus(
            StringUtils::convertStringToWideString(record.m_szDisplayName, false));
        NetworkIfInfoStatus change;
        change.changed = true;
        change.first = record;
        change.kind = NetworkIfInfoStatus::NEW;
        changes.push_back(change);
    }
    const bool changed = !changes.empty();
    std::lock_guard<std::mutex> lock(m_changesMutex);
    m_changes.swap(changes);
    return changed;
}

std::list<NetworkIfInfoStatus> CMacAgentNetworkProcessor::GetNetworkIfInfoStatus()
{
    std::lock_guard<std::mutex> lock(m_changesMutex);
    return m_changes;
}

void CMacAgentNetworkProcessor::PollNetworkInterfaceChange()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        const Snapshot current = FetchNetworkInterfaces();
        changed = IsNetworkIfInfoChanged(current);
        if (changed) {
            QS_LOG_INFO(s_log, L"PollNetworkInterfaceChange: Detected change in the network information");
            QS_LOG_INFO(s_log, L"PollNetworkInterfaceChange: Setting the network information "
                                   << Widen(NetworkInterfaceInfoToString(current)));
            SetNetworkInterfaces(current);
        } else {
            QS_LOG_DEBUG(s_log, L"PollNetworkInterfaceChange: Network information is not changed");
        }
    }
    // The core reads the change list back; the snapshot lock is not held
    // while the agents are written to.
    if (changed && m_pAgentClientOpsIf)
        m_pAgentClientOpsIf->NetworkInterfaceChangeNotification();
}

void CMacAgentNetworkProcessor::NotificationPass()
{
    MAC_AGENT::WaitForEvent(m_EventNetworkChange, MAC_AGENT::WAIT_INFINITE);
    if (!IsRunning())
        return;
    QS_LOG_INFO(s_log, L"Run: Received network change notification");
    // Lets a burst of changes settle, so one comparison reports it.
    VELMAR_COMMON::GetClock().Sleep(kSettlePause);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        const Snapshot current = FetchNetworkInterfaces();
        changed = IsNetworkIfInfoChanged(current);
        if (changed) {
            QS_LOG_INFO(s_log, L"Run: Detected Network Interface change");
            QS_LOG_INFO(s_log, L"Run: Setting the network information "
                                   << Widen(NetworkInterfaceInfoToString(current)));
            SetNetworkInterfaces(current);
        } else {
            QS_LOG_INFO(s_log, L"Run: No change in the Network Information");
        }
    }
    if (changed && m_pAgentClientOpsIf)
        m_pAgentClientOpsIf->NetworkInterfaceChangeNotification();
}

void CMacAgentNetworkProcessor::PollingPass()
{
    boost::unique_lock<boost::mutex> lock(m_pollMutex);
    if (m_bBounceInProgress.load()) {
        // No poll during a bounce: wait until it ends (or a stop), then start
        // a full period afresh.
        ++m_bounceIdles;
        while (m_bBounceInProgress.load() && IsRunning())
            m_pollCond.wait(lock);
        m_pollWoken = false;
        return;
    }
    m_pollWoken = false;
    const auto deadline = VELMAR_COMMON::GetClock().SteadyNow() + std::chrono::milliseconds(m_period);
    ++m_pollWaits;
    for (;;) {
        if (m_pollWoken || !IsRunning() || m_bBounceInProgress.load())
            return;
        const auto left = deadline - VELMAR_COMMON::GetClock().SteadyNow();
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        // Slices of at most a second, so a clock moved by hand is seen soon.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        m_pollCond.wait_for(lock, boost::chrono::milliseconds(ms < 1000 ? ms : 1000));
    }
    lock.unlock();
    PollNetworkInterfaceChange();
    ++m_polls;
}

void CMacAgentNetworkProcessor::Run()
{
    PushThreadContext();
    QS_LOG_INFO(s_log, L"Run: Network Monitoring Thread starting");
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        const Snapshot first = FetchNetworkInterfaces();
        QS_LOG_INFO(s_log,
                    L"Run: Setting the network information " << Widen(NetworkInterfaceInfoToString(first)));
        SetNetworkInterfaces(first);
    }
    while (IsRunning()) {
        try {
            if (m_bSubscribed)
                NotificationPass();
            else
                PollingPass();
        } catch (const boost::thread_interrupted&) {
            QS_LOG_INFO(s_log, L"Run: Thread interrupted");
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"Run: " << Widen(e.what()));
        }
    }
    VELMAR_COMMON::Logging::PopContext();
}

void CMacAgentNetworkProcessor::NetworkChangeNotificationCallback(const std::vector<std::string>& changedKeys)
{
    for (const std::string& key : changedKeys) {
        QS_LOG_DEBUG(s_log, L"NetworkChangeNotificationCallback: SC Callback Key changed: " << Widen(key));
        QS_LOG_DEBUG(s_log, L"NetworkChangeNotificationCallback: IP Address change ");
    }
    MAC_AGENT::SetEvent(m_EventNetworkChange);
}

void CMacAgentNetworkProcessor::SystemPowerChangeCallBack(qs_platform::PowerEvent event)
{
    QS_LOG_INFO(s_log, L"SystemPowerChangeCallBack: Message Type - " << static_cast<int>(event)
                                                                     << L" Argument - 0 Self Object - "
                                                                     << static_cast<const void*>(this));
    switch (event) {
    case qs_platform::PowerEvent::WillSleep: {
        QS_LOG_INFO(s_log, L"SystemPowerChangeCallBack: System is going to sleep.");
        {
            std::lock_guard<std::mutex> lock(m_snapshotMutex);
            QS_LOG_INFO(s_log, L"SystemPowerChangeCallBack: Number of Network Interfaces before sleep - "
                                   << m_snapshot.size());
            QS_LOG_INFO(s_log, L"SystemPowerChangeCallBack: Clearing Network Info List.");
            m_snapshot.clear();
        }
        if (m_powerSource)
            m_powerSource->AllowSleep();
        break;
    }
    case qs_platform::PowerEvent::HasPoweredOn:
        QS_LOG_INFO(s_log, L"SystemPowerChangeCallBack: System has finished waking up...");
        QS_LOG_INFO(s_log, L"SystemPowerChangeCallBack: Number of Network Interfaces after wakeup- "
                               << GetSnapshotSize());
        break;
    case qs_platform::PowerEvent::WillPowerOff:
        break;
    }
}

int CMacAgentNetworkProcessor::ManageNetworkIfList(const std::list<std::string>& names,
                                                   const ConnectionSPtr& connection)
{
    const int id = ConnId(connection);
    QS_LOG_INFO(s_log, L"ManageNetworkIfList: Network interfaces to manage=[ " << Widen(Joined(names))
                                                                               << L"]. ConnectionId= " << id);
    std::lock_guard<std::recursive_mutex> lock(m_managedMutex);
    int result = 0;
    auto it = m_managed.find(id);
    std::set<std::string> managed;
    if (it == m_managed.end()) {
        QS_LOG_INFO(s_log,
                    L"ManageNetworkIfList: No managed network interfaces found for connectionId=" << id);
        for (const std::string& name : names) {
            QS_LOG_INFO(s_log, L"ManageNetworkIfList: Adding network interface = "
                                   << Widen(name) << L"  to the list of managed network interfaces");
            managed.insert(name);
            RemoveFromDelayedBounceSet(name);
        }
    } else {
        managed = it->second;
        for (const std::string& name : names) {
            RemoveFromDelayedBounceSet(name);
            if (managed.insert(name).second) {
                QS_LOG_INFO(s_log, L"ManageNetworkIfList: Adding network interface = "
                                       << Widen(name) << L"  to the list of managed network interfaces");
            } else {
                QS_LOG_INFO(s_log, L"ManageNetworkIfList: The network interface = "
                                       << Widen(name) << L" is already in the managed network interfaces");
                result = 1;
            }
        }
    }
    m_managed[id] = managed;
    return result;
}

int CMacAgentNetworkProcessor::UnManageNetworkIfList(const std::list<std::string>& names,
                                                     const ConnectionSPtr& connection)
{
    const int id = ConnId(connection);
    QS_LOG_INFO(s_log, L"UnManageNetworkIfList: Network interfaces to unmanage=[ "
                           << Widen(Joined(names)) << L"]. ConnectionId= " << id);
    std::lock_guard<std::recursive_mutex> lock(m_managedMutex);
    auto it = m_managed.find(id);
    if (it == m_managed.end()) {
        QS_LOG_INFO(s_log, L"UnManageNetworkIfList: No interfaces found managed for the connectionId=" << id);
        return 1;
    }
    int result = 0;
    for (const std::string& name : names) {
        if (it->second.erase(name)) {
            QS_LOG_INFO(s_log, L"UnManageNetworkIfList: The network interface = " << Widen(name)
                                                                                  << L" is marked unmanaged");
        } else {
            QS_LOG_INFO(s_log, L"UnManageNetworkIfList: The network interface = "
                                   << Widen(name) << L" was not found in the managed network interfaces");
            result = 1;
        }
    }
    if (it->second.empty()) {
        QS_LOG_INFO(s_log,
                    L"UnManageNetworkIfList: Empty managed network interfaces for connectionId=" << id);
        m_managed.erase(it);
    }
    return result;
}

int CMacAgentNetworkProcessor::ProcessNetworkDisconnect(const ConnectionSPtr& connection)
{
    const int id = ConnId(connection);
    QS_LOG_INFO(s_log, L"ProcessNetworkDisconnect: Processing the disconnect for connectionId=" << id);
    std::lock_guard<std::recursive_mutex> lock(m_managedMutex);
    auto it = m_managed.find(id);
    if (it == m_managed.end()) {
        QS_LOG_INFO(s_log, L"ProcessNetworkDisconnect: Ignoring the Network disconnect event as the managed "
                           L"network interfaces as the list is empty for connectionId="
                               << id);
        return 1;
    }
    const std::int64_t delay = m_delaySeconds.load();
    int timerId = 0;
    {
        // The names and the timer they wait for, together.
        std::lock_guard<std::recursive_mutex> delayed(m_delayedMutex);
        m_delayedBounce.insert(it->second.begin(), it->second.end());
        timerId = m_disconnectHandler.StartTimer(static_cast<long>(delay * 1000));
        m_delayedTimerId = timerId;
    }
    QS_LOG_INFO(s_log, L"ProcessNetworkDisconnect: Started the NetworkDisconnect timer with id="
                           << timerId << L" for " << delay << L" secs");
    return 0;
}

int CMacAgentNetworkProcessor::BounceManagedNetworkInterfaces(const ConnectionSPtr& connection)
{
    const int id = ConnId(connection);
    std::lock_guard<std::recursive_mutex> lock(m_managedMutex);
    auto it = m_managed.find(id);
    if (it == m_managed.end()) {
        QS_LOG_INFO(s_log,
                    L"BounceManagedNetworkInterfaces: Unable to bounce managed network interfaces as the "
                    L"list is empty for connectionId="
                        << id);
        return 1;
    }
    for (const std::string& name : it->second)
        BounceInterface(name);
    QS_LOG_INFO(s_log,
                L"BounceManagedNetworkInterfaces: Removing managed network interfaces for the connectionId="
                    << id);
    m_managed.erase(it);
    return 0;
}

void CMacAgentNetworkProcessor::RemoveFromDelayedBounceSet(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_delayedMutex);
    if (!m_delayedBounce.erase(name))
        return;
    QS_LOG_INFO(s_log, L"RemoveFromDelayedBounceSet: Removing network interface="
                           << Widen(name) << L" from delayed bounce set");
    if (m_delayedBounce.empty()) {
        QS_LOG_INFO(s_log, L"RemoveFromDelayedBounceSet: Stopping the NetworkDisconnect timer");
        m_disconnectHandler.CancelTimer(0);
    }
}

std::set<std::string> CMacAgentNetworkProcessor::GetDelayedBounceSet()
{
    std::lock_guard<std::recursive_mutex> lock(m_delayedMutex);
    return m_delayedBounce;
}

int CMacAgentNetworkProcessor::BounceInterface(const std::string& name)
{
    QS_LOG_INFO(s_log, L"BounceInterface: IfName=" << Widen(name));
    if (!m_bSubscribed) {
        m_bBounceInProgress.store(true);
        WakePollingWait();
    }
    const int result = m_networkControl.ControlInterface(name, NWIF_BOUNCE);
    if (!m_bSubscribed) {
        m_bBounceInProgress.store(false);
        WakePollingWait();
    }
    return result;
}

int CMacAgentNetworkProcessor::EnableInterface(const std::string& name)
{
    QS_LOG_INFO(s_log, L"EnableInterface: IfName=" << Widen(name));
    const int result = m_networkControl.ControlInterface(name, NWIF_ENABLE);
    if (result != 0 && result != 2)
        m_networkControl.AddToNwIfRetryList(name);
    return result;
}

void CMacAgentNetworkProcessor::SetInterfaceBounceDelay(const int& minutes)
{
    const std::int64_t cap = JSON_WRAPPER::InterfaceBounceDelayCapMinutes();
    const std::int64_t asked = static_cast<std::int64_t>(minutes);
    if (asked <= 0) {
        m_delaySeconds.store(kDefaultDelaySeconds);
    } else if (asked > cap) {
        QS_LOG_WARN(s_log, L"SetInterfaceBounceDelay: Refusing the interface bounce delay of "
                               << asked << L" minutes: more than " << cap << L" minutes. Keeping "
                               << m_delaySeconds.load() << L" secs");
        return;
    } else {
        m_delaySeconds.store(asked * 60);
    }
    QS_LOG_INFO(s_log,
                L"SetInterfaceBounceDelay: Interface bounce delay=" << m_delaySeconds.load() << L" secs");
}

void CMacAgentNetworkProcessor::TimerCompletionEv(int id)
{
    QS_LOG_INFO(s_log, L"TimerCompletionEv: Received TimerCompletionEv with id=" << id);
    // The names are taken out before the bounces: a name that a loss during
    // them adds, even one bounced in this pass, waits for the timer that loss
    // started.
    std::set<std::string> names;
    {
        std::lock_guard<std::recursive_mutex> lock(m_delayedMutex);
        QS_LOG_INFO(s_log, L"TimerCompletionEv: Clearing Delayed Bounce Network Interface Set");
        names.swap(m_delayedBounce);
    }
    for (const std::string& name : names)
        BounceInterface(name);
}

void CMacAgentNetworkProcessor::TimerCancellationEv(int id)
{
    QS_LOG_INFO(s_log, L"TimerCancellationEv: Received TimerCancellationEv with id=" << id);
    std::lock_guard<std::recursive_mutex> lock(m_delayedMutex);
    if (id != m_delayedTimerId) {
        // A loss since the cancel started a new timer for the names now held.
        QS_LOG_INFO(s_log,
                    L"TimerCancellationEv: Keeping the Delayed Bounce Network Interface Set for timer id="
                        << m_delayedTimerId);
        return;
    }
    QS_LOG_INFO(s_log, L"TimerCancellationEv: Clearing Delayed Bounce Network Interface Set");
    m_delayedBounce.clear();
}
