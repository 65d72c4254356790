#include "SentrelPluginManager/authserverquery/AuthServerQuery.h"

#include <boost/thread/thread.hpp>

#include <stdexcept>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/IpAddress.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Ipv6Helper;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthServerQuery");

const int kDefaultProbeTimeoutSecs = 30;

} // namespace

CAuthServerQuery::CAuthServerQuery(CClientNetworkInterface nwIf, std::string server)
    : m_Interface(std::move(nwIf))
{
    m_sServer = Ipv6Helper::CheckAddSqBracketsIfIPv6(server, &m_bIsIPv6);
}

CAuthServerQuery::~CAuthServerQuery()
{
    CAuthChannelComponentSPtr channel;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        channel = m_spChannel;
        m_spChannel.reset();
        m_spResult.reset();
    }
    if (channel)
        channel->CancelAuthServerReachableRequest();
}

int CAuthServerQuery::ProbeTimeoutSeconds()
{
    const unsigned long long secs =
        qs_settings::GetNumber("AuthServerProbeTimeoutSecs", kDefaultProbeTimeoutSecs);
    return secs < 1 || secs > 86400 ? kDefaultProbeTimeoutSecs : static_cast<int>(secs);
}

void CAuthServerQuery::CheckIfThreadInterrupted()
{
    if (boost::this_thread::interruption_requested()) {
        QS_LOG_WARN(s_log, L"CheckIfThreadInterrupted: Auth Server Query Thread interrupted.");
        throw boost::thread_interrupted();
    }
}

void CAuthServerQuery::operator()()
{
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::ThreadContext context;
    QS_LOG_INFO(s_log, L"operator: Executing auth server query thread for - " << m_Interface.m_wsIfName);
    try {
        Execute();
    } catch (const boost::thread_interrupted&) {
        // Ends the thread without a result.
    }
}

CAuthChannelComponentSPtr CAuthServerQuery::MakeChannel(const IpAddress& address)
{
    auto channel = std::make_shared<CHttpAuthChannel>(address, m_Interface);
    channel->SetProbeRequestTimeout(ProbeTimeoutSeconds());
    return channel;
}

void CAuthServerQuery::SetResult(bool reachable)
{
    std::string server = m_sServer;
    if (m_bIsIPv6)
        Ipv6Helper::StripSqBrackets(server);
    auto result = std::make_shared<CAuthServerQueryResult>(server, reachable ? 1 : 0);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_spResult = result;
}

int CAuthServerQuery::Execute()
{
    try {
        if (!CAgentComponentFactory::GetInstance()) {
            QS_LOG_ERROR(s_log, L"Execute: Failed to get Agent Component Factory Object");
            throw std::runtime_error("Failed to query active auth servers");
        }
        if (m_sServer.empty())
            throw std::runtime_error("Empty server text");
        const IpAddress address(m_Interface.m_sIpAddress);
        CAuthChannelComponentSPtr channel = MakeChannel(address);
        if (!channel) {
            QS_LOG_ERROR(s_log, L"Execute: Failed to get Auth Channel Component ");
            throw std::runtime_error("Failed to query active auth servers");
        }
        channel->SetLocalAddr(address);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_spChannel = channel;
        }
        // A cancel that came before the channel existed.
        if (m_bCancelled.load())
            channel->CancelAuthServerReachableRequest();
        const bool reachable = channel->IsAuthServerReachable(m_sServer);
        CheckIfThreadInterrupted();
        QS_LOG_INFO(s_log, L"Execute: Reachability Status for " << m_Interface.m_wsIfName << L" to server "
                                                                << Widen(m_sServer) << L" - "
                                                                << (reachable ? 1 : 0));
        SetResult(reachable);
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"Execute: Auth Server Query Thread interrupted.");
        throw;
    } catch (...) {
        QS_LOG_WARN(s_log, L"Execute: Authentication server " << Widen(m_sServer) << L" not reachable for "
                                                              << m_Interface.m_wsIfName);
        SetResult(false);
    }
    return 1;
}

void CAuthServerQuery::CancelAuthServerQuery()
{
    m_bCancelled.store(true);
    CAuthChannelComponentSPtr channel;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        channel = m_spChannel;
    }
    if (channel)
        channel->CancelAuthServerReachableRequest();
}

CAuthServerQueryResultSPtr CAuthServerQuery::GetAuthServerQueryResult() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_spResult;
}
