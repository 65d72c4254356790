// links: SentrelBackendServer JSONWrapper common
// smoke: RequestsPerSecond/1/|Idle
// The posture service's loopback server in this process over real TCP on
// 127.0.0.1, with the encrypted message bodies of the link: round-trip
// latency of one request (p50, p99), requests per second on one connection,
// and the CPU the service uses while one agent sits connected.
//
// The idle measurement lasts QS_POSTURE_IDLE_SECONDS seconds (default 3); for
// the 30 s figure run
//   QS_POSTURE_IDLE_SECONDS=30 ./posture_server_bench --benchmark_filter=Idle
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "SentrelBackendServer/tests/server/PosturePeers.h"
#include "common/Logging/Log.h"

namespace {

// One agent: connected, with the client id of its banner.
class Agent {
public:
    explicit Agent(unsigned short port)
    {
        JSON_WRAPPER::Message banner;
        JSON_WRAPPER::CBannerMessage body;
        if (m_client.Connect(port) && m_client.ReadMessage(&banner, 10000) &&
            qs_posture_test::DecodeBody(banner, &body))
            m_clientId = body.GetClientId();
    }
    bool Ok() const { return !m_clientId.empty(); }
    std::string Request(int id) const
    {
        return qs_posture_test::RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, m_clientId, id);
    }
    bool Send(const std::string& bytes) { return m_client.Send(bytes); }
    bool Read(JSON_WRAPPER::Message* out) { return m_client.ReadMessage(out, 10000); }

private:
    qs_posture_test::RawClient m_client;
    std::string m_clientId;
};

class Service {
public:
    explicit Service(int passTimeoutMs)
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        MAC_AGENT::SetPeerValidator(&m_peers);
        CMacAgentMessageHandler::SetListenPort(0);
        CMacAgentMessageHandler::SetPassTimeoutMs(passTimeoutMs);
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->GetMessageFactory().SetMessageHandler(
            JSON_WRAPPER::MT_HOST_INFO_REQUEST,
            std::make_shared<qs_posture_test::ValidatingHostInfoHandler>());
        CBackendServerCore::CreateInstance()->Initialize();
        port =
            CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler()->WaitUntilListening(
                10000);
    }
    ~Service()
    {
        CBackendServerCore::FreeInstance();
        MAC_AGENT::SetPeerValidator(nullptr);
    }
    unsigned short port = 0;

private:
    qs_posture_test::FakePeerValidator m_peers;
};

void BM_RequestRoundTrip(benchmark::State& state)
{
    Service service(20000);
    Agent agent(service.port);
    if (!agent.Ok()) {
        state.SkipWithError("no banner");
        return;
    }
    std::vector<double> micros;
    int id = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        JSON_WRAPPER::Message reply;
        if (!agent.Send(agent.Request(id)) || !agent.Read(&reply)) {
            state.SkipWithError("no reply");
            break;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        id += 2;
    }
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime()->MinTime(2.0);

// Requests written in batches of state.range(0), each batch answered in full
// before the next: messages per second on one connection.
void BM_RequestsPerSecond(benchmark::State& state)
{
    Service service(20000);
    Agent agent(service.port);
    if (!agent.Ok()) {
        state.SkipWithError("no banner");
        return;
    }
    const int batch = static_cast<int>(state.range(0));
    int id = 0;
    int64_t answered = 0;
    for (auto _ : state) {
        std::string frames;
        for (int i = 0; i < batch; ++i)
            frames += agent.Request(id + 2 * i);
        if (!agent.Send(frames)) {
            state.SkipWithError("send failed");
            break;
        }
        for (int i = 0; i < batch; ++i) {
            JSON_WRAPPER::Message reply;
            if (!agent.Read(&reply)) {
                state.SkipWithError("no reply");
                return;
            }
            ++answered;
        }
        id += 2 * batch;
    }
    state.SetItemsProcessed(answered);
}
BENCHMARK(BM_RequestsPerSecond)->Arg(1)->Arg(16)->Arg(128)->UseRealTime();

// CPU time of this process (the service, with its loop at the production
// 20 s pass) while one agent stays connected and idle, as a share of one core.
void BM_IdleCpuOneAgent(benchmark::State& state)
{
    const char* env = std::getenv("QS_POSTURE_IDLE_SECONDS");
    const double seconds = env ? std::max(0.1, std::atof(env)) : 3.0;
    Service service(CMacAgentMessageHandler::REACTOR_MAX_WAIT_TIMEOUT_SEC * 1000);
    Agent agent(service.port);
    if (!agent.Ok()) {
        state.SkipWithError("no banner");
        return;
    }
    for (auto _ : state) {
        rusage before{};
        rusage after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::getrusage(RUSAGE_SELF, &after);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto cpu = [](const rusage& r) {
            return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        state.counters["cpu_pct_of_core"] = 100.0 * (cpu(after) - cpu(before)) / wall;
        state.counters["window_s"] = wall;
    }
}
BENCHMARK(BM_IdleCpuOneAgent)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
