// qs-system-report: the figures of the whole-system benchmarks
// (bench/system/system_bench.sh runs the system and calls it).
//
//   qs-system-report admission <run folder>...
//     Each folder holds t0 (the interface event, ms since the epoch),
//     keeperd.log, agent.log and watcher.log of one admission. Prints the step
//     table of the median admission, wall time, network round trips, fixed
//     waits and local processing of each, their medians and the verdict
//     against the 50 ms goal for local processing in every run.
//   qs-system-report vpnconnect <plug-in script> <run folder>...
//     Each folder holds vpndriver.log (qs-vpndriver --timed) of one connect
//     on a fresh system. Prints the step table of the median connect, from
//     the connect request to "VPN Connected": wall time, the plug-in's
//     scripted delays (from its script), the specified fixed waits on the
//     road and local processing of each, their medians, the verdict against
//     the 50 ms goal for local processing in every run and the longest gaps
//     between the driver's lines.
//   qs-system-report idle <seconds> <RSS goal in MB> <name>=<pid>...
//     For each process, over one window: CPU (utime + stime from
//     /proc/<pid>/stat, children not counted) as a share of one core against
//     the goal of 0.5 %, resident memory (VmRSS at the end and the most seen
//     in the window) against the goal given, the peak since its start
//     (VmHWM), and its busiest threads with their wake-ups.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SystemTimeline.h"
#include "VPNConnectTimeline.h"

namespace {

using system_bench::Admission;

constexpr double kLocalGoalMs = 50;
constexpr double kCpuGoalPercent = 0.5;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

// Milliseconds of the spans that fall inside (from, to].
int64_t Covered(const std::vector<system_bench::Span>& spans, int64_t from, int64_t to)
{
    int64_t sum = 0;
    for (const auto& span : spans)
        sum += std::max<int64_t>(0, std::min(span.end, to) - std::max(span.begin, from));
    return sum;
}

// The script's yardstick: what one command costs on this machine.
void PrintYardstick(double medianLocalMs)
{
    const char* commandMs = std::getenv("QS_SYSTEM_COMMAND_MS");
    if (commandMs != nullptr && std::atof(commandMs) > 0)
        std::printf(
            "same-run yardstick: one command (sh -c and a stand-in tool) takes %.0f ms here; the local "
            "processing is %.1f of them\n",
            std::atof(commandMs), medianLocalMs / std::atof(commandMs));
}

void PrintTable(const Admission& a)
{
    std::printf("%-48s %7s %7s %7s %7s %7s\n", "step", "at ms", "+ms", "trips", "waits", "local");
    std::printf("%-48s %7d\n", "interface event (address added, link up)", 0);
    int64_t previous = a.start;
    for (const auto& step : a.steps) {
        const int64_t trips = Covered(a.roundTrips, previous, step.ms);
        const int64_t waits = Covered(a.fixedWaits, previous, step.ms);
        const int64_t delta = step.ms - previous;
        std::printf("%-48s %7lld %7lld %7lld %7lld %7lld\n", step.name.c_str(),
                    static_cast<long long>(step.ms - a.start), static_cast<long long>(delta),
                    static_cast<long long>(trips), static_cast<long long>(waits),
                    static_cast<long long>(delta - trips - waits));
        previous = step.ms;
    }
    for (const auto& step : a.after) {
        if (step.ms < 0)
            std::printf("  after HEALTHY: %-32s %9s\n", step.name.c_str(), "not seen");
        else
            std::printf("  after HEALTHY: %-32s %9lld\n", step.name.c_str(),
                        static_cast<long long>(step.ms - a.start));
    }
    std::printf("\nnetwork round trips (sent to answer read):\n");
    for (const auto& span : a.roundTrips)
        std::printf("  %-56s at %6lld  %6lld ms\n", span.name.c_str(),
                    static_cast<long long>(span.begin - a.start), static_cast<long long>(span.Length()));
    std::printf("fixed waits:\n");
    for (const auto& span : a.fixedWaits)
        std::printf("  %-56s at %6lld  %6lld ms\n", span.name.c_str(),
                    static_cast<long long>(span.begin - a.start), static_cast<long long>(span.Length()));
    std::printf("messages of the posture service, keeperd's send to the agent's read (local processing):\n");
    for (const auto& span : a.deliveries)
        std::printf("  %-56s at %6lld  %6lld ms\n", span.name.c_str(),
                    static_cast<long long>(span.begin - a.start), static_cast<long long>(span.Length()));
}

// The longest delivery of a posture-service message to the agent in any run:
// a reader that paused between its reads would show here (up to 300 ms).
int64_t LongestDelivery(const std::vector<Admission>& runs)
{
    int64_t longest = 0;
    for (const Admission& a : runs)
        for (const auto& span : a.deliveries)
            longest = std::max(longest, span.Length());
    return longest;
}

int Admissions(int argc, char** argv)
{
    std::vector<Admission> runs;
    for (int i = 2; i < argc; ++i) {
        const std::string folder = argv[i];
        const int64_t t0 = std::atoll(ReadAll(folder + "/t0").c_str());
        system_bench::Logs logs;
        logs.keeperd = system_bench::ParseLog4cxx(ReadAll(folder + "/keeperd.log"));
        logs.agent = system_bench::ParseLog4cxx(ReadAll(folder + "/agent.log"));
        logs.watcher = system_bench::ParseWatcher(ReadAll(folder + "/watcher.log"), t0);
        const char* ifName = std::getenv("QS_IF");
        Admission a = system_bench::ReadAdmission(logs, t0, ifName && *ifName ? ifName : "qa0");
        if (!a.Complete()) {
            std::printf("admission %d (%s): FAILED, this step did not happen: %s\n", i - 1, folder.c_str(),
                        a.missing.c_str());
            return 1;
        }
        runs.push_back(a);
    }
    if (runs.empty()) {
        std::fprintf(stderr, "usage: qs-system-report admission <run folder>...\n");
        return 2;
    }
    std::vector<int64_t> wall, trips, waits, local;
    for (const Admission& a : runs) {
        wall.push_back(a.Wall());
        trips.push_back(a.RoundTrips());
        waits.push_back(a.FixedWaits());
        local.push_back(a.Local());
    }
    // The table of the admission with the median local processing.
    const int64_t medianLocal = Median(local);
    const Admission& shown =
        *std::find_if(runs.begin(), runs.end(), [&](const Admission& a) { return a.Local() == medianLocal; });
    std::printf("One admission, from the interface event to the HEALTHY report (the median of %zu):\n\n",
                runs.size());
    PrintTable(shown);
    std::printf("\n%-12s %10s %14s %12s %18s\n", "admission", "wall ms", "round trips ms", "fixed waits ms",
                "local processing ms");
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf("%-12zu %10lld %14lld %12lld %18lld\n", i + 1, static_cast<long long>(wall[i]),
                    static_cast<long long>(trips[i]), static_cast<long long>(waits[i]),
                    static_cast<long long>(local[i]));
    std::printf("%-12s %10lld %14lld %12lld %18lld\n", "median", static_cast<long long>(Median(wall)),
                static_cast<long long>(Median(trips)), static_cast<long long>(Median(waits)),
                static_cast<long long>(medianLocal));
    const int64_t worstLocal = *std::max_element(local.begin(), local.end());
    std::printf("\nlocal processing = wall - round trips - fixed waits: median %lld ms, worst %lld ms, goal "
                "under %.0f ms in every run: %s\n",
                static_cast<long long>(medianLocal), static_cast<long long>(worstLocal), kLocalGoalMs,
                worstLocal < kLocalGoalMs ? "MET" : "MISSED");
    const int64_t longestDelivery = LongestDelivery(runs);
    std::printf("fixed waits beyond the 1000 ms settle pause: the longest delivery of a posture-service "
                "message to the agent took %lld ms, goal: no reader pause (every delivery under %.0f ms) "
                "in every run: %s\n",
                static_cast<long long>(longestDelivery), kLocalGoalMs,
                longestDelivery < kLocalGoalMs ? "MET" : "MISSED");
    PrintYardstick(static_cast<double>(medianLocal));
    return 0;
}

void PrintConnectTable(const system_bench::VPNConnect& c)
{
    std::printf("%-52s %8s %8s %9s %7s %8s\n", "step", "at ms", "+ms", "scripted", "waits", "local");
    double previous = c.start;
    for (const auto& step : c.steps) {
        const double delta = step.ms - previous;
        std::printf("%-52s %8.1f %8.1f %9.1f %7.1f %8.1f\n", step.name.c_str(), step.ms - c.start, delta,
                    step.scripted, step.fixedWait, delta - step.scripted - step.fixedWait);
        previous = step.ms;
    }
}

int VPNConnects(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: qs-system-report vpnconnect <plug-in script> <run folder>...\n");
        return 2;
    }
    // Each run is the first start of a fresh plug-in.
    std::vector<system_bench::ScriptedStatus> script;
    std::string error;
    if (!system_bench::ReadScriptedStatuses(ReadAll(argv[2]), 0, &script, &error)) {
        std::printf("vpnconnect: the plug-in's script %s cannot be read: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::vector<system_bench::VPNConnect> runs;
    std::vector<std::vector<system_bench::TimedLine>> lines;
    for (int i = 3; i < argc; ++i) {
        const std::string folder = argv[i];
        lines.push_back(system_bench::ParseDriver(ReadAll(folder + "/vpndriver.log")));
        system_bench::VPNConnect c = system_bench::ReadVPNConnect(lines.back(), script);
        if (!c.Complete()) {
            std::printf("connect %d (%s): FAILED, this step did not happen: %s\n", i - 2, folder.c_str(),
                        c.missing.c_str());
            return 1;
        }
        runs.push_back(c);
    }
    std::vector<double> wall, scripted, waits, local;
    for (const auto& c : runs) {
        wall.push_back(c.Wall());
        scripted.push_back(c.Scripted());
        waits.push_back(c.FixedWaits());
        local.push_back(c.Local());
    }
    const double medianLocal = Median(local);
    size_t shown = 0;
    while (runs[shown].Local() != medianLocal)
        ++shown;
    std::printf("One VPN connect, from the connect request to \"VPN Connected\" (the median of %zu):\n\n",
                runs.size());
    PrintConnectTable(runs[shown]);
    std::printf(
        "(the scripted delay runs in the VPN agent from its status before; the client reads that status "
        "meanwhile,\n so a status step's own local time can be below 0 and the step before holds the "
        "reading)\n");
    std::printf("\nfixed waits specified on the road of a connect (none lies inside):\n");
    for (const auto& wait : system_bench::RoadWaits())
        std::printf("  %-58s %s\n", wait.name, wait.where);
    std::printf("\nlongest gaps between the driver's lines of that connect (local, scripted delay taken off; "
                "%zu log lines):\n",
                runs[shown].logLines);
    for (const auto& gap : system_bench::LongestGaps(lines[shown], runs[shown], 5))
        std::printf("  %7.1f ms  after  %.90s\n             before %.90s\n", gap.ms, gap.before.c_str(),
                    gap.after.c_str());
    std::printf("\n%-10s %10s %12s %14s %18s\n", "connect", "wall ms", "scripted ms", "fixed waits ms",
                "local processing ms");
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf("%-10zu %10.1f %12.1f %14.1f %18.1f\n", i + 1, wall[i], scripted[i], waits[i], local[i]);
    std::printf("%-10s %10.1f %12.1f %14.1f %18.1f\n", "median", Median(wall), Median(scripted),
                Median(waits), medianLocal);
    const double worstLocal = *std::max_element(local.begin(), local.end());
    std::printf("\nlocal processing = wall - scripted delays - fixed waits: median %.1f ms, worst %.1f ms, "
                "goal under %.0f ms in every run: %s\n",
                medianLocal, worstLocal, kLocalGoalMs, worstLocal < kLocalGoalMs ? "MET" : "MISSED");
    PrintYardstick(medianLocal);
    return 0;
}

// utime + stime from a stat file (/proc/<pid>/stat or a thread's) in clock
// ticks, and the name in its parentheses; false when it is gone.
bool CpuTicks(const std::string& statPath, unsigned long long* ticks, std::string* name = nullptr)
{
    const std::string stat = ReadAll(statPath);
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    if (name)
        *name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    // Fields from the state (3rd) on; utime and stime are the 14th and 15th.
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15)
            stime = std::stoull(field);
    }
    *ticks = utime + stime;
    return static_cast<bool>(fields);
}

// A "<key>: <n>" field of a status file (/proc/<pid>/status or a thread's),
// 0 when unknown; sizes are in KiB.
long StatusField(const std::string& statusPath, const std::string& key)
{
    std::istringstream status(ReadAll(statusPath));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

long StatusKiB(const std::string& pid, const std::string& key)
{
    return StatusField("/proc/" + pid + "/status", key);
}

// One thread's CPU ticks and context switches (its wake-ups, near enough).
struct ThreadSample {
    std::string name;
    unsigned long long ticks = 0;
    long switches = 0;
};

std::map<std::string, ThreadSample> Threads(const std::string& pid)
{
    std::map<std::string, ThreadSample> threads;
    DIR* tasks = ::opendir(("/proc/" + pid + "/task").c_str());
    if (!tasks)
        return threads;
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid.empty() || tid[0] == '.')
            continue;
        const std::string folder = "/proc/" + pid + "/task/" + tid;
        ThreadSample sample;
        if (!CpuTicks(folder + "/stat", &sample.ticks, &sample.name))
            continue;
        sample.switches = StatusField(folder + "/status", "voluntary_ctxt_switches") +
                          StatusField(folder + "/status", "nonvoluntary_ctxt_switches");
        threads[tid] = sample;
    }
    ::closedir(tasks);
    return threads;
}

// One process under measurement, named by the caller.
struct Measured {
    std::string name;
    std::string pid;
    unsigned long long before = 0;
    unsigned long long after = 0;
    long peakRssKiB = 0;
    std::map<std::string, ThreadSample> threadsBefore;
    std::map<std::string, ThreadSample> threadsAfter;
};

// The threads that ran in the window, the busiest first (at most five), with
// their share of the CPU and their wake-ups per second.
void PrintThreads(const Measured& m, double wall, double tick)
{
    struct Row {
        std::string name;
        unsigned long long ticks;
        long switches;
    };
    std::vector<Row> rows;
    for (const auto& [tid, after] : m.threadsAfter) {
        const auto before = m.threadsBefore.find(tid);
        const ThreadSample start = before == m.threadsBefore.end() ? ThreadSample() : before->second;
        rows.push_back(
            {after.name + " (" + tid + ")", after.ticks - start.ticks, after.switches - start.switches});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.ticks != b.ticks ? a.ticks > b.ticks : a.switches > b.switches;
    });
    std::printf("       %zu threads; the busiest (CPU %% of one core, wake-ups per second):\n", rows.size());
    for (size_t i = 0; i < rows.size() && i < 5; ++i)
        std::printf("         %-28s %6.3f %%  %7.1f /s\n", rows[i].name.c_str(),
                    100.0 * static_cast<double>(rows[i].ticks) * tick / wall,
                    static_cast<double>(rows[i].switches) / wall);
}

// idle <seconds> <RSS goal in MB> <name>=<pid>...: the processes measured
// over one window.
int Idle(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: qs-system-report idle <seconds> <RSS goal in MB> <name>=<pid>...\n");
        return 2;
    }
    const double seconds = std::max(0.1, std::atof(argv[2]));
    const double rssGoalMiB = std::atof(argv[3]);
    std::vector<Measured> processes;
    for (int i = 4; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.rfind('=');
        Measured m;
        m.name = argument.substr(0, equals);
        m.pid = equals == std::string::npos ? "" : argument.substr(equals + 1);
        if (m.name.empty() || m.pid.empty() || m.pid.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "idle: not <name>=<pid>: %s\n", argument.c_str());
            return 2;
        }
        processes.push_back(m);
    }
    for (Measured& m : processes) {
        m.threadsBefore = Threads(m.pid);
        if (!CpuTicks("/proc/" + m.pid + "/stat", &m.before)) {
            std::printf("idle: %s (process %s) not found\n", m.name.c_str(), m.pid.c_str());
            return 1;
        }
        m.peakRssKiB = StatusKiB(m.pid, "VmRSS");
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
        for (Measured& m : processes)
            m.peakRssKiB = std::max(m.peakRssKiB, StatusKiB(m.pid, "VmRSS"));
    }
    for (Measured& m : processes) {
        if (!CpuTicks("/proc/" + m.pid + "/stat", &m.after)) {
            std::printf("idle: %s (process %s) ended during the measurement\n", m.name.c_str(),
                        m.pid.c_str());
            return 1;
        }
        m.threadsAfter = Threads(m.pid);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("over %.1f s (children not counted):\n", wall);
    for (const Measured& m : processes) {
        const double cpu = static_cast<double>(m.after - m.before) * tick;
        const double percent = 100.0 * cpu / wall;
        const double rssMiB = StatusKiB(m.pid, "VmRSS") / 1024.0;
        const double peakMiB = std::max(static_cast<double>(m.peakRssKiB) / 1024.0, rssMiB);
        std::printf("  %s (pid %s)\n", m.name.c_str(), m.pid.c_str());
        std::printf("    CPU  %.3f s = %.3f %% of one core, goal under %.1f %%: %s\n", cpu, percent,
                    kCpuGoalPercent, percent < kCpuGoalPercent ? "MET" : "MISSED");
        std::printf("    RSS  %.1f MB at the end, %.1f MB at most in the window, goal under %.0f MB: %s\n",
                    rssMiB, peakMiB, rssGoalMiB, peakMiB < rssGoalMiB ? "MET" : "MISSED");
        std::printf("         peak since its start (VmHWM) %.1f MB\n", StatusKiB(m.pid, "VmHWM") / 1024.0);
        // Mapped files (the libraries, shared with other processes) apart
        // from the process's own memory.
        std::printf("         of it now %.1f MB anonymous (heap, stacks), %.1f MB mapped files (libraries)\n",
                    StatusKiB(m.pid, "RssAnon") / 1024.0, StatusKiB(m.pid, "RssFile") / 1024.0);
        PrintThreads(m, wall, tick);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "admission")
        return Admissions(argc, argv);
    if (command == "idle")
        return Idle(argc, argv);
    if (command == "vpnconnect")
        return VPNConnects(argc, argv);
    std::fprintf(stderr, "usage: qs-system-report admission <run folder>... | "
                         "idle <seconds> <RSS goal in MB> <name>=<pid>... | "
                         "vpnconnect <plug-in script> <run folder>...\n");
    return 2;
}
