// links: SentrelBackendServer JSONWrapper common qs_testpeers
// smoke: RequestsPerSecond/1/|Idle
// The posture service's loopback server in this process over real TCP on
// 127.0.0.1, with the encrypted message bodies of the link: round-trip
// latency of one request (p50, p99), requests per second on one connection,
// and the CPU the service uses while one agent sits connected.
//
// The idle measurement lasts QS_POSTURE_IDLE_SECONDS seconds (default 3); for
// the 30 s figure run
//   QS_POSTURE_IDLE_SECONDS=30 ./posture_server_bench --benchmark_filter=Idle
//
// The round trip against its limits (BM_RoundTripAgainstLimits) interleaves,
// in rounds, the service, a raw echo, an echo with one thread hand-off and
// the bare cipher passes of the round trip's bytes, on an idle machine and
// with the other cores loaded by burner processes (Busy).
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "SentrelBackendServer/tests/server/PosturePeers.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"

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
    const std::string& ClientId() const { return m_clientId; }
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

// False, with the benchmark marked, when the agent got no banner.
bool Greeted(benchmark::State& state, const Agent& agent)
{
    if (!agent.Ok())
        state.SkipWithError("no banner");
    return agent.Ok();
}

void BM_RequestRoundTrip(benchmark::State& state)
{
    Service service(20000);
    Agent agent(service.port);
    if (!Greeted(state, agent))
        return;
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
    if (!Greeted(state, agent))
        return;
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
    if (!Greeted(state, agent))
        return;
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

// --- The round trip against its limits -------------------------------------

double CpuSeconds()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * share))];
}

// Spinning child processes on the other cores, killed by their ids when the
// measurement ends (and by the kernel when this process ends; at the latest
// after 5 minutes of their own).
class Burners {
public:
    explicit Burners(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::alarm(300);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~Burners()
    {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Burners(const Burners&) = delete;
    Burners& operator=(const Burners&) = delete;

private:
    std::vector<pid_t> m_pids;
};

int BurnerCount(bool busy)
{
    if (!busy)
        return 0;
    // The client, the reactor and the worker keep a core each.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores - 3);
}

// A loopback server that answers every whole request of requestBytes with
// the reply bytes. Raw: the reading thread answers. Hand-off: the reading
// thread queues each read to a worker thread that answers, as the service's
// reactor hands its reads to its worker.
class EchoServer {
public:
    EchoServer(bool handOff, size_t requestBytes, std::string reply)
        : m_handOff(handOff), m_requestBytes(requestBytes), m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(local);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return;
        port = ntohs(local.sin_port);
        m_reader = std::thread([this] { Read(); });
        if (m_handOff)
            m_worker = std::thread([this] { Work(); });
    }
    ~EchoServer()
    {
        m_stop.store(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queueChanged.notify_all();
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_worker.joinable())
            m_worker.join();
        if (m_connection >= 0)
            ::close(m_connection);
        ::close(m_listener);
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    unsigned short port = 0;

private:
    bool Wait(int fd)
    {
        while (!m_stop.load()) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) > 0)
                return true;
        }
        return false;
    }
    void Read()
    {
        if (!Wait(m_listener))
            return;
        m_connection = ::accept(m_listener, nullptr, nullptr);
        // As the service's connections: each reply leaves at once.
        const int noDelay = 1;
        ::setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        std::vector<char> buffer(64 * 1024);
        size_t pending = 0;
        while (Wait(m_connection)) {
            const ssize_t n = ::recv(m_connection, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return;
            if (m_handOff) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_queue.emplace_back(buffer.data(), static_cast<size_t>(n));
                m_queueChanged.notify_one();
                continue;
            }
            pending += static_cast<size_t>(n);
            Answer(&pending);
        }
    }
    void Work()
    {
        size_t pending = 0;
        for (;;) {
            std::string bytes;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_queueChanged.wait(lock, [this] { return m_stop.load() || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                bytes = std::move(m_queue.front());
                m_queue.pop_front();
            }
            pending += bytes.size();
            Answer(&pending);
        }
    }
    void Answer(size_t* pending)
    {
        for (; *pending >= m_requestBytes; *pending -= m_requestBytes) {
            size_t sent = 0;
            while (sent < m_reply.size()) {
                const ssize_t n =
                    ::send(m_connection, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<size_t>(n);
            }
        }
    }

    const bool m_handOff;
    const size_t m_requestBytes;
    const std::string m_reply;
    int m_listener = -1;
    int m_connection = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_queueChanged;
    std::deque<std::string> m_queue;
    std::thread m_reader;
    std::thread m_worker;
};

// The frames of one round trip and the plain texts its cipher passes handle.
struct RoundTripBytes {
    std::string request;
    std::string reply;
    std::string requestPlain;
    std::string replyPlain;
};

std::string PlainOf(const JSON_WRAPPER::CEncryptedMessage& message)
{
    const Json::Value* content = message.m_envelope.Find(JSON_WRAPPER::Message::MSG_CONTENT_TEXT);
    if (content == nullptr || !content->isString())
        return std::string();
    return VELMAR_COMMON::SystemUtils::DecryptData(
        VELMAR_COMMON::SystemUtils::DecodeBase64(content->asString()), true);
}

// A host-information request whose content carries padBytes more in a member
// the service does not read.
std::string PaddedRequest(const std::string& clientId, int id, size_t padBytes)
{
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_HOST_INFO_REQUEST);
    if (padBytes > 0)
        request.m_contentObj["padding"] = std::string(padBytes, 'p');
    request.SetClientId(clientId);
    request.Serialize(id);
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
    return frame;
}

RoundTripBytes MakeRoundTripBytes(const std::string& clientId, size_t padBytes = 0)
{
    RoundTripBytes bytes;
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_HOST_INFO_REQUEST);
    if (padBytes > 0)
        request.m_contentObj["padding"] = std::string(padBytes, 'p');
    request.SetClientId(clientId);
    request.Serialize(2);
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(request.m_envelope, &bytes.request, true);
    bytes.requestPlain = PlainOf(request);
    JSON_WRAPPER::CHostInfoResponse reply;
    reply.SetHostID("validated");
    reply.SetClientId(clientId);
    reply.Serialize(3);
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(reply.m_envelope, &bytes.reply, true);
    bytes.replyPlain = PlainOf(reply);
    return bytes;
}

// The round trip's three cipher passes on their own: the agent encrypts the
// request, the service decrypts it and encrypts the reply.
double CipherPassesMicros(const RoundTripBytes& bytes)
{
    using VELMAR_COMMON::SystemUtils;
    const auto start = std::chrono::steady_clock::now();
    const std::string requestCipher = SystemUtils::EncryptData(bytes.requestPlain, true);
    const std::string decrypted = SystemUtils::DecryptData(requestCipher, true);
    const std::string replyCipher = SystemUtils::EncryptData(bytes.replyPlain, true);
    benchmark::DoNotOptimize(decrypted.data());
    benchmark::DoNotOptimize(replyCipher.data());
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Latencies of count round trips and the process's CPU per round trip.
struct Sample {
    std::vector<double> micros;
    double cpuMicros = 0;
    int trips = 0;
    bool ok = true;

    template <typename RoundTrip> void Run(int count, RoundTrip roundTrip)
    {
        const double cpuBefore = CpuSeconds();
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!roundTrip()) {
                ok = false;
                return;
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        cpuMicros += (CpuSeconds() - cpuBefore) * 1e6;
        trips += count;
    }
    double CpuPerTrip() const { return trips ? cpuMicros / trips : 0; }
};

// range(0): 0 idle, 1 with the other cores loaded; range(1): bytes of
// padding in each request (0 for the goal rows; 1, 4 and 16 KiB show the
// growth).
void BM_RoundTripAgainstLimits(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    const size_t pad = static_cast<size_t>(state.range(1));
    Burners burners(BurnerCount(busy));
    Service service(20000);
    Agent agent(service.port);
    if (!Greeted(state, agent))
        return;
    const RoundTripBytes bytes = MakeRoundTripBytes(agent.ClientId(), pad);
    EchoServer raw(false, bytes.request.size(), bytes.reply);
    EchoServer handOff(true, bytes.request.size(), bytes.reply);
    qs_posture_test::RawClient rawClient;
    qs_posture_test::RawClient handOffClient;
    if (!rawClient.Connect(raw.port) || !handOffClient.Connect(handOff.port)) {
        state.SkipWithError("no echo");
        return;
    }
    auto echo = [&bytes](qs_posture_test::RawClient& client) {
        return [&bytes, &client] {
            JSON_WRAPPER::Message reply;
            return client.Send(bytes.request) && client.ReadMessage(&reply, 10000);
        };
    };
    int id = 0;
    auto posture = [&agent, &id, pad] {
        JSON_WRAPPER::Message reply;
        id += 2;
        return agent.Send(pad ? PaddedRequest(agent.ClientId(), id, pad) : agent.Request(id)) &&
               agent.Read(&reply);
    };
    constexpr int kRounds = 20;
    const int kTrips = pad >= 16384 ? 25 : pad >= 4096 ? 50 : pad > 0 ? 100 : 200;
    Sample subject;
    Sample rawEcho;
    Sample handOffEcho;
    std::vector<double> cipher;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            subject.Run(kTrips, posture);
            handOffEcho.Run(kTrips, echo(handOffClient));
            rawEcho.Run(kTrips, echo(rawClient));
            for (int i = 0; i < kTrips; ++i)
                cipher.push_back(CipherPassesMicros(bytes));
            if (!subject.ok || !rawEcho.ok || !handOffEcho.ok) {
                state.SkipWithError("no reply");
                return;
            }
        }
    }
    const double cipherUs = Percentile(cipher, 0.5);
    const double p50 = Percentile(subject.micros, 0.5);
    const double p99 = Percentile(subject.micros, 0.99);
    const double handOffP50 = Percentile(handOffEcho.micros, 0.5);
    state.counters["p50_us"] = p50;
    state.counters["p50_limit_us"] = 1.5 * (handOffP50 + cipherUs);
    state.counters["p90_us"] = Percentile(subject.micros, 0.9);
    state.counters["p99_us"] = p99;
    state.counters["p99_limit_us"] = 3 * p50;
    state.counters["handoff_p99_us"] = Percentile(handOffEcho.micros, 0.99);
    state.counters["cpu_us"] = subject.CpuPerTrip();
    state.counters["cpu_limit_us"] = 2 * (handOffEcho.CpuPerTrip() + cipherUs);
    state.counters["echo_p50_us"] = Percentile(rawEcho.micros, 0.5);
    state.counters["echo_cpu_us"] = rawEcho.CpuPerTrip();
    state.counters["handoff_p50_us"] = handOffP50;
    state.counters["handoff_cpu_us"] = handOffEcho.CpuPerTrip();
    state.counters["cipher_us"] = cipherUs;
    state.counters["request_bytes"] = static_cast<double>(bytes.request.size());
    state.SetLabel(busy ? "busy" : "idle");
}
BENCHMARK(BM_RoundTripAgainstLimits)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1024})
    ->Args({0, 4096})
    ->Args({0, 16384})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Requests per second on one connection, batches of range(0) answered in
// full before the next, against the hand-off echo of the same bytes; the
// rounds interleave.
void BM_BatchAgainstEcho(benchmark::State& state)
{
    Service service(20000);
    Agent agent(service.port);
    if (!Greeted(state, agent))
        return;
    const int batch = static_cast<int>(state.range(0));
    const RoundTripBytes bytes = MakeRoundTripBytes(agent.ClientId());
    EchoServer handOff(true, bytes.request.size(), bytes.reply);
    qs_posture_test::RawClient client;
    if (!client.Connect(handOff.port)) {
        state.SkipWithError("no echo");
        return;
    }
    std::string echoFrames;
    for (int i = 0; i < batch; ++i)
        echoFrames += bytes.request;
    int id = 0;
    double subjectSeconds = 0;
    double echoSeconds = 0;
    int64_t answered = 0;
    const int batches = std::max(20, 4000 / batch);
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < batches; ++b) {
                std::string frames;
                for (int i = 0; i < batch; ++i)
                    frames += agent.Request(id += 2);
                JSON_WRAPPER::Message reply;
                if (!agent.Send(frames)) {
                    state.SkipWithError("send failed");
                    return;
                }
                for (int i = 0; i < batch; ++i)
                    if (!agent.Read(&reply)) {
                        state.SkipWithError("no reply");
                        return;
                    }
            }
            subjectSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            start = std::chrono::steady_clock::now();
            for (int b = 0; b < batches; ++b) {
                JSON_WRAPPER::Message reply;
                if (!client.Send(echoFrames)) {
                    state.SkipWithError("echo send failed");
                    return;
                }
                for (int i = 0; i < batch; ++i)
                    if (!client.ReadMessage(&reply, 10000)) {
                        state.SkipWithError("no echo reply");
                        return;
                    }
            }
            echoSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            answered += static_cast<int64_t>(batches) * batch;
        }
    }
    const double subjectRate = answered / subjectSeconds;
    const double echoRate = answered / echoSeconds;
    state.counters["req_per_s"] = subjectRate;
    state.counters["echo_req_per_s"] = echoRate;
    state.counters["echo_over_subject"] = echoRate / subjectRate;
    state.counters["limit_ratio"] = 5;
}
BENCHMARK(BM_BatchAgainstEcho)
    ->Arg(1)
    ->Arg(16)
    ->Arg(128)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Resident memory of this process, KiB.
double RssKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The service's memory before and after a hostile mix, range(0) times over:
// clients that leave 1 MiB and 16 MB frames unfinished, one that sends a
// whole 4 MiB frame of garbage, and a flood of connections closed at once;
// then every hostile client goes away.
void BM_RssAfterHostileMix(benchmark::State& state)
{
    Service service(100); // connections that went away are swept every 0.3 s
    Agent agent(service.port);
    if (!Greeted(state, agent))
        return;
    CMacAgentMessageHandler* server =
        CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler();
    const int scale = static_cast<int>(state.range(0));
    auto settle = [&] {
        for (int i = 0; i < 100 && server->GetNumberOfConnectedClients() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    settle();
    const double start = RssKiB();
    double peak = start;
    for (auto _ : state) {
        {
            std::vector<std::unique_ptr<qs_posture_test::RawClient>> hostile;
            auto open = [&](const std::string& bytes) {
                hostile.push_back(std::make_unique<qs_posture_test::RawClient>());
                if (hostile.back()->Connect(service.port))
                    hostile.back()->Send(bytes);
            };
            for (int i = 0; i < scale; ++i) {
                open("1048576:" + std::string(1048576 - 16, 'a'));
                open("16000000:" + std::string(8 * 1048576, 'b'));
                open("4194304:" + std::string(4194304, '{') + ",");
                for (int f = 0; f < 32; ++f) {
                    qs_posture_test::RawClient flood;
                    flood.Connect(service.port);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            peak = std::max(peak, RssKiB());
        }
        settle();
    }
    // The agent is still served.
    JSON_WRAPPER::Message reply;
    if (!agent.Send(agent.Request(2)) || !agent.Read(&reply)) {
        state.SkipWithError("agent no longer served");
        return;
    }
    const double after = RssKiB();
    state.counters["rss_start_kib"] = start;
    state.counters["rss_peak_kib"] = peak;
    state.counters["rss_after_kib"] = after;
    state.counters["after_over_start"] = after / start;
    state.counters["limit_ratio"] = 1.5;
}
BENCHMARK(BM_RssAfterHostileMix)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
