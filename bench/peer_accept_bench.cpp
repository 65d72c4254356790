// links: SentrelBackendServer JSONWrapper common platform qs_testpeers
// smoke: AcceptSignedPeers/1/|SustainedFlood/3/|GreetingBesideHeldDescriptors/
// Accepting agents on the posture service's loopback server with the system
// peer check: the process that claimed the client's socket before it
// connected, how it protects itself and its executable's signature. The
// peers are this program (signed by the build's test identity, which this
// benchmark trusts) in peer mode, one connection per process.
//
// AcceptSignedPeers/<n>: n peer processes connect at once, each waits for its
// banner; accepts per second with the check and, in the same rounds, with a
// check that takes the claim and looks at the process but verifies no
// signature (the limit).
// BannerDuringFlood/<n>: the banner latency of a signed agent right after an
// unsigned process opened n connections that are all refused, against the
// same agent's latency without the flood.
// SequentialAgents/<n>: n signed peers connect one after another, each once
// the one before has its banner; greetings per second, and in the same rounds
// those of a trivial banner server (accept, write, close) with as many peers,
// and the share of that rate the service reaches; also the service's rate
// with no peer check at all (what the check leaves to gain).
// SustainedFlood/<s>/<u>: for s seconds five processes of nobody (the
// unsigned copy) connect and reset as fast as they can and five more hold 200
// silent connections each, and u other users run two processes each that
// connect, write a few bytes and close as fast as they can (their closed ends
// are no process's), while the signed agent, root's, connects once a second;
// the share of its greetings served and their median, p90 and longest
// latency. With
// QS_ACCEPT_BENCH_LOG naming a file, the service logs at information level
// into it as the installed service does, and the file's growth is reported.
// GreetingBesideHeldDescriptors/<m>: the signed agent's greeting latency
// (median, p90) while processes of nobody hold descriptors: none (0), ten
// processes of about 20 000 descriptors each (1), or one process whose 1 000
// threads each keep a table of their own of 5 000 (2). What a check costs
// must not grow with what other users hold.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "common/Connection/PeerValidator.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/PeerClaim/PeerClaim.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/ProcessInfo/ProcessInfo.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LoopbackFlood.h"
#include "testsupport/LoopbackPeerProcess.h"

extern char** environ;

namespace {

const char kPeerEnv[] = "QS_ACCEPT_BENCH_PEER";

// ---- Peer mode: commands on standard input, one byte each ----
//   'c' connect, wait for the first byte of the banner; answers 'k', or 'f' when refused
//   'x' close every connection; answers 'k'
//   'F' and 4 digits n: open n connections without waiting for anything; answers 'k'
//   'D' and 6 digits n: hold n more descriptors; answers 'k'
//   'T', 4 digits t and 5 digits n: t threads each hold n descriptors in a
//       table of its own; answers 'k' once all do

// A connection claimed as the agents claim theirs.
int Connect(int port)
{
    return qs_platform::ConnectClaimed(static_cast<uint16_t>(port), "", std::chrono::seconds(10), nullptr);
}

// Holds n descriptors (copies of standard error) in this thread's table.
bool HoldDescriptors(long n)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (long i = 0; i < n; ++i)
        if (::fcntl(2, F_DUPFD_CLOEXEC, 3) < 0)
            return false;
    return true;
}

// t threads, each with a table of its own holding n descriptors, for good.
bool HoldThreadTables(int threads, long n)
{
    std::atomic<int> done{0}, failed{0};
    for (int i = 0; i < threads; ++i) {
        std::thread([&, n] {
            const bool ok = ::unshare(CLONE_FILES) == 0 && HoldDescriptors(n);
            (ok ? done : failed)++;
            for (;;)
                ::pause();
        }).detach();
    }
    while (done + failed < threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return failed == 0;
}

bool ReadExactly(int fd, char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

int PeerMain(int port)
{
    qs_platform::ProtectThisProcess();
    std::vector<int> open;
    char command = 0;
    while (ReadExactly(0, &command, 1)) {
        char answer = 'k';
        if (command == 'c') {
            const int fd = Connect(port);
            pollfd p{fd, POLLIN, 0};
            char byte = 0;
            if (fd < 0 || ::poll(&p, 1, 10000) != 1 || ::read(fd, &byte, 1) != 1)
                answer = 'f';
            if (fd >= 0)
                open.push_back(fd);
        } else if (command == 'x') {
            for (int fd : open)
                ::close(fd);
            open.clear();
        } else if (command == 'F') {
            char digits[5] = {};
            if (!ReadExactly(0, digits, 4))
                return 1;
            for (int i = 0, n = std::atoi(digits); i < n; ++i) {
                const int fd = Connect(port);
                if (fd >= 0)
                    open.push_back(fd);
            }
        } else if (command == 'D') {
            char digits[7] = {};
            if (!ReadExactly(0, digits, 6))
                return 1;
            answer = HoldDescriptors(std::atol(digits)) ? 'k' : 'f';
        } else if (command == 'T') {
            char digits[10] = {};
            if (!ReadExactly(0, digits, 9))
                return 1;
            const long n = std::atol(digits + 4);
            digits[4] = '\0';
            answer = HoldThreadTables(std::atoi(digits), n) ? 'k' : 'f';
        } else {
            return 0;
        }
        if (::write(1, &answer, 1) != 1)
            return 1;
    }
    return 0;
}

// Peer mode is taken before main, so the peers need no argument handling.
const bool g_peerMode = [] {
    qs_test::LoopbackFlood::RunIfAsked();
    const char* port = std::getenv(kPeerEnv);
    if (port)
        ::_exit(PeerMain(std::atoi(port)));
    return false;
}();

// ---- The benchmark side ----

// Waits until the service's connection table has no connection of pid.
bool WaitForgottenPid(unsigned long pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (VELMAR_COMMON::SystemUtils::GetConnectionIdFromMap(pid) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class Peer {
public:
    // With asNobody (and root), the program runs as nobody.
    Peer(const std::string& program, unsigned short port, bool asNobody = false)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back(std::string(kPeerEnv) + "=" + std::to_string(port));
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::vector<std::string> args;
        if (asNobody && ::geteuid() == 0)
            args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        args.push_back(program);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Peer()
    {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Send(const std::string& command) const
    {
        return ::write(m_in, command.data(), command.size()) == static_cast<ssize_t>(command.size());
    }
    // The answer to the last command: true for 'k'.
    bool Answer() const
    {
        char answer = 0;
        return ReadExactly(m_out, &answer, 1) && answer == 'k';
    }
    // Waits until the service has forgotten this process's connection.
    bool WaitForgotten() const { return WaitForgottenPid(static_cast<unsigned long>(m_pid)); }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// The system check without the signature: the claim of the client's socket
// taken and its process looked at.
class ClaimOnlyValidator : public MAC_AGENT::IPeerValidator {
public:
    bool ValidateTCPClient(const std::string& ip, unsigned int port, unsigned int serverPort,
                           unsigned long& pid) override
    {
        const qs_platform::TcpSocketFound found = qs_platform::FindTcpSocket(
            ip, static_cast<uint16_t>(port), "127.0.0.1", static_cast<uint16_t>(serverPort));
        if (found.status != qs_platform::TcpSocketLookup::Found)
            return false;
        const qs_platform::PeerClaim claim = qs_platform::TakePeerClaim(
            static_cast<uint16_t>(serverPort), static_cast<uint16_t>(port), found.entry.inode);
        static const auto* owners = new qs_platform::CodeOwners(qs_platform::CodeOwners::OfThisProcess());
        if (!claim.process || !claim.process->Alive() ||
            !qs_platform::WhyNotProtected(*claim.process, *owners).empty())
            return false;
        pid = static_cast<unsigned long>(claim.process->Pid());
        return true;
    }
    // The connection table and the claims are the system policy's.
    int GetConnectionIdFromMap(unsigned long pid) override { return m_system.GetConnectionIdFromMap(pid); }
    void AddConnectionIdInMap(int connId, unsigned long pid) override
    {
        m_system.AddConnectionIdInMap(connId, pid);
    }
    void RemoveConnectionIdFromMap(int connId) override { m_system.RemoveConnectionIdFromMap(connId); }

private:
    MAC_AGENT::IPeerValidator& m_system = MAC_AGENT::GetPeerValidator();
};

// No check at all: every peer passes, each connection counted as a process
// of its own, for the service's greeting cost without the check.
class AcceptAllValidator : public ClaimOnlyValidator {
public:
    bool ValidateTCPClient(const std::string&, unsigned int, unsigned int, unsigned long& pid) override
    {
        pid = ++m_next;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_given.push_back(pid);
        return true;
    }
    // Waits until the service has forgotten every connection passed so far.
    bool WaitForgotten()
    {
        std::vector<unsigned long> given;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            given.swap(m_given);
        }
        bool ok = true;
        for (unsigned long pid : given)
            ok = WaitForgottenPid(pid) && ok;
        return ok;
    }

private:
    std::atomic<unsigned long> m_next{1ul << 40};
    std::mutex m_mutex;
    std::vector<unsigned long> m_given;
};

std::string SelfPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool NobodyCanRun(const std::string& program)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const bool can = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                         ::access(program.c_str(), X_OK) == 0;
        ::_exit(can ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The service, a signed program (this one) and an unsigned copy of it.
struct Setup {
    unsigned short port = 0;
    std::string signedProgram = SelfPath();
    std::string unsignedProgram = "/tmp/qs-accept-bench-unsigned-" + std::to_string(::getpid());
    ClaimOnlyValidator claimOnly;
    AcceptAllValidator acceptAll;

    std::string claims;
    // Whether nobody can run this program: not in a build tree below a
    // folder only its owner may enter.
    bool othersReach = false;

    Setup()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        // A peer that did not start has closed its end of the pipe: a write
        // to it then fails instead of ending the bench.
        ::signal(SIGPIPE, SIG_IGN);
        othersReach = NobodyCanRun(signedProgram);
        // The claim sockets in a folder of the run's, which the peers inherit;
        // the peers are this program, the build's test program.
        std::string folder = "/tmp/qs-accept-bench-claims-XXXXXX";
        if (::mkdtemp(&folder[0]) != nullptr) {
            claims = folder;
            ::chmod(claims.c_str(), 0755);
            qs_settings::Set("PeerClaimFolder", claims);
            ::setenv("QS_PEER_CLAIM_FOLDER", claims.c_str(), 1);
        }
        qs_platform::CodeSigningSetTestIdentity(QS_TEST_SIGNING_IDENTITY);
        MAC_AGENT::SetPeerValidator(nullptr);
        CMacAgentMessageHandler::SetListenPort(0);
        CMacAgentMessageHandler::SetPassTimeoutMs(20000);
        CBackendServerCore::CreateInstance()->Initialize();
        port =
            CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler()->WaitUntilListening(
                10000);
        const std::string copy = "cp '" + signedProgram + "' '" + unsignedProgram + "'";
        if (std::system(copy.c_str()) != 0)
            unsignedProgram.clear();
        // A file changed within the last moments has no settled identity yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    ~Setup()
    {
        CBackendServerCore::FreeInstance();
        MAC_AGENT::SetPeerValidator(nullptr);
        if (!unsignedProgram.empty())
            ::unlink(unsignedProgram.c_str());
        if (!claims.empty())
            std::system(("rm -rf '" + claims + "'").c_str());
    }
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// All peers connect at once; the time until every one has its banner.
bool Round(const std::vector<std::unique_ptr<Peer>>& peers, double* ms)
{
    const auto start = std::chrono::steady_clock::now();
    for (const auto& p : peers)
        if (!p->Send("c"))
            return false;
    bool ok = true;
    for (const auto& p : peers)
        ok = p->Answer() && ok;
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (const auto& p : peers)
        ok = p->Send("x") && p->Answer() && ok;
    for (const auto& p : peers)
        ok = p->WaitForgotten() && ok;
    return ok;
}

void BM_AcceptSignedPeers(benchmark::State& state)
{
    Setup& s = TheSetup();
    std::vector<std::unique_ptr<Peer>> peers;
    for (int64_t i = 0; i < state.range(0); ++i)
        peers.push_back(std::make_unique<Peer>(s.signedProgram, s.port));
    std::vector<double> checked, traced;
    double first = 0;
    if (!Round(peers, &first)) {
        state.SkipWithError("a signed peer was refused");
        return;
    }
    for (auto _ : state) {
        double ms = 0;
        MAC_AGENT::SetPeerValidator(nullptr);
        if (!Round(peers, &ms)) {
            state.SkipWithError("a signed peer was refused");
            break;
        }
        checked.push_back(ms);
        MAC_AGENT::SetPeerValidator(&s.claimOnly);
        const bool ok = Round(peers, &ms);
        MAC_AGENT::SetPeerValidator(nullptr);
        if (!ok) {
            state.SkipWithError("a peer was refused without the signature check");
            break;
        }
        traced.push_back(ms);
    }
    const double n = static_cast<double>(state.range(0));
    const double c = Median(checked), t = Median(traced);
    state.counters["peers"] = n;
    state.counters["first_round_ms"] = first;
    state.counters["accepts_per_s"] = c > 0 ? 1000.0 * n / c : 0;
    state.counters["limit_accepts_per_s"] = t > 0 ? 1000.0 * n / t : 0;
    state.counters["share_of_limit"] = c > 0 ? t / c : 0;
}
BENCHMARK(BM_AcceptSignedPeers)->Arg(1)->Arg(4)->Arg(16)->Iterations(20)->UseRealTime();

void BM_BannerDuringFlood(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (s.unsignedProgram.empty()) {
        state.SkipWithError("no unsigned copy");
        return;
    }
    MAC_AGENT::SetPeerValidator(nullptr);
    std::vector<std::unique_ptr<Peer>> agent;
    agent.push_back(std::make_unique<Peer>(s.signedProgram, s.port));
    Peer flooder(s.unsignedProgram, s.port);
    char count[8];
    std::snprintf(count, sizeof count, "F%04d", static_cast<int>(state.range(0)));
    std::vector<double> quiet, flooded;
    double ms = 0;
    if (!Round(agent, &ms)) {
        state.SkipWithError("the signed agent was refused");
        return;
    }
    for (auto _ : state) {
        if (!Round(agent, &ms))
            break;
        quiet.push_back(ms);
        if (!flooder.Send(count) || !flooder.Answer())
            break;
        if (!Round(agent, &ms)) {
            state.SkipWithError("the signed agent was refused");
            break;
        }
        flooded.push_back(ms);
        if (!flooder.Send("x") || !flooder.Answer())
            break;
    }
    const double q = Median(quiet), f = Median(flooded);
    state.counters["refused_connections"] = static_cast<double>(state.range(0));
    state.counters["banner_ms"] = f;
    state.counters["banner_without_flood_ms"] = q;
    state.counters["delay_ms"] = f - q;
}
BENCHMARK(BM_BannerDuringFlood)->Arg(8)->Arg(32)->Arg(128)->Iterations(15)->UseRealTime();

long FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The service's log at information level in path, as the installed service
// writes it; false when it cannot be set up.
bool LogInto(const std::string& path)
{
    const std::string xml = path + ".xml";
    std::ofstream out(xml);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
           "  <appender name=\"file\" class=\"org.apache.log4j.FileAppender\">\n"
           "    <param name=\"File\" value=\""
        << path
        << "\"/>\n"
           "    <param name=\"Append\" value=\"true\"/>\n"
           "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
           "      <param name=\"ConversionPattern\" value=\"%d [%x] %-5p %c{2} - %m%n\"/>\n"
           "    </layout>\n"
           "  </appender>\n"
           "  <root><priority value=\"info\"/><appender-ref ref=\"file\"/></root>\n"
           "</log4j:configuration>\n";
    out.close();
    return out && VELMAR_COMMON::Logging::Configure(xml);
}

void BM_SustainedFlood(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (s.unsignedProgram.empty() || ::geteuid() != 0) {
        state.SkipWithError("needs root and the unsigned copy");
        return;
    }
    if (!s.othersReach) {
        state.SkipWithError("other users cannot reach this build tree");
        return;
    }
    MAC_AGENT::SetPeerValidator(nullptr);
    Peer agent(s.signedProgram, s.port);
    const auto greet = [&](double* ms) {
        const auto start = std::chrono::steady_clock::now();
        const bool served = agent.Send("c") && agent.Answer();
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool closed = agent.Send("x") && agent.Answer() && agent.WaitForgotten();
        return served && closed;
    };
    double ms = 0;
    if (!greet(&ms)) {
        state.SkipWithError("the signed agent was refused without a flood");
        return;
    }
    const char* logPath = std::getenv("QS_ACCEPT_BENCH_LOG");
    if (logPath && !LogInto(logPath)) {
        state.SkipWithError("the log could not be set up");
        return;
    }
    const long logBefore = logPath ? FileSize(logPath) : 0;
    std::vector<double> served;
    int attempts = 0;
    for (auto _ : state) {
        qs_test::LoopbackFlood flood(s.port, 65534, 65534, 5, 5, 200, 0, s.unsignedProgram);
        std::vector<std::unique_ptr<qs_test::LoopbackFlood>> closers;
        for (int64_t u = 0; u < state.range(1); ++u) {
            const uid_t uid = static_cast<uid_t>(60001 + u);
            closers.push_back(
                std::make_unique<qs_test::LoopbackFlood>(s.port, uid, uid, 0, 0, 0, 2, s.unsignedProgram));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int64_t i = 0; i < state.range(0); ++i) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            ++attempts;
            if (greet(&ms))
                served.push_back(ms);
            else
                agent.WaitForgotten();
            std::this_thread::sleep_until(next);
        }
        bool running = flood.Running();
        for (const auto& closer : closers)
            running = closer->Running() && running;
        if (!running)
            state.SkipWithError("a flood process ended early");
    }
    const long logGrowth = logPath ? FileSize(logPath) - logBefore : 0;
    if (logPath)
        VELMAR_COMMON::Logging::ConfigureQuiet();
    std::sort(served.begin(), served.end());
    const auto at = [&](double q) {
        return served.empty() ? 0.0
                              : served[std::min(served.size() - 1, static_cast<size_t>(q * served.size()))];
    };
    state.counters["greetings"] = attempts;
    state.counters["served_share"] = attempts > 0 ? static_cast<double>(served.size()) / attempts : 0;
    state.counters["median_ms"] = at(0.5);
    state.counters["p90_ms"] = served.empty() ? 0.0 : served[(served.size() * 9 + 9) / 10 - 1];
    state.counters["longest_ms"] = served.empty() ? 0.0 : served.back();
    if (logPath)
        state.counters["log_growth_MB"] = static_cast<double>(logGrowth) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SustainedFlood)
    ->Args({3, 2})
    ->Args({180, 0})
    ->Args({180, 4})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_GreetingBesideHeldDescriptors(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (state.range(0) != 0 && !s.othersReach) {
        state.SkipWithError("other users cannot reach this build tree");
        return;
    }
    MAC_AGENT::SetPeerValidator(nullptr);
    Peer agent(s.signedProgram, s.port);
    const auto greet = [&](double* ms) {
        const auto start = std::chrono::steady_clock::now();
        const bool served = agent.Send("c") && agent.Answer();
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return agent.Send("x") && agent.Answer() && agent.WaitForgotten() && served;
    };
    const bool smoke = std::getenv("QS_BENCH_SMOKE") != nullptr;
    // Under the limit of descriptors a process may have here.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const long perProcess = std::min<long>(smoke ? 200 : 19800, static_cast<long>(limit.rlim_max) - 200);
    const int threads = smoke ? 10 : 1000;
    const long perThread = smoke ? 50 : 5000;
    std::vector<std::unique_ptr<Peer>> holders;
    char command[16];
    if (state.range(0) == 1) {
        std::snprintf(command, sizeof command, "D%06ld", perProcess);
        for (int i = 0; i < 10; ++i) {
            holders.push_back(std::make_unique<Peer>(s.signedProgram, s.port, true));
            if (!holders.back()->Send(command) || !holders.back()->Answer()) {
                state.SkipWithError("a holder could not take its descriptors");
                return;
            }
        }
    } else if (state.range(0) == 2) {
        std::snprintf(command, sizeof command, "T%04d%05ld", threads, perThread);
        holders.push_back(std::make_unique<Peer>(s.signedProgram, s.port, true));
        if (!holders.back()->Send(command) || !holders.back()->Answer()) {
            state.SkipWithError("the holder could not make its tables");
            return;
        }
    }
    std::vector<double> times;
    const int greetings = smoke ? 3 : 50;
    for (auto _ : state) {
        for (int i = 0; i < greetings; ++i) {
            double ms = 0;
            if (!greet(&ms)) {
                state.SkipWithError("the signed agent was refused");
                return;
            }
            times.push_back(ms);
        }
    }
    std::sort(times.begin(), times.end());
    const double held = state.range(0) == 1   ? 10.0 * perProcess
                        : state.range(0) == 2 ? static_cast<double>(threads) * perThread
                                              : 0.0;
    state.counters["held_descriptors"] = held;
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["p90_ms"] = times.empty() ? 0.0 : times[(times.size() * 9 + 9) / 10 - 1];
}
BENCHMARK(BM_GreetingBesideHeldDescriptors)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime();

// Accepts on a loopback port and answers each connection with one banner,
// then closes it: what a greeting costs without any check.
class TrivialBannerServer {
public:
    TrivialBannerServer()
    {
        if (m_listener.Port() != 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~TrivialBannerServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    TrivialBannerServer(const TrivialBannerServer&) = delete;
    TrivialBannerServer& operator=(const TrivialBannerServer&) = delete;

    unsigned short Port() const { return m_listener.Port(); }

private:
    void Serve()
    {
        // About the size of the service's banner.
        const std::string banner(160, 'b');
        while (!m_stop) {
            const int fd = m_listener.Accept(50);
            if (fd < 0)
                continue;
            if (::write(fd, banner.data(), banner.size()) < 0) {
                // the peer went; nothing to greet
            }
            ::close(fd);
        }
    }

    qs_test::LoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each peer in turn connects and waits for its banner; the time for all. A
// round of the service ends once it has forgotten the round's connections
// (settled), so that no round is timed while the closes of the last one
// still run there; the banner server has closed them already.
bool SequentialRound(const std::vector<std::unique_ptr<Peer>>& peers, const std::function<bool()>& settled,
                     double* ms)
{
    double total = 0;
    bool ok = true;
    for (const auto& p : peers) {
        const auto start = std::chrono::steady_clock::now();
        ok = p->Send("c") && p->Answer() && ok;
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    *ms = total;
    for (const auto& p : peers)
        ok = p->Send("x") && p->Answer() && ok;
    return settled ? settled() && ok : ok;
}

void BM_SequentialAgents(benchmark::State& state)
{
    Setup& s = TheSetup();
    MAC_AGENT::SetPeerValidator(nullptr);
    TrivialBannerServer banner;
    if (banner.Port() == 0) {
        state.SkipWithError("no banner server");
        return;
    }
    std::vector<std::unique_ptr<Peer>> agents, plain;
    for (int64_t i = 0; i < state.range(0); ++i) {
        agents.push_back(std::make_unique<Peer>(s.signedProgram, s.port));
        plain.push_back(std::make_unique<Peer>(s.signedProgram, banner.Port()));
    }
    const auto agentsForgotten = [&] {
        bool ok = true;
        for (const auto& p : agents)
            ok = p->WaitForgotten() && ok;
        return ok;
    };
    const auto passedForgotten = [&] { return s.acceptAll.WaitForgotten(); };
    double ms = 0;
    if (!SequentialRound(agents, agentsForgotten, &ms) || !SequentialRound(plain, nullptr, &ms)) {
        state.SkipWithError("a first greeting failed");
        return;
    }
    std::vector<double> checked, unchecked, trivial;
    for (auto _ : state) {
        if (!SequentialRound(agents, agentsForgotten, &ms)) {
            state.SkipWithError("a signed peer was refused");
            break;
        }
        checked.push_back(ms);
        MAC_AGENT::SetPeerValidator(&s.acceptAll);
        const bool ok = SequentialRound(agents, passedForgotten, &ms);
        MAC_AGENT::SetPeerValidator(nullptr);
        if (!ok) {
            state.SkipWithError("a peer was refused without any check");
            break;
        }
        unchecked.push_back(ms);
        if (!SequentialRound(plain, nullptr, &ms)) {
            state.SkipWithError("the banner server failed a peer");
            break;
        }
        trivial.push_back(ms);
    }
    const double n = static_cast<double>(state.range(0));
    const double c = Median(checked), u = Median(unchecked), t = Median(trivial);
    const double agentRate = c > 0 ? 1000.0 * n / c : 0;
    const double bannerRate = t > 0 ? 1000.0 * n / t : 0;
    state.counters["peers"] = n;
    state.counters["agents_per_s"] = agentRate;
    state.counters["unchecked_per_s"] = u > 0 ? 1000.0 * n / u : 0;
    state.counters["banner_server_per_s"] = bannerRate;
    state.counters["share_of_banner_server"] = bannerRate > 0 ? agentRate / bannerRate : 0;
}
BENCHMARK(BM_SequentialAgents)->Arg(8)->Iterations(30)->UseRealTime();

} // namespace
