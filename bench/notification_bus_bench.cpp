// links: platform
// Delivery latency of the notification hub: a frame written on a connection
// of its own to the process's socket, as a poster does, until the receiver
// has it on its delivery thread, while a holder keeps n connections beside it
// open without sending their frame, opening a new one for each the receiver
// closes (the socket is every local user's to connect to). Goal: under 50 ms
// whatever n, up to the places the receiver keeps and beyond. Counters:
// median, p99 and longest latency in ms.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/Notifications/NotificationBus.h"

namespace notify = qs_platform::notify;

namespace {

int Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

class Deliveries {
public:
    void Add()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        m_cv.notify_all();
    }
    // Waits for the count-th delivery (10 s at most).
    bool WaitFor(long count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    long Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_count = 0;
};

void BM_DeliveryBesideSilentConnections(benchmark::State& state)
{
    char folder[] = "/tmp/qs-notify-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    notify::StopReceivingForTests();
    notify::SetRunFolder(folder);
    Deliveries deliveries;
    notify::StartReceiving([&](const notify::Message&, const notify::Sender&) { deliveries.Add(); });
    const std::string own = notify::OwnSocketPath();
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        std::vector<pollfd> silent(static_cast<size_t>(state.range(0)), pollfd{-1, POLLIN, 0});
        while (!stop.load()) {
            for (pollfd& p : silent)
                if (p.fd < 0)
                    p.fd = Connect(own);
            if (!silent.empty() && ::poll(silent.data(), silent.size(), 20) <= 0)
                continue;
            if (silent.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (pollfd& p : silent) {
                if (p.fd >= 0 && p.revents != 0) {
                    ::close(p.fd);
                    p.fd = -1;
                }
                p.revents = 0;
            }
        }
        for (const pollfd& p : silent)
            if (p.fd >= 0)
                ::close(p.fd);
    });
    // The holder's connections are in before the first post.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    notify::Message message;
    message.name = "bench.delivery";
    const std::string frame = notify::EncodeFrame(message);
    std::vector<double> ms;
    for (auto _ : state) {
        const long next = deliveries.Count() + 1;
        const auto start = std::chrono::steady_clock::now();
        const int fd = Connect(own);
        const bool sent = fd >= 0 && ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
                                         static_cast<ssize_t>(frame.size());
        if (fd >= 0)
            ::close(fd);
        if (!sent) {
            state.SkipWithError("the post could not be written");
            break;
        }
        if (!deliveries.WaitFor(next)) {
            state.SkipWithError("a delivery did not come");
            break;
        }
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took / 1000.0);
        ms.push_back(took);
    }
    stop.store(true);
    holder.join();
    notify::StopReceivingForTests();
    notify::SetRunFolder("");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
    };
    state.counters["silent_connections"] = static_cast<double>(state.range(0));
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["longest_ms"] = ms.empty() ? 0.0 : ms.back();
}
BENCHMARK(BM_DeliveryBesideSilentConnections)
    ->Arg(0)
    ->Arg(3)
    ->Arg(static_cast<int64_t>(notify::kMaxWaitingConnections))
    ->Arg(static_cast<int64_t>(notify::kMaxWaitingConnections) * 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
