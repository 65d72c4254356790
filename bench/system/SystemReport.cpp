// qs-system-report: the figures of the whole-system benchmarks
// (bench/system/system_bench.sh runs the system and calls it).
//
//   qs-system-report admission <run folder>...
//     Each folder holds t0 (the interface event, ms since the epoch),
//     keeperd.log, agent.log and watcher.log of one admission. Prints the step
//     table of the median admission, wall time, network round trips, fixed
//     waits and local processing of each, their medians and the verdict
//     against the 50 ms goal for local processing.
//   qs-system-report vpnconnect <plug-in script> <run folder>...
//     Each folder holds vpndriver.log (qs-vpndriver --timed) of one connect
//     on a fresh system. Prints the step table of the median connect, from
//     the connect request to "VPN Connected": wall time, the plug-in's
//     scripted delays (from its script), the specified fixed waits on the
//     road and local processing of each, their medians, the verdict against
//     the 50 ms goal for local processing and the longest gaps between the
//     driver's lines.
//   qs-system-report idle <pid> <seconds>
//     CPU of the process (utime + stime from /proc/<pid>/stat) over the
//     window as a share of one core, and its resident memory (VmRSS), against
//     the goals of 0.5 % and 30 MB.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
constexpr double kRssGoalMiB = 30;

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
    std::printf(
        "\nlocal processing = wall - round trips - fixed waits: median %lld ms, goal under %.0f ms: %s\n",
        static_cast<long long>(medianLocal), kLocalGoalMs, medianLocal < kLocalGoalMs ? "MET" : "MISSED");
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
    std::printf(
        "\nlocal processing = wall - scripted delays - fixed waits: median %.1f ms, goal under %.0f ms: "
        "%s\n",
        medianLocal, kLocalGoalMs, medianLocal < kLocalGoalMs ? "MET" : "MISSED");
    PrintYardstick(medianLocal);
    return 0;
}

// utime + stime of the process in clock ticks; false when it is gone.
bool CpuTicks(const std::string& pid, unsigned long long* ticks)
{
    const std::string stat = ReadAll("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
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

// A "<key>: <n> kB" field of /proc/<pid>/status in KiB, 0 when unknown.
long StatusKiB(const std::string& pid, const std::string& key)
{
    std::istringstream status(ReadAll("/proc/" + pid + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

long RssKiB(const std::string& pid)
{
    return StatusKiB(pid, "VmRSS");
}

int Idle(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: qs-system-report idle <pid> <seconds>\n");
        return 2;
    }
    const std::string pid = argv[2];
    const double seconds = std::max(0.1, std::atof(argv[3]));
    unsigned long long before = 0, after = 0;
    if (!CpuTicks(pid, &before)) {
        std::printf("idle: process %s not found\n", pid.c_str());
        return 1;
    }
    long peakRss = RssKiB(pid);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
        peakRss = std::max(peakRss, RssKiB(pid));
    }
    if (!CpuTicks(pid, &after)) {
        std::printf("idle: process %s ended during the measurement\n", pid.c_str());
        return 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double percent = 100.0 * cpu / wall;
    const double rssMiB = RssKiB(pid) / 1024.0;
    const double peakMiB = peakRss / 1024.0;
    std::printf("keeperd idle with one agent connected, over %.1f s:\n", wall);
    std::printf("  CPU  %.3f s = %.3f %% of one core, goal under %.1f %%: %s\n", cpu, percent,
                kCpuGoalPercent, percent < kCpuGoalPercent ? "MET" : "MISSED");
    std::printf("  RSS  %.1f MB at the end (peak %.1f MB), goal under %.0f MB: %s\n", rssMiB, peakMiB,
                kRssGoalMiB, peakMiB < kRssGoalMiB ? "MET" : "MISSED");
    // Mapped files (the libraries, shared with other processes) apart from
    // the process's own memory.
    std::printf("       of it %.1f MB anonymous (heap, stacks), %.1f MB mapped files (libraries)\n",
                StatusKiB(pid, "RssAnon") / 1024.0, StatusKiB(pid, "RssFile") / 1024.0);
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
    std::fprintf(stderr, "usage: qs-system-report admission <run folder>... | idle <pid> <seconds> | "
                         "vpnconnect <plug-in script> <run folder>...\n");
    return 2;
}
