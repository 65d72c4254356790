// links: SentrelAgentService JSONWrapper common qs_testpeers
// smoke: NotifyAgainstRawWrites/1
// The headless agent service's local server in this process over real TCP
// on 127.0.0.1: one notification written to 1, 4 and 16 registered plug-ins,
// against raw loopback writes of the same frames to as many sockets, the two
// interleaved in each iteration. Both include the plug-ins' reads of what
// was written. Counter "ratio": notification time over raw-write time.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "SentrelAgentService/SentrelAgentServiceCore.h"
#include "SentrelAgentService/server/AgentBackendMessageHandler.h"
#include "common/Logging/Log.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/LoopbackServerPeers.h"

namespace {

using Clock = std::chrono::steady_clock;

// The notice as the server writes it to one plug-in.
std::string NoticeFrame(int id)
{
    JSON_WRAPPER::CAgentNotifyMessage notice;
    notice.m_sIfName = L"en0";
    notice.m_sMessage = L"Your device is compliant.";
    notice.m_sInfoURL = "https://policy.example.test/info";
    notice.Serialize(id);
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(notice.m_envelope, &frame, true);
    return frame;
}

void BM_NotifyAgainstRawWrites(benchmark::State& state)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    const int plugins = static_cast<int>(state.range(0));
    qs_test::FakePeerValidator peers;
    MAC_AGENT::SetPeerValidator(&peers);
    CSentrelAgentServiceCore core{CSentrelAgentServiceCore::Dependencies()};
    auto server = std::make_shared<AGENT_SERVICE::CAgentBackendMessageHandler>("", 0);
    server->SetClientOps(&core);
    server->SetTimeoutMs(20);
    if (!server->Start()) {
        state.SkipWithError("no listener");
        MAC_AGENT::SetPeerValidator(nullptr);
        return;
    }
    std::thread loop([&] { server->Run(); });
    std::vector<std::unique_ptr<qs_test::RawClient>> clients;
    for (int i = 0; i < plugins; ++i) {
        clients.push_back(std::make_unique<qs_test::RawClient>());
        JSON_WRAPPER::Message banner;
        if (!clients.back()->Connect(server->GetLocalPort()) ||
            !clients.back()->ReadMessage(&banner, 10000)) {
            state.SkipWithError("no banner");
            break;
        }
    }
    // The raw side: as many accepted loopback sockets and their readers.
    qs_test::LoopbackListener listener;
    std::vector<int> rawServer;
    std::vector<std::unique_ptr<qs_test::RawClient>> rawClients;
    for (int i = 0; i < plugins; ++i) {
        rawClients.push_back(std::make_unique<qs_test::RawClient>());
        rawClients.back()->Connect(listener.Port());
        rawServer.push_back(listener.Accept());
    }
    const std::string frame = NoticeFrame(3);
    double notifySecs = 0;
    double rawSecs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!server->SendAgentNotifyNotification(L"en0", L"Your device is compliant.",
                                                 L"https://policy.example.test/info")) {
            state.SkipWithError("not delivered");
            break;
        }
        JSON_WRAPPER::Message received;
        for (auto& client : clients)
            client->ReadMessage(&received, 10000);
        notifySecs += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        for (int fd : rawServer)
            ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        for (auto& client : rawClients)
            client->ReadMessage(&received, 10000);
        rawSecs += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (rawSecs > 0)
        state.counters["ratio"] = notifySecs / rawSecs;
    state.counters["notify_us"] = benchmark::Counter(notifySecs * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["raw_us"] = benchmark::Counter(rawSecs * 1e6, benchmark::Counter::kAvgIterations);
    for (int fd : rawServer)
        ::close(fd);
    server->Stop();
    loop.join();
    server.reset();
    MAC_AGENT::SetPeerValidator(nullptr);
}
BENCHMARK(BM_NotifyAgainstRawWrites)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

} // namespace
