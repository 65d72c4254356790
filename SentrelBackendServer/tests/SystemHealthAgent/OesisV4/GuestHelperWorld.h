// The per-user helper as a signed fixture program that prints the reply file
// of its command word (<folder>/<word>.xml) and records its arguments, one a
// line after their count. The run-as-user form runs the inner command line
// directly (tests cannot change user), so the program really runs.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "SentrelBackendServer/AgentHelperWebService/AgentHelperCommand.h"
#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/SigningFixture.h"

namespace qs_test {

class RunAsUserInPlace : public VELMAR_COMMON::ICommandRunner {
public:
    RunAsUserInPlace() : m_real(VELMAR_COMMON::GetCommandRunner()) { VELMAR_COMMON::SetCommandRunner(this); }
    ~RunAsUserInPlace() override { VELMAR_COMMON::SetCommandRunner(nullptr); }
    RunAsUserInPlace(const RunAsUserInPlace&) = delete;
    RunAsUserInPlace& operator=(const RunAsUserInPlace&) = delete;

    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                                     bool capture) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back(command);
            m_timeouts.push_back(timeout);
        }
        using VELMAR_COMMON::ToolPaths;
        const std::string sudo = ToolPaths::Command(VELMAR_COMMON::Tool::SUDO) + " -u ";
        const std::string shell = " " + ToolPaths::Command(VELMAR_COMMON::Tool::SH) + " -c ";
        const size_t inner = command.find(shell);
        if (command.compare(0, sudo.size(), sudo) == 0 && inner != std::string::npos)
            return m_real.Run(command.substr(inner + 1), timeout, capture);
        return m_real.Run(command, timeout, capture);
    }
    std::vector<std::string> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    std::vector<std::chrono::milliseconds> Timeouts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timeouts;
    }

private:
    VELMAR_COMMON::ICommandRunner& m_real;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::vector<std::chrono::milliseconds> m_timeouts;
};

inline VELMAR_COMMON::VirtualMachineInfo Guest(const std::wstring& name, int32_t state,
                                               const std::wstring& product = L"Parallels",
                                               const std::wstring& version = L"18.1")
{
    VELMAR_COMMON::VirtualMachineInfo guest;
    guest.m_sUserFriendlyName = name;
    guest.m_sNameLocation = L"/Users/alice/VMs/" + name + L".pvm";
    guest.m_nState = state;
    guest.m_nHypervisorType = 2;
    guest.m_nOsType = 1;
    guest.m_sOsVersion = L"10";
    guest.m_sOsDistName = L"Windows";
    guest.m_sProductName = product;
    guest.m_sProductVersion = version;
    guest.m_nProductId = 7;
    return guest;
}

// Writes the fixture helper at path: it records its arguments in
// <folder>/args.log and prints <folder>/<word>.xml when there is one.
inline void WriteFixtureHelper(const std::string& path, const std::string& folder)
{
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    std::ofstream(path) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$#\" \"$@\" >> '"
                        << folder << "/args.log'\n"
                        << "f='" << folder << "/'\"$1\".xml\n"
                        << "[ -f \"$f\" ] && cat \"$f\"\nexit 0\n";
    ::chmod(path.c_str(), 0755);
}

// The argument lists the fixture helper of folder was started with, in order.
inline std::vector<std::vector<std::string>> FixtureHelperRuns(const std::string& folder)
{
    std::ifstream in(folder + "/args.log");
    std::vector<std::vector<std::string>> runs;
    std::string line;
    while (std::getline(in, line)) {
        const int count = std::stoi(line);
        std::vector<std::string> args;
        for (int i = 0; i < count && std::getline(in, line); ++i)
            args.push_back(line);
        runs.push_back(args);
    }
    return runs;
}

class GuestHelperWorld : public SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        VELMAR_COMMON::PinConsoleUser("alice");
        m_helper = CAgentHelperCommand::HelperPath();
        WriteFixtureHelper(m_helper, dir.Path());
        Sign(m_helper, application);
    }
    void TearDown() override
    {
        VELMAR_COMMON::UnpinConsoleUser();
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        SigningFixture::TearDown();
    }

    void Reply(const std::string& word, const std::string& text) { dir.Write(word + ".xml", text); }
    void EnumReply(std::list<VELMAR_COMMON::VirtualMachineInfo> guests)
    {
        Reply("EnumerateVMs", CWebServiceFactory().Marshal(CEnumVMResponse(true, 0, std::move(guests))));
    }
    void StopReply(std::vector<std::string> left, bool success = true)
    {
        Reply("StopVirtualMachines",
              CWebServiceFactory().Marshal(CStopVMResponse(success, 0, std::move(left))));
    }
    void PauseReply(std::vector<std::string> left)
    {
        Reply("PauseVirtualMachines",
              CWebServiceFactory().Marshal(CPauseVMResponse(true, 0, std::move(left))));
    }
    // The argument lists the helper was started with, in order.
    std::vector<std::vector<std::string>> HelperRuns() const { return FixtureHelperRuns(dir.Path()); }

    ScratchDir m_root;
    std::string m_helper;
    RunAsUserInPlace m_runner;
};

} // namespace qs_test
