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
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include <boost/thread/thread.hpp>

#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"
#include "common/Logging/Log.h"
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

// Real time plus every sleep so far: waits and retry pauses (a server-given
// script wait, a remediation's pause) end at once, and time still moves on.
class SkippingClock : public VELMAR_COMMON::IClock {
public:
    std::chrono::system_clock::time_point Now() const override
    {
        return std::chrono::system_clock::now() + std::chrono::milliseconds(m_skippedMs.load());
    }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_skippedMs.load());
    }
    void Sleep(std::chrono::milliseconds d) override
    {
        boost::this_thread::interruption_point();
        if (d.count() > 0)
            m_skippedMs += d.count();
    }

private:
    std::atomic<long long> m_skippedMs{0};
};

// Started once; its threads live until exit (stopping them at exit leaves
// what they hold to the leak check).
CMacAgentHealthProcessor* g_processor = nullptr;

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
    for (const PretendProcess& p : kProcesses) {
        const std::filesystem::path exe = g_root + p.path;
        std::filesystem::create_directories(exe.parent_path());
        std::ofstream(exe) << "#!/bin/sh\n# " << p.name << "\n";
    }
    static PretendCommands commands;
    static PretendProcessControl processes;
    static SkippingClock clock;
    VELMAR_COMMON::SetCommandRunner(&commands);
    SetProcessControl(&processes);
    VELMAR_COMMON::SetClock(&clock);
    g_processor = new CMacAgentHealthProcessor(nullptr);
    g_processor->Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzSoHEvaluation(*g_processor, data, size);
}
