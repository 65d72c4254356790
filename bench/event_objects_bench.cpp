// links: SentrelBackendServer
// Round trip between two threads: SetEvent waking WaitForMultipleEvents on
// three events, against a bare std::condition_variable ping-pong.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "SentrelBackendServer/src/utils/EventObjects.h"

using namespace MAC_AGENT;

static void BM_EventObjectsPingPong(benchmark::State& state)
{
    event_t_* ping[3] = {CreateEvent(false, false), CreateEvent(false, false), CreateEvent(false, false)};
    event_t_* pong[3] = {CreateEvent(false, false), CreateEvent(false, false), CreateEvent(false, false)};
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (;;) {
            int index = -1;
            WaitForMultipleEvents(ping, 3, false, WAIT_INFINITE, index);
            if (stop.load())
                break;
            SetEvent(pong[index]);
        }
    });
    int round = 0;
    for (auto _ : state) {
        const int which = round++ % 3;
        SetEvent(ping[which]);
        int index = -1;
        WaitForMultipleEvents(pong, 3, false, WAIT_INFINITE, index);
        benchmark::DoNotOptimize(index);
    }
    stop.store(true);
    SetEvent(ping[0]);
    peer.join();
    for (int i = 0; i < 3; ++i) {
        DestroyEvent(ping[i]);
        DestroyEvent(pong[i]);
    }
}
BENCHMARK(BM_EventObjectsPingPong)->UseRealTime();

static void BM_ConditionVariablePingPong(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable cond;
    int turn = 0; // 1: the peer's turn, 2: the caller's
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cond.wait(lock, [&] { return turn == 1 || stop; });
            if (stop)
                break;
            turn = 2;
            cond.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        turn = 1;
        cond.notify_all();
        cond.wait(lock, [&] { return turn == 2; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cond.notify_all();
    peer.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();
