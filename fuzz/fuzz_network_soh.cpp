// libFuzzer target: see FuzzEntries.h.
//
// The evaluation collects health and, when the input asks, remediates: it
// runs commands, ends processes and writes the engine's files. None of that
// may reach the machine the fuzzer runs on, so the target gives the engine a
// pretend machine: a command runner that answers at once (a small process
// table for ps, "not found" for everything else), a process control that
// knows only that table's processes and signals nothing, a clock whose sleeps
// end at once, a private scratch root that is removed at exit, and a proxy on
// loopback port 0 for every download (a remediation script's), which fails at
// once: no name is looked up and nothing leaves the machine.
//
// Every input starts from the same state, so that what it finds reproduces
// from it alone: the scratch root holds only the pretend executables, and a
// new processor and engine (its classes read the pretend process table as
// they start) have finished their first collection before the input is
// evaluated; both are stopped and freed after it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <thread>

#include <boost/thread/thread.hpp>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"
#include "common/Logging/Log.h"
#include "common/Probes/FileCheckHelper.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "fuzz/FuzzHelpers.h"
#include "fuzz/SoHEvaluationFuzzEntry.h"

namespace {

// The pretend machine's processes: pid, name, command line; each executable
// lies in the scratch root.
struct PretendProcess {
    uint64_t pid;
    const char* name;
    const char* path;
    const char* arguments;
};
const PretendProcess kProcesses[] = {
    {1, "launchd", "/sbin/launchd", ""},
    {88, "loginwindow", "/System/Library/CoreServices/loginwindow.app/Contents/MacOS/loginwindow",
     " console"},
    {412, "Finder", "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder", ""},
    {530, "Safari", "/Applications/Safari.app/Contents/MacOS/Safari", ""},
};

std::string g_root;

// Every command "runs" at once: the two ps forms of the process snapshot get
// the pretend table, any other command is one the shell does not find.
class PretendCommands : public VELMAR_COMMON::ICommandRunner {
public:
    PretendCommands()
    {
        const std::string ps = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS);
        std::string names = "  PID COMMAND\n";
        std::string lines = "  PID COMMAND\n";
        for (const PretendProcess& p : kProcesses) {
            // ps right-aligns the pid in five columns.
            std::string pid = std::to_string(p.pid);
            pid.insert(0, 5 - std::min<size_t>(pid.size(), 5), ' ');
            names += pid + " " + p.name + "\n";
            lines += pid + " " + g_root + p.path + p.arguments + "\n";
        }
        m_answers[ps + " ax -c -o pid,command"] = names;
        m_answers[ps + " ax -o pid,command"] = lines;
    }

    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds,
                                     bool captureOutput) override
    {
        VELMAR_COMMON::CommandResult result;
        result.started = true;
        const auto it = m_answers.find(command);
        if (it == m_answers.end()) {
            result.exitStatus = 127;
            return result;
        }
        result.exitStatus = 0;
        if (captureOutput)
            result.output = it->second;
        return result;
    }

private:
    std::map<std::string, std::string> m_answers;
};

// Knows the pretend processes; a signal "reaches" one of them and nothing is
// ever sent.
class PretendProcessControl : public IProcessControl {
public:
    bool ExecutablePath(uint64_t pid, std::string& path, int& error) override
    {
        for (const PretendProcess& p : kProcesses) {
            if (p.pid == pid) {
                path = g_root + p.path;
                return true;
            }
        }
        error = ESRCH;
        return false;
    }
    int Kill(uint64_t pid, int) override
    {
        if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX))
            return EINVAL;
        for (const PretendProcess& p : kProcesses) {
            if (p.pid == pid)
                return 0;
        }
        return ESRCH;
    }
};

// The sleeps of a thread so far.
thread_local long long t_skippedMs = 0;

// Real time plus every sleep the asking thread has made: waits and retry
// pauses (a server-given script wait, a remediation's pause) end at once, and
// time still moves on for that thread. Other threads keep real time, so the
// collection thread's period does not end because an evaluation paused.
class SkippingClock : public VELMAR_COMMON::IClock {
public:
    std::chrono::system_clock::time_point Now() const override
    {
        return std::chrono::system_clock::now() + std::chrono::milliseconds(t_skippedMs);
    }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(t_skippedMs);
    }
    void Sleep(std::chrono::milliseconds d) override
    {
        boost::this_thread::interruption_point();
        if (d.count() > 0)
            t_skippedMs += d.count();
    }
};

// The watch lists of the health classes as the engine reads them at start
// (the enciphered file, made once), and where they lie.
std::string g_monitorPath;
std::string g_monitorBytes;

// The scratch root as it is before the first input: the pretend processes'
// executables and the watch lists, nothing else.
void ResetRoot()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(g_root, ec))
        std::filesystem::remove_all(entry.path(), ec);
    for (const PretendProcess& p : kProcesses) {
        const std::filesystem::path exe = g_root + p.path;
        std::filesystem::create_directories(exe.parent_path());
        std::ofstream(exe) << "#!/bin/sh\n# " << p.name << "\n";
    }
    if (g_monitorPath.empty())
        return;
    const std::filesystem::path file = g_monitorPath;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ec);
    std::ofstream(file, std::ios::binary) << g_monitorBytes;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
}

// The process class watches two pretend processes by name (one by its
// bundle's name) and one by its executable's digest, so that its check
// matches what the pretend ps lists.
void MakeMonitorFile()
{
    ResetRoot();
    CHealthClassInfoConfig config;
    CHealthClassInfoConfig::ProcessSet processes;
    CProcMonitorDetails byName;
    byName.m_processName = L"Finder";
    processes.insert(byName);
    byName.m_processName = L"Safari.app";
    processes.insert(byName);
    CProcMonitorDetails byDigest;
    byDigest.m_processName = L"unnamed";
    std::string digest;
    VELMAR_COMMON::CFileCheckHelper::DigestRegularFile(g_root + kProcesses[1].path, digest,
                                                       CProcHealthClassInfoFactory::logger(),
                                                       VELMAR_COMMON::LogLevel::Debug);
    byDigest.m_md5CheckSums.insert(digest);
    processes.insert(byDigest);
    config.setProcsToMonitor(processes);
    if (!config.updateHealthMonitorInfoFile(true))
        std::abort();
    std::ifstream in(config.GetFilePath(), std::ios::binary);
    g_monitorBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    g_monitorPath = config.GetFilePath();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    // The engine's files go to a private scratch root, or the target does not run.
    g_root = qs_fuzz::ScratchRoot("fuzz_network_soh");
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(proxy, "http://127.0.0.1:0", 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    VELMAR_COMMON::SystemUtils::SetRootFolder(g_root);
    static PretendCommands commands;
    static PretendProcessControl processes;
    static SkippingClock clock;
    VELMAR_COMMON::SetCommandRunner(&commands);
    SetProcessControl(&processes);
    VELMAR_COMMON::SetClock(&clock);
    MakeMonitorFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetRoot();
    t_skippedMs = 0;
    int result = 0;
    {
        CMacAgentHealthProcessor processor(nullptr);
        if (!processor.Start())
            __builtin_trap();
        // The first collection pass ends with the first period wait.
        while (processor.GetPeriodWaitCount() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        result = qs_fuzz::FuzzSoHEvaluation(processor, data, size);
        processor.Stop(false);
    }
    CHealthFactoryEx::FreeInstance();
    return result;
}
