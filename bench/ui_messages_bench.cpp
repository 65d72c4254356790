// links: Sentrel common
// A user-interface message (type 5 with 20 lines) built and posted on a
// worker thread and received by the broker's handler on the main loop,
// against encoding and decoding the same dictionary alone. The stream keeps
// up to 8 messages in flight, as a busy agent core does, and gives the cost
// per message; the single round trip waits for each message before asking
// for the next, so three thread wake-ups are part of it.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sentrel/UIControllers/UINotificationBroker.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

std::vector<UIText> Lines()
{
    std::vector<UIText> lines;
    for (int i = 0; i < 20; ++i)
        lines.emplace_back(L"Remediation step " + std::to_wstring(i) + L" of the anti-virus class");
    return lines;
}

UIMessages::Built Message(const std::vector<UIText>& lines)
{
    return UIMessages::AuthSuccess(UI_AUTH_SUCCESS, lines, L"https://remediate.example/av",
                                   UI_HEALTH_QUARANTINE);
}

// CPU time of the whole process (every thread), in seconds.
double ProcessCpu()
{
    // RUSAGE_SELF sums all threads of the process, so the worker's building and posting count as
    // well as the main loop's receiving.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reports the process's CPU time per iteration, all threads together.
struct CpuPerIteration {
    explicit CpuPerIteration(benchmark::State& state) : m_state(state), m_start(ProcessCpu()) {}
    // The counter is set on destruction, so it covers all that runs between the object's
    // declaration and the end of the benchmark function, including the worker's shutdown. Seconds
    // become microseconds per iteration: 0.5 s over 10000 iterations reports 50. With no
    // iterations there is nothing to divide by and no counter is set.
    ~CpuPerIteration()
    {
        if (m_state.iterations() > 0)
            m_state.counters["cpu_us_all_threads"] =
                (ProcessCpu() - m_start) * 1e6 / double(m_state.iterations());
    }
    benchmark::State& m_state;
    double m_start;
};

void UseScratchRoot()
{
    // The static initializer runs once per process, so every benchmark can call this and all share
    // one scratch folder.
    static const bool set = [] {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        // A writable array, because mkdtemp replaces the X characters in place; the resulting name
        // is then the root folder. If it fails, the root folder is left as it was.
        char templ[] = "/tmp/qs-ui-bench.XXXXXX";
        if (::mkdtemp(templ) != nullptr)
            VELMAR_COMMON::SystemUtils::SetRootFolder(templ);
        return true;
    }();
    (void)set;
}

void BM_PostStream(benchmark::State& state)
{
    UseScratchRoot();
    const size_t window = 8;
    std::mutex mutex;
    std::condition_variable cv;
    size_t posted = 0;
    size_t received = 0;
    // The running total of messages the main thread waits for. The handler stops the loop only
    // when received has reached it, so it must be raised before the loop is run.
    size_t wanted = 0;
    bool stop = false;
    CUINotificationBroker broker(
        [&](const std::string&, const std::string&, CFDictionaryRef) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++received;
                if (received >= wanted)
                    CFRunLoopStop(CFRunLoopGetMain());
            }
            // A received message frees a place in the window, which may be what the worker is
            // waiting for.
            cv.notify_one();
        },
        std::make_shared<CSystemSenderCheck>());
    // This return has to come before the worker starts: destroying a joinable std::thread ends the
    // process.
    if (!broker.Start()) {
        state.SkipWithError("cannot observe");
        return;
    }
    std::thread worker([&] {
        const std::vector<UIText> lines = Lines();
        CUIMessagePoster poster(kUIListenerComponentName);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // With nothing received yet the worker posts 8 messages and then sleeps; the first
                // receipt makes 8 < 1 + 8 true and lets the ninth go. No first notification is
                // needed, as the window starts open.
                cv.wait(lock, [&] { return stop || posted < received + window; });
                if (stop)
                    return;
                ++posted;
            }
            // The message is built anew for each post, so building is part of the cost, and
            // outside the lock, so the handler is not held up by it.
            poster.Post(KNStaticUtilities::GetSentrelPluginId(), Message(lines).get());
        }
    });
    CpuPerIteration cpu(state);
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++wanted;
            // Messages may have arrived ahead of the count: with 7 received, the iterations that
            // want 6 and 7 finish here without running the loop.
            if (received >= wanted)
                continue;
        }
        // The mutex must be released by now, because the handler locks it while this thread runs
        // the loop.
        CFRunLoopRun();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cv.notify_one();
    worker.join();
    // Receive what is still in flight: left queued, it would reach the
    // broker of the next run and be counted there.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The worker has been joined, so posted is final and this loop ends once received has
            // caught up with it.
            wanted = posted;
            if (received >= wanted)
                break;
        }
        CFRunLoopRun();
    }
    QSMainLoopReset();
}
// Wall time is measured because much of the work is done on the worker, which the main thread's
// CPU time would miss.
BENCHMARK(BM_PostStream)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PostToMainLoop(benchmark::State& state)
{
    UseScratchRoot();
    std::atomic<size_t> received{0};
    CUINotificationBroker broker(
        [&](const std::string&, const std::string&, CFDictionaryRef) {
            received.fetch_add(1);
            CFRunLoopStop(CFRunLoopGetMain());
        },
        std::make_shared<CSystemSenderCheck>());
    if (!broker.Start()) {
        state.SkipWithError("cannot observe");
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    size_t asked = 0;
    bool stop = false;
    std::thread worker([&] {
        const std::vector<UIText> lines = Lines();
        CUIMessagePoster poster(kUIListenerComponentName);
        size_t done = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The worker posts one message per request: asked runs ahead of done by one, and
                // the post brings them level again.
                cv.wait(lock, [&] { return stop || asked > done; });
                if (stop)
                    return;
                ++done;
            }
            poster.Post(KNStaticUtilities::GetSentrelPluginId(), Message(lines).get());
        }
    });
    size_t expected = 0;
    CpuPerIteration cpu(state);
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++asked;
        }
        cv.notify_one();
        ++expected;
        // The count decides, not the return of the loop, so a loop that stops early is simply run
        // again. As each iteration waits for its own message, none is left in flight at the end.
        while (received.load() < expected)
            CFRunLoopRun();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cv.notify_one();
    worker.join();
    QSMainLoopReset();
}
BENCHMARK(BM_PostToMainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EncodeDecodeAlone(benchmark::State& state)
{
    const std::vector<UIText> lines = Lines();
    // Built once outside the timed loop, so this baseline holds only the encoding and decoding.
    const UIMessages::Built message = Message(lines);
    CpuPerIteration cpu(state);
    for (auto _ : state) {
        std::string bytes;
        QSCFNotificationEncodeUserInfo(message->m_messageDict, &bytes);
        CFDictionaryRef decoded = QSCFNotificationCreateUserInfoFromBytes(bytes);
        benchmark::DoNotOptimize(decoded);
        // The decoded dictionary is a new object in each iteration and is released here, or memory
        // would grow with the iteration count.
        CFQRelease(decoded);
    }
}
BENCHMARK(BM_EncodeDecodeAlone)->Unit(benchmark::kMicrosecond);

} // namespace
