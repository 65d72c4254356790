// CInterfaceQuery: one discovery of one interface, run as the body of its
// discovery thread. It reads the candidates of the configured addressing
// mode from the resource holder, drops the server that last answered the
// interface with an HTTP error, probes the rest in batches of up to 4
// parallel probes until 2 have answered, falls back from FQDN to host names
// to IP addresses when nothing answers, and reports the active servers in
// candidate order with the mode that found them.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/authserverquery/AuthServerQuery.h"
#include "SentrelPluginManager/authserverquery/AuthServerUpdateReceiver.h"

class CAuthServerQueryComponent;

class CInterfaceQuery {
public:
    // How a probe of one server is made; tests put their own in its place.
    typedef std::function<CAuthServerQuerySPtr(const CClientNetworkInterface&, const std::string&)>
        ProbeFactory;
    static constexpr int MAX_PARALLEL_PROBES = 4;

    CInterfaceQuery(IAuthServerUpdateReceiver* receiver, CClientNetworkInterface nwIf, int wantedCount);
    CInterfaceQuery(const CInterfaceQuery&) = default;
    virtual ~CInterfaceQuery() = default;

    // The component whose pending entry (of this generation) the query
    // removes when it ends.
    void SetAuthServerQueryComponent(CAuthServerQueryComponent* component, uint64_t generation = 0);

    void operator()();
    int Execute();
    void QueryActiveAuthServers();
    std::list<std::string> GetActiveServers(std::list<std::string> servers);

    static void CheckIfThreadInterrupted();
    // Empty restores the real probe.
    static void SetProbeFactory(ProbeFactory factory);

private:
    // One pass for mode: fetch the list, drop the HTTP-error server, probe.
    std::list<std::string> Pass(VELMAR_COMMON::ServerCommunicationModeType mode, bool first);

    CClientNetworkInterface m_Interface;
    int m_iWantedCount;
    CAuthServerQueryComponent* m_pComponent = nullptr;
    IAuthServerUpdateReceiver* m_pReceiver;
    uint64_t m_uGeneration = 0;
};
