// The session's control channel to its authentication server: opening and
// closing it, the keep-alives with their adaptive interval, the two
// acknowledgement queues, the count of channel drops that points to an evil
// twin, and the hand-over of the server's requests to the controller.
//
// The channel goes only to the server the interface state selected, from the
// interface's own address; its client caps the frames it reads (a longer
// one closes the channel, which the controller sees as a loss) and drops an
// info URL that is not https on that server.
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/exceptions.hpp>

#include "SentrelPluginManager/agent/ActionQueue.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/client/agentcontrol/AuthAgentControllerClient.h"
#include "SentrelPluginManager/client/agentcontrol/ControlChannelMessageHandler.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

const int kAckWaits = 3;
const int64_t kRapidDropSecs = 30;
const int64_t kWindowRestartSecs = 350;
const int64_t kEvilTwinMinSecs = 50;
const int64_t kEvilTwinMaxSecs = 299;
const int kEvilTwinDrops = 3;
const int kKeepAliveFloorProduct = 500; // 5 seconds times 100 percent

int AckWaitMs()
{
    return static_cast<int>(qs_settings::GetNumber("ControlChannelAckWaitMs", 2000));
}

const wchar_t* ChannelStatus(CAgentControllerClient& client)
{
    return client.IsConnected() ? L"Connected" : L"Disconnected";
}

} // namespace

bool CAuthSession::EstablishControlChannel()
{
    if (!m_spInterfaceState)
        return false;
    const std::wstring ifName = GetName();
    if (!auth_runtime::IsServiceController()) {
        std::string consoleUser;
        std::string processUser;
        if (!SystemUtils::IsCurrentProcessUserActive(consoleUser, processUser)) {
            QS_LOG_DEBUG(s_log, L"EstablishControlChannel: " << ifName << L" - Another user ("
                                                             << Widen(consoleUser)
                                                             << L") is currently Active. Not establishing "
                                                                L"control channel for user "
                                                             << Widen(processUser));
            return false;
        }
    }
    const std::string server = m_spInterfaceState->GetAuthServer();
    // Only from the interface's own address to the server it selected.
    if (server.empty() || m_NetworkInterface.m_sIpAddress.empty()) {
        QS_LOG_ERROR(s_log, L"EstablishControlChannel: No authentication server or address for " << ifName);
        return false;
    }
    QS_LOG_INFO(s_log, L"EstablishControlChannel: Trying to establish control channel for "
                           << ifName << L" to " << Widen(server));
    CloseControlChannel();
    try {
        const CHostInfo hostInfo = GetHostInfo();
        auto client = std::make_shared<CAuthAgentControllerClient>(
            hostInfo, server, VELMAR_COMMON::IpAddress(m_NetworkInterface.m_sIpAddress), ifName,
            m_spControlChannelHandler.get(), m_spInterfaceState, m_pControllerNotification);
        m_spControlChannelClient = client;
        if (!client->Connect()) {
            QS_LOG_ERROR(s_log,
                         L"EstablishControlChannel: Establishing control channel failed for " << ifName);
            return false;
        }
        QS_LOG_INFO(s_log, L"EstablishControlChannel: Control channel established for " << ifName);
        const bool ack = GetEnableEvilTwinDetection();
        if (ack)
            m_pRegisterAckQueue->Cleanup();
        client->Register(ack);
        if (!ack)
            return true;
        const int count =
            TakeAcks(m_pRegisterAckQueue.get(), L"EstablishControlChannel", L"Register Ack queue");
        QS_LOG_INFO(s_log, L"EstablishControlChannel: Counter - " << kAckWaits << L" Received Ack count - "
                                                                  << count);
        if (count == 2) {
            UpdateKeepAliveTimeMultiplier(2.0);
            return true;
        }
        client->KeepAlive(true);
        UpdateKeepAliveTimeMultiplier(0.5);
        QS_LOG_INFO(s_log, L"EstablishControlChannel: Control Channel status - " << ChannelStatus(*client));
        QS_LOG_INFO(s_log, L"EstablishControlChannel: Sending first KeepAlive " << ifName);
        client->KeepAlive(true);
        SystemUtils::SleepFor(boost::posix_time::milliseconds(200));
        QS_LOG_INFO(s_log, L"EstablishControlChannel: Control Channel status - " << ChannelStatus(*client));
        return true;
    } catch (const VELMAR_COMMON::AgentException& e) {
        QS_LOG_WARN(s_log, L"EstablishControlChannel: " << ifName << L": Creating control channel failed - "
                                                        << Widen(e.what()));
    } catch (const BaseException& e) {
        QS_LOG_WARN(s_log, L"EstablishControlChannel: " << ifName << L": Creating control channel failed - "
                                                        << Widen(e.what()));
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"EstablishControlChannel: thread interrupted");
    }
    return false;
}

bool CAuthSession::CheckAndEstablishControlChannel()
{
    if (!m_spInterfaceState || !m_spInterfaceState->IsAuthComplete())
        return false;
    if (m_spControlChannelClient && m_spControlChannelClient->IsConnected())
        return true;
    return EstablishControlChannel();
}

void CAuthSession::CloseControlChannel()
{
    if (!m_spControlChannelClient)
        return;
    m_spControlChannelClient->Close();
    SystemUtils::SleepFor(boost::posix_time::seconds(1));
    m_spControlChannelClient.reset();
}

bool CAuthSession::IsControlChannelActive()
{
    return m_spControlChannelClient && m_spControlChannelClient->IsConnected();
}

int CAuthSession::KeepAliveTimeSeconds(bool applyMultiplier) const
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    int32_t interval = settings ? settings->GetKeepAliveIntervalSeconds() : 0;
    if (interval <= 0)
        interval = KEEPALIVE_TIME_SECS;
    if (applyMultiplier && m_iKeepAliveMultiplier != 100)
        return static_cast<int32_t>(static_cast<int64_t>(interval) * m_iKeepAliveMultiplier / 100);
    return interval;
}

void CAuthSession::UpdateKeepAliveTimeMultiplier(double factor)
{
    const int32_t newMultiplier = static_cast<int32_t>(static_cast<double>(m_iKeepAliveMultiplier) * factor);
    const int32_t base = KeepAliveTimeSeconds(false);
    // In 64 bits: a large configured interval cannot wrap the product.
    const int64_t product = static_cast<int64_t>(newMultiplier) * base;
    const int64_t newTime = product / 100;
    QS_LOG_INFO(s_log, L"UpdateKeepAliveTimeMultiplier: newKeepAliveMultiplier - "
                           << newMultiplier << L" newKeepAliveTimeSec - " << newTime);
    if (product < kKeepAliveFloorProduct || newTime > base)
        return;
    m_iKeepAliveMultiplier = newMultiplier;
    QS_LOG_INFO(s_log,
                L"UpdateKeepAliveTimeMultiplier: Updating New KeepAlive Multiplier to " << newMultiplier);
}

void CAuthSession::CheckAndSendKeepAlive()
{
    if (!m_spControlChannelClient)
        return;
    std::shared_ptr<CAgentControllerClient> client = m_spControlChannelClient;
    const int64_t now = auth_runtime::SteadySecs();
    if (now - m_lLastKeepAliveTime <= KeepAliveTimeSeconds(true))
        return;
    const bool ack = GetEnableEvilTwinDetection();
    if (ack)
        m_pKeepAliveAckQueue->Cleanup();
    client->KeepAlive(ack);
    m_lLastKeepAliveTime = now;
    if (!ack)
        return;
    const int count = TakeAcks(m_pKeepAliveAckQueue.get(), L"CheckAndSendKeepAlive", L"KeepAliveAck queue");
    QS_LOG_INFO(s_log,
                L"CheckAndSendKeepAlive: Counter - " << kAckWaits << L" Received Ack count - " << count);
    if (count == 2) {
        UpdateKeepAliveTimeMultiplier(2.0);
        return;
    }
    client->KeepAlive(true);
    m_lLastKeepAliveTime = now;
    UpdateKeepAliveTimeMultiplier(0.5);
    QS_LOG_INFO(s_log, L"CheckAndSendKeepAlive: Control Channel status - " << ChannelStatus(*client));
}

int CAuthSession::TakeAcks(CActionQueue* queue, const wchar_t* operation, const wchar_t* queueName)
{
    int count = 0;
    for (int i = 0; i < kAckWaits; ++i) {
        if (!queue)
            continue;
        CActionSPtr action = queue->Dequeue(AckWaitMs());
        if (!action)
            continue;
        QS_LOG_DEBUG(s_log, operation << L": Removed " << Widen(action->GetActionTypeAsString())
                                      << L" action from " << queueName << L" after "
                                      << SystemUtils::GetCurrentTimeInMs() - action->GetCreateTimeMs()
                                      << L" ms.");
        ++count;
    }
    return count;
}

void CAuthSession::AddAck(CActionQueue* queue, int32_t type, const wchar_t* operation)
{
    if (!queue)
        return;
    auto action = std::make_shared<CAction>(static_cast<tagActionType>(type), GetName());
    action->SetCreateTimeMs();
    QS_LOG_DEBUG(s_log, operation << L": Adding action to queue: " << Widen(action->GetActionTypeAsString()));
    queue->Enqueue(action);
}

void CAuthSession::UpdateRegisterAckQueue()
{
    AddAck(m_pRegisterAckQueue.get(), REGISTER_ACK_RECEIVED, L"UpdateRegisterAckQueue");
}

void CAuthSession::UpdateKeepAliveAckQueue()
{
    AddAck(m_pKeepAliveAckQueue.get(), KEEPALIVE_ACK_RECEIVED, L"UpdateKeepAliveAckQueue");
}

void CAuthSession::Bounce(JSON_WRAPPER::CBounceRequest request)
{
    if (m_pControllerNotification)
        m_pControllerNotification->Bounce(GetName(), request);
}

void CAuthSession::Notify(JSON_WRAPPER::CNotificationRequest request)
{
    if (m_pControllerNotification)
        m_pControllerNotification->Notification(GetName(), request);
}

void CAuthSession::RestartSession(JSON_WRAPPER::CRestartSessionRequest request)
{
    if (m_pControllerNotification)
        m_pControllerNotification->RestartSession(GetName(), request);
}

bool CAuthSession::UpdateControlChannelDownInfo()
{
    if (!GetEnableEvilTwinDetection())
        return false;
    const std::wstring ifName = GetName();
    const int64_t now = auth_runtime::SteadySecs();
    const std::string server = m_spInterfaceState ? m_spInterfaceState->GetAuthServer() : std::string();
    if (server.empty()) {
        QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: Auth Server is empty for " << ifName);
        return false;
    }
    if (!m_spAuthChannel || !m_spAuthChannel->IsAuthServerReachable(server))
        QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: Auth Server is not reachable for " << ifName);
    const std::string ip = m_NetworkInterface.m_sIpAddress;
    if (!IsInterfaceUp(ip)) {
        QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: " << ifName << L"(" << Widen(ip) << L") is down.");
        return false;
    }
    if (m_lFirstControlChannelDownTime == 0) {
        QS_LOG_INFO(s_log,
                    L"UpdateControlChannelDownInfo: Updating First Control Channel Down Time to " << now);
        m_lFirstControlChannelDownTime = now;
    }
    if (m_lPrevControlChannelDownTime > 0) {
        const int64_t gap = now - m_lPrevControlChannelDownTime;
        if (gap <= kRapidDropSecs) {
            ++m_iControlChannelDownCount;
            const int64_t window = now - m_lFirstControlChannelDownTime;
            QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: Incremented Control Channel Down counter to "
                                   << m_iControlChannelDownCount);
            QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: Control Channel went down "
                                   << m_iControlChannelDownCount << L" times in last " << window
                                   << L" seconds.");
            if (m_iControlChannelDownCount >= kEvilTwinDrops && window >= kEvilTwinMinSecs &&
                window <= kEvilTwinMaxSecs) {
                m_iControlChannelDownCount = 0;
                m_lPrevControlChannelDownTime = 0;
                m_lFirstControlChannelDownTime = 0;
                m_bEvilTwinSuspected = true;
                return true;
            }
        } else if (gap > kWindowRestartSecs) {
            QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: Resetting counter as time difference between "
                               L"previous and current control channel down is more than "
                                   << kWindowRestartSecs << L" seconds.");
            m_iControlChannelDownCount = 0;
            QS_LOG_INFO(s_log,
                        L"UpdateControlChannelDownInfo: Updating First Control Channel Down Time to " << now);
            m_lFirstControlChannelDownTime = now;
        }
    }
    QS_LOG_INFO(s_log, L"UpdateControlChannelDownInfo: Updating Previous Control Channel Down Time to "
                           << now << L" seconds.");
    m_lPrevControlChannelDownTime = now;
    return false;
}

bool CAuthSession::IsInterfaceUp(const std::string& ip)
{
    std::vector<VELMAR_COMMON::NwIfInfo> interfaces;
    try {
        interfaces = VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(false, true);
    } catch (const std::exception& e) {
        QS_LOG_WARN(s_log, L"IsInterfaceUp: Cannot list the interfaces - " << Widen(e.what()));
    }
    for (const auto& entry : interfaces) {
        if (entry.m_szIpAddress == ip) {
            QS_LOG_DEBUG(s_log, L"IsInterfaceUp: " << Widen(ip) << L" is up.");
            return true;
        }
    }
    QS_LOG_DEBUG(s_log, L"IsInterfaceUp: " << Widen(ip) << L" is down.");
    return false;
}
