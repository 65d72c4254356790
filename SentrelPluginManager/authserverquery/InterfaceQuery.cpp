#include "SentrelPluginManager/authserverquery/InterfaceQuery.h"

#include <boost/thread/thread.hpp>

#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryComponent.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/Threads/ThreadGroup.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::ServerCommunicationModeType;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.InterfaceQuery");

std::mutex g_factoryMutex;
CInterfaceQuery::ProbeFactory& TheProbeFactory()
{
    static CInterfaceQuery::ProbeFactory factory;
    return factory;
}

CAuthServerQuerySPtr MakeProbe(const CClientNetworkInterface& nwIf, const std::string& server)
{
    CInterfaceQuery::ProbeFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = TheProbeFactory();
    }
    return factory ? factory(nwIf, server) : std::make_shared<CAuthServerQuery>(nwIf, server);
}

std::wstring Joined(const std::list<std::string>& list)
{
    return Widen(StringUtils::convertListToString(list, true));
}

std::wstring ModeName(ServerCommunicationModeType mode)
{
    return Widen(SystemUtils::GetServerCommunicationModeAsString(mode));
}

// Probe threads of one batch and their queries; the queries outlive the
// threads, which are joined (uninterruptibly) before the batch goes.
struct Batch {
    CThreadGroup threads;
    std::vector<CAuthServerQuerySPtr> queries;

    void CancelAndJoin()
    {
        boost::this_thread::disable_interruption keep;
        for (const CAuthServerQuerySPtr& q : queries)
            q->CancelAuthServerQuery();
        threads.InterruptAll();
        threads.JoinAll();
    }
    ~Batch() { threads.RemoveAllThreads(); }
};

} // namespace

CInterfaceQuery::CInterfaceQuery(IAuthServerUpdateReceiver* receiver, CClientNetworkInterface nwIf,
                                 int wantedCount)
    : m_Interface(std::move(nwIf)), m_iWantedCount(wantedCount), m_pReceiver(receiver)
{
}

void CInterfaceQuery::SetProbeFactory(ProbeFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    TheProbeFactory() = std::move(factory);
}

void CInterfaceQuery::SetAuthServerQueryComponent(CAuthServerQueryComponent* component, uint64_t generation)
{
    m_pComponent = component;
    m_uGeneration = generation;
}

void CInterfaceQuery::CheckIfThreadInterrupted()
{
    if (boost::this_thread::interruption_requested()) {
        QS_LOG_WARN(s_log, L"CheckIfThreadInterrupted: Interface Query Thread interrupted.");
        throw boost::thread_interrupted();
    }
}

void CInterfaceQuery::operator()()
{
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::ThreadContext context;
    try {
        Execute();
    } catch (...) {
        QS_LOG_WARN(s_log, L"operator(): Caught exception");
    }
}

int CInterfaceQuery::Execute()
{
    const std::wstring& name = m_Interface.m_wsIfName;
    QS_LOG_INFO(s_log, L"Execute: Starting Query for - " << name);
    bool remove = false;
    try {
        QueryActiveAuthServers();
        QS_LOG_INFO(s_log, L"Execute: Finished Query for - " << name);
        CheckIfThreadInterrupted();
        remove = true;
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"Execute: Thread interrupted for - " << name);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Execute: Caught exception for - " << name << L" - " << Widen(e.what()));
        // A failed discovery frees its name, so that the next one can start.
        remove = true;
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Execute: Caught exception for - " << name);
        remove = true;
    }
    if (remove && m_pComponent)
        m_pComponent->FinishQuery(name, m_uGeneration);
    return 0;
}

std::list<std::string> CInterfaceQuery::Pass(ServerCommunicationModeType mode, bool first)
{
    const std::wstring& name = m_Interface.m_wsIfName;
    CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
    if (!factory) {
        QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: Failed to get Agent Component Factory Object");
        throw std::runtime_error("Failed to query active auth servers");
    }
    CAgentResourceHolder* holder = factory->GetAgentResouceHolder();
    if (!holder) {
        QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: Failed to get Agent Resource Component ");
        throw std::runtime_error("Failed to query active auth servers");
    }
    if (!first)
        QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: Querying Auth Server List for " << name << L" using "
                                                                                      << ModeName(mode));
    std::list<std::string> list;
    holder->GetAuthServerList(m_Interface, list, mode, VELMAR_COMMON::IP_VERSION_UNKNOWN);
    if (first)
        QS_LOG_INFO(s_log, L"QueryActiveAuthServers: Auth Server List for " << name << L" : " << Joined(list)
                                                                            << L" using " << ModeName(mode));
    if (CAgentResourceHolder::RemoveHttpErrorAuthServerFromList(name, list))
        QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: Updated Auth Server "
                                << ModeName(mode) << L" List for " << name
                                << L" after removing auth server with http error : " << Joined(list));
    return GetActiveServers(list);
}

void CInterfaceQuery::QueryActiveAuthServers()
{
    const std::wstring& name = m_Interface.m_wsIfName;
    if (!CAgentComponentFactory::GetInstance()) {
        QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: Failed to get Agent Component Factory Object");
        throw std::runtime_error("Failed to query active auth servers");
    }
    const ServerCommunicationModeType mode = SystemUtils::GetServerCommunicationMode();
    std::list<std::string> active = Pass(mode, true);
    ServerCommunicationModeType reported = mode;
    if ((mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME ||
         mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN) &&
        active.empty()) {
        QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: No active servers found for interface "
                                << name << L" using " << ModeName(mode));
        if (mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN)
            active = Pass(VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME, false);
        if (!active.empty()) {
            reported = VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME;
        } else {
            if (mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN)
                QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: No active servers found for interface "
                                        << name << L" using "
                                        << ModeName(VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME));
            active = Pass(VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP, false);
            reported = VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP;
        }
    }
    QS_LOG_INFO(s_log,
                L"QueryActiveAuthServers: Active servers for interface " << name << L" : " << Joined(active));
    if (m_pReceiver)
        m_pReceiver->UpdateActiveAuthServers(m_Interface, active, reported);
}

std::list<std::string> CInterfaceQuery::GetActiveServers(std::list<std::string> servers)
{
    const std::wstring& name = m_Interface.m_wsIfName;
    std::set<std::string> active;
    auto position = servers.begin();
    while (static_cast<int>(active.size()) < m_iWantedCount && position != servers.end()) {
        Batch batch;
        try {
            for (int i = 0; i < MAX_PARALLEL_PROBES && position != servers.end(); ++i, ++position) {
                CAuthServerQuerySPtr query = MakeProbe(m_Interface, *position);
                if (!query)
                    throw std::runtime_error("No probe for " + *position);
                batch.queries.push_back(query);
                CAuthServerQuery* raw = query.get();
                batch.threads.AddThread(new boost::thread([raw] { (*raw)(); }));
            }
        } catch (const boost::thread_interrupted&) {
            batch.CancelAndJoin();
            throw;
        } catch (...) {
            QS_LOG_WARN(s_log,
                        L"GetActiveServers: Caught exception while querying auth server for =" << name);
            // What earlier batches found stands; this batch counts for nothing.
            batch.CancelAndJoin();
            break;
        }
        try {
            batch.threads.JoinAll();
        } catch (const boost::thread_interrupted&) {
            QS_LOG_WARN(
                s_log, L"GetActiveServers: Thread interrupted while waiting for query auth server result for "
                           << name);
            batch.CancelAndJoin();
            throw;
        } catch (...) {
            QS_LOG_WARN(s_log,
                        L"GetActiveServers: Caught exception while waiting for query auth server result for "
                            << name);
            batch.CancelAndJoin();
            break;
        }
        for (const CAuthServerQuerySPtr& query : batch.queries) {
            CAuthServerQueryResultSPtr result = query->GetAuthServerQueryResult();
            if (!result) {
                QS_LOG_WARN(s_log, L"GetActiveServers: Null pointer for Result");
            } else if (result->IsReachable()) {
                QS_LOG_INFO(s_log, L"GetActiveServers: Auth server=" << Widen(result->GetServer())
                                                                     << L" is active for " << name);
                active.insert(result->GetServer());
            } else {
                QS_LOG_WARN(s_log, L"GetActiveServers: Auth server="
                                       << Widen(result->GetServer())
                                       << L" is not active/available on interface " << name);
            }
        }
    }
    std::list<std::string> ordered;
    std::set<std::string> taken;
    for (const std::string& server : servers)
        if (active.count(server) && taken.insert(server).second)
            ordered.push_back(server);
    return ordered;
}
