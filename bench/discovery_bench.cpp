// links: SentrelPluginManager qs_testpeers
// smoke: /1/
// Discovery over 8 candidates on 127.0.0.2 to 127.0.0.9, the first 6 never
// answering and the last 2 answering, against one probe of a silent server
// with the same probe time-out, in the same iteration. Two batches of 4
// parallel probes each end at the time-out, so the goal is discovery within
// 2.2x one probe (counter "ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/authserverquery/AuthServerQuery.h"
#include "SentrelPluginManager/authserverquery/InterfaceQuery.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"
#include "testsupport/TestPki.h"
#include "testsupport/TlsTestServer.h"

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DiscoveryAgainstOneSilentProbe(benchmark::State& state)
{
    qs_settings::Set("AuthServerProbeTimeoutSecs", std::to_string(state.range(0)));
    auto identity = std::make_shared<qs_test::TestIdentity>(
        qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Server("127.0.0.2")));
    std::vector<std::unique_ptr<qs_test::TlsTestServer>> servers;
    std::list<std::string> candidates;
    uint16_t port = 0;
    for (int i = 0; i < 8; ++i) {
        qs_test::ServerOptions options;
        options.identity = identity;
        options.bindAddress = "127.0.0." + std::to_string(2 + i);
        options.port = port;
        const bool answers = i >= 6;
        servers.push_back(
            std::make_unique<qs_test::TlsTestServer>(options, [answers](const qs_test::HttpRequest&) {
                qs_test::HttpReply reply = qs_test::HttpReply::Ok("probe");
                reply.neverAnswer = !answers;
                return reply;
            }));
        port = servers.back()->Port();
        candidates.push_back(options.bindAddress);
    }
    qs_settings::Set("PolicyServerHttpsPort", std::to_string(port));
    const CClientNetworkInterface iface(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.1",
                                        false);
    CAgentComponentFactory::GetInstance();

    double probe = 0;
    double discovery = 0;
    size_t found = 0;
    for (auto _ : state) {
        probe += Seconds([&] {
            CAuthServerQuery query(iface, "127.0.0.2");
            query.Execute();
        });
        discovery += Seconds([&] {
            CInterfaceQuery query(nullptr, iface, 2);
            found = query.GetActiveServers(candidates).size();
        });
    }
    state.counters["probe_s"] = probe / static_cast<double>(state.iterations());
    state.counters["discovery_s"] = discovery / static_cast<double>(state.iterations());
    state.counters["ratio"] = probe > 0 ? discovery / probe : 0;
    state.counters["goal"] = 2.2;
    state.counters["found"] = static_cast<double>(found);
    for (auto& server : servers)
        server->Stop();
    CAgentComponentFactory::FreeInstance();
}

} // namespace

BENCHMARK(BM_DiscoveryAgainstOneSilentProbe)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
