// links: SentrelBackendServer JSONWrapper common qs_testpeers
// smoke: LargeFrameRss/1/
// Memory of the posture service for one large valid request: the service runs
// in a child process of its own (its loopback server on 127.0.0.1, the real
// request handlers, a peer check that admits this program); this process is
// the agent. The child's resident size (VmRSS) and its peak (VmHWM, reset just
// before the frame is sent) are read from its /proc/self/status before the
// frame, once the reply has come, and then every 100 ms until it is back
// within 1.5 times where it started (at most 60 s).
//
// LargeFrameRss/<MiB>: a ProcessSoHR request whose frame is about that many
// MiB (16: the frame cap). AgentConfRss: an UpdateAgentConf request of an
// agent.conf as large as "AgentConfCap" allows. Counters: frame_mib, start_mib,
// peak_rise_x and peak_rise_mib (peak minus start, in frame sizes and MiB),
// after_reply_x and settled_x (resident size over start), settle_s. The
// service's own timers run meanwhile, so the figures vary by a few MiB from
// run to run: take several (--benchmark_repetitions).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "SentrelBackendServer/tests/server/PosturePeers.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"

namespace {

struct Memory {
    long rssKb = 0;
    long peakKb = 0;
};

Memory ReadOwnMemory()
{
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            m.rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            m.peakKb = std::atol(line.c_str() + 6);
    }
    return m;
}

bool ReadAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child: the service, answering one-byte commands on its pipe:
// 'm' its memory, 'r' reset the peak then its memory, 'q' end.
[[noreturn]] void ServeInChild(int commands, int answers, const std::string& root)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    VELMAR_COMMON::SystemUtils::SetRootFolder(root);
    qs_posture_test::FakePeerValidator peers;
    MAC_AGENT::SetPeerValidator(&peers);
    CMacAgentMessageHandler::SetListenPort(0);
    CBackendServerCore::CreateInstance()->Initialize();
    const unsigned short port =
        CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler()->WaitUntilListening(
            10000);
    if (::write(answers, &port, sizeof(port)) != sizeof(port))
        ::_exit(1);
    char command = 0;
    while (ReadAll(commands, &command, 1) && command != 'q') {
        if (command == 'r') {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const Memory m = ReadOwnMemory();
        if (::write(answers, &m, sizeof(m)) != sizeof(m))
            break;
    }
    ::_exit(0);
}

class ServiceProcess {
public:
    ServiceProcess()
    {
        char folder[] = "/tmp/qs-rss-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            return;
        m_root = folder;
        // The child starts with what this process holds: give back what the
        // frames of earlier runs left.
        qs_posix::ReleaseFreeMemory();
        int commands[2];
        int answers[2];
        if (::pipe(commands) != 0 || ::pipe(answers) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(commands[1]);
            ::close(answers[0]);
            ServeInChild(commands[0], answers[1], m_root);
        }
        ::close(commands[0]);
        ::close(answers[1]);
        m_commands = commands[1];
        m_answers = answers[0];
        if (!ReadAll(m_answers, &m_port, sizeof(m_port)))
            m_port = 0;
    }
    ~ServiceProcess()
    {
        if (m_pid > 0) {
            const char quit = 'q';
            (void)!::write(m_commands, &quit, 1);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        ::close(m_commands);
        ::close(m_answers);
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    unsigned short Port() const { return m_port; }
    Memory Ask(char command)
    {
        Memory m;
        if (::write(m_commands, &command, 1) != 1 || !ReadAll(m_answers, &m, sizeof(m)))
            return Memory();
        return m;
    }

private:
    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
    unsigned short m_port = 0;
    std::string m_root;
};

std::string Frame(JSON_WRAPPER::CEncryptedMessage& request, const std::string& clientId)
{
    request.SetClientId(clientId);
    request.Serialize(2);
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
    return frame;
}

// Bytes of every value in turn, as binary data would have them.
std::string Bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131) & 0xFF);
    return bytes;
}

// Sends the frame built by make(client id) and reports the service's memory.
template <typename Make> void Measure(benchmark::State& state, Make make)
{
    ServiceProcess service;
    qs_test::RawClient agent;
    JSON_WRAPPER::Message banner;
    JSON_WRAPPER::CBannerMessage body;
    if (service.Port() == 0 || !agent.Connect(service.Port()) || !agent.ReadMessage(&banner, 10000) ||
        !qs_test::DecodeBody(banner, &body)) {
        state.SkipWithError("no service");
        return;
    }
    const std::string frame = make(body.GetClientId());
    for (auto _ : state) {
        // The service's start-up (first health collection) settles first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Memory start = service.Ask('r');
        JSON_WRAPPER::Message reply;
        if (!agent.Send(frame) || !agent.ReadMessage(&reply, 120000)) {
            state.SkipWithError("no reply");
            return;
        }
        const Memory after = service.Ask('m');
        const auto began = std::chrono::steady_clock::now();
        Memory settled = after;
        while (settled.rssKb * 2 > start.rssKb * 3 &&
               std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            settled = service.Ask('m');
        }
        const double frameKb = static_cast<double>(frame.size()) / 1024.0;
        state.counters["frame_mib"] = frameKb / 1024.0;
        state.counters["start_mib"] = static_cast<double>(start.rssKb) / 1024.0;
        state.counters["peak_rise_x"] = static_cast<double>(after.peakKb - start.rssKb) / frameKb;
        state.counters["peak_rise_mib"] = static_cast<double>(after.peakKb - start.rssKb) / 1024.0;
        state.counters["after_reply_x"] = static_cast<double>(after.rssKb) / static_cast<double>(start.rssKb);
        state.counters["settled_x"] = static_cast<double>(settled.rssKb) / static_cast<double>(start.rssKb);
        state.counters["settle_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
}

void BM_LargeFrameRss(benchmark::State& state)
{
    const size_t target = static_cast<size_t>(state.range(0)) * 1024 * 1024 - 4096;
    Measure(state, [target](const std::string& clientId) {
        // Size the statement so the frame comes just under the target.
        JSON_WRAPPER::CProcessSoHRRequest probe;
        probe.m_sSoHR = Bytes(4096);
        const size_t per4k = Frame(probe, clientId).size();
        JSON_WRAPPER::CProcessSoHRRequest request;
        request.m_sSoHR = Bytes(target / per4k * 4096);
        return Frame(request, clientId);
    });
}
BENCHMARK(BM_LargeFrameRss)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_AgentConfRss(benchmark::State& state)
{
    Measure(state, [](const std::string& clientId) {
        JSON_WRAPPER::CUpdateAgentConfRequest request;
        request.m_sContent = Bytes(1024 * 1024);
        return Frame(request, clientId);
    });
}
BENCHMARK(BM_AgentConfRss)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
