// One fixture world for the processes class: a scratch root folder with its
// configuration store, a fake command runner answering both ps forms, a
// manual clock, fake process calls, and scratch executables.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeProcessControl.h"

namespace qs_test {

// Big-endian 16-bit count and the bytes.
inline std::string Counted(const std::string& bytes)
{
    std::string out;
    out.push_back(static_cast<char>(bytes.size() >> 8));
    out.push_back(static_cast<char>(bytes.size() & 0xFF));
    return out + bytes;
}

// A command runner that hands the codesign stand-in to the real runner, so
// signatures are checked for real while every other command is canned.
class SigningAwareRunner : public FakeCommandRunner {
public:
    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                                     bool captureOutput) override
    {
        const std::string codesign = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::CODESIGN);
        if (command.compare(0, codesign.size(), codesign) != 0)
            return FakeCommandRunner::Run(command, timeout, captureOutput);
        VELMAR_COMMON::SetCommandRunner(nullptr);
        VELMAR_COMMON::CommandResult result =
            VELMAR_COMMON::GetCommandRunner().Run(command, timeout, captureOutput);
        VELMAR_COMMON::SetCommandRunner(this);
        return result;
    }
};

// The machine alone, for fixtures that derive from another test class.
class ProcessMachine {
public:
    ProcessMachine() { VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path()); }
    ~ProcessMachine()
    {
        VELMAR_COMMON::UnpinConsoleUser();
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }
    ProcessMachine(const ProcessMachine&) = delete;
    ProcessMachine& operator=(const ProcessMachine&) = delete;

    struct Proc {
        uint64_t pid;
        std::string name;    // what "ps -c" shows; "" leaves the process out of that list
        std::string command; // what "ps" shows
        std::string path;    // the executable; "" for none
    };

    static std::string NamesCommand()
    {
        return VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS) + " ax -c -o pid,command";
    }
    static std::string CommandsCommand()
    {
        return VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS) + " ax -o pid,command";
    }

    // A scratch executable; its content decides its digest.
    std::string Executable(const std::string& relativePath, const std::string& content)
    {
        const std::string path = root.Write("exe/" + relativePath, content);
        chmod(path.c_str(), 0755);
        return path;
    }

    // The machine runs procs: both ps outputs and the executables' paths.
    void Machine(const std::vector<Proc>& procs)
    {
        std::string names = "  PID COMMAND\n";
        std::string commands = "  PID COMMAND\n";
        for (const Proc& p : procs) {
            const std::string pid = std::to_string(p.pid);
            const std::string padded = std::string(pid.size() < 5 ? 5 - pid.size() : 0, ' ') + pid;
            if (!p.name.empty())
                names += padded + " " + p.name + "\n";
            commands += padded + " " + p.command + "\n";
            control.Path(p.pid, p.path);
        }
        runner.Answer(NamesCommand(), names);
        runner.Answer(CommandsCommand(), commands);
    }

    void Monitor(const CHealthClassInfoConfig::ProcessSet& procs) { store.setProcsToMonitor(procs); }

    std::unique_ptr<CProcHealthClassInfoFactory> MakeClass()
    {
        return std::make_unique<CProcHealthClassInfoFactory>(&store);
    }

    ScratchDir root;
    SigningAwareRunner runner;
    ManualClock clock;
    FakeProcessControl control;
    CHealthClassInfoConfig store{root / "HealthMonitor.info"};
};

class ProcessWorld : public ::testing::Test, public ProcessMachine {};

inline CProcMonitorDetails Watched(const std::wstring& name, std::set<std::string> digests = {})
{
    CProcMonitorDetails proc;
    proc.m_processName = name;
    proc.m_md5CheckSums = std::move(digests);
    return proc;
}

} // namespace qs_test
