// links: Base_Commom
// A broadcast to 100 subscribers against 100 direct virtual calls of the
// same receivers with the same message; the goal is within 3x. The
// receivers are of two classes, so the direct calls stay virtual calls
// instead of being devirtualised and inlined.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Base/Commom/QSServiceDelegate.h"

namespace {

constexpr int kSubscribers = 100;

class Counter : public KNMessageHandler {
public:
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override
    {
        m_calls += broadcast ? 1 : 2;
        benchmark::DoNotOptimize(sender);
        benchmark::DoNotOptimize(&message);
        return KNItem();
    }
    long m_calls = 0;
};

class Tally : public KNMessageHandler {
public:
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override
    {
        m_calls += broadcast ? 3 : 4;
        benchmark::DoNotOptimize(sender);
        benchmark::DoNotOptimize(&message);
        return KNItem();
    }
    long m_calls = 0;
};

std::vector<std::shared_ptr<KNMessageHandler>> Receivers()
{
    std::vector<std::shared_ptr<KNMessageHandler>> receivers;
    for (int i = 0; i < kSubscribers; ++i) {
        if (i % 2 == 0)
            receivers.push_back(std::make_shared<Counter>());
        else
            receivers.push_back(std::make_shared<Tally>());
    }
    return receivers;
}

} // namespace

static void BM_BroadcastTo100Subscribers(benchmark::State& state)
{
    QSServiceDelegate bus;
    const KNOCMessage message("MSG_UPDATE_SENTREL_STATUS_ITEM");
    for (const auto& receiver : Receivers())
        bus.registerBroadcastMessageHandler(message, receiver);
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.broadcastMessageToRegisteredHandlers("SentrelPluginUI", message));
}
BENCHMARK(BM_BroadcastTo100Subscribers);

static void BM_DirectCallsTo100Receivers(benchmark::State& state)
{
    const KNOCMessage message("MSG_UPDATE_SENTREL_STATUS_ITEM");
    const auto receivers = Receivers();
    for (auto _ : state) {
        for (const auto& receiver : receivers)
            benchmark::DoNotOptimize(receiver->MessageHandler("SentrelPluginUI", message, true));
    }
}
BENCHMARK(BM_DirectCallsTo100Receivers);
