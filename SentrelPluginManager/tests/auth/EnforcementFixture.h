// A session over a scratch root with recording posture-service and listener
// fakes and a manual clock, for the enforcement actions, custom scripts and
// library update.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/agentfakes/FakeWebAuthChannel.h"

namespace enforcement_test {

// The session with its seams and members open to the test.
class OpenSession : public CAuthSession {
public:
    using CAuthSession::CAuthSession;
    using CAuthSession::m_lNextQuietPeriodCheckTime;
    using CAuthSession::m_lSessionExpiryTime;

    std::string GetHostId() override { return hostId; }
    // Fails for the one path a test puts in deniedPath, with a permission error and without
    // touching fileName or results. Other paths go through the real check. Until deniedPath is
    // set, an empty path is the one that matches.
    bool ValidateFile(const std::string& path, const std::string& sha256List, const std::string& signerNames,
                      std::string& fileName, std::string& results, std::error_code& error) override
    {
        if (deniedPath == path) {
            error = std::make_error_code(std::errc::permission_denied);
            return false;
        }
        return CAuthSession::ValidateFile(path, sha256List, signerNames, fileName, results, error);
    }

    std::string hostId = "0123456789abcdef0123456789abcdef";
    std::string deniedPath;
};

// Records the script requests as they arrive and, for the library install,
// can write the version the installed package brings.
class Collector : public qs_test::FakeClientInfoCollector {
public:
    bool ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeoutMs, bool& success,
                             uint64_t& exitCode, std::string& output) override
    {
        // Copied before the base fake gets the request. It is passed by non-const reference, so a
        // copy taken afterwards could show changes made on the way.
        requests.push_back(request);
        return FakeClientInfoCollector::ExecuteCustomScript(request, timeoutMs, success, exitCode, output);
    }
    // The version file is written before the base fake answers, so it is in place when the caller
    // gets control back, whatever success says. It holds installs and not the version argument, so
    // a test can have the package bring another version than the one asked for.
    bool InstallAgentLibraryUpdate(const std::string& path, const std::string& version,
                                   const std::string& commandArgs, int timeoutMs, bool& success) override
    {
        installedPackage = path;
        if (!installs.empty())
            WriteLibraryVersion(installs);
        return FakeClientInfoCollector::InstallAgentLibraryUpdate(path, version, commandArgs, timeoutMs,
                                                                  success);
    }
    bool BounceInterface(const std::wstring& ifName) override
    {
        bounceAt = VELMAR_COMMON::GetClock().SteadyNow();
        return FakeClientInfoCollector::BounceInterface(ifName);
    }

    // The file goes next to the agent conf, so its place depends on the root folder at the time of
    // the call. For "4.3" it holds the line AGENT_LIBRARY_VERSION=4.3. The ASSERT macros need a
    // void function, and a failed one leaves this function but not its caller.
    static void WriteLibraryVersion(const std::string& version)
    {
        const std::string conf = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
        const std::string folder = conf.substr(0, conf.rfind('/'));
        ASSERT_TRUE(qs_posix::CreateFolders(folder, 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(folder + "/.agent-library-version.prop",
                                              "AGENT_LIBRARY_VERSION=" + version + "\n"));
    }

    std::vector<JSON_WRAPPER::CAgentScriptRequest> requests;
    std::string installs; // version written by an install; empty: none
    std::string installedPackage;
    std::chrono::steady_clock::time_point bounceAt{};
};

class EnforcementTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        m_oldRoot = VELMAR_COMMON::SystemUtils::GetRootFolder();
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        const char* home = std::getenv("HOME");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        m_oldHome = home ? home : "";
        ::setenv("HOME", "/home/tester", 1);
        // HOME names the path without the scratch root, while the folder itself is made beneath
        // that root.
        ASSERT_TRUE(
            qs_posix::CreateFolders(m_root.Path() + "/home/tester/Library/Application Support", 0700));
        CInterfaceManager::Services services;
        // A bare pointer to a member of the fixture, so TearDown has to replace the services
        // before the members are destroyed.
        services.resources = &resources;
        CInterfaceManager::SetServices(services);
        // Settings and channel must exist before MakeSession, which hands the channel to the
        // session and the settings to the state.
        settings = std::make_shared<CAgentSettings>();
        channel = std::make_shared<qs_test::FakeWebAuthChannel>(iface);
        MakeSession();
    }
    void TearDown() override
    {
        // The session is let go first, while the services, the root and HOME are still as they
        // were when it was made.
        session.reset();
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        // SetUp does not turn service mode on; this undoes it for a test that did.
        VELMAR_COMMON::SystemUtils::SetAgentServiceMode(false);
        ::setenv("HOME", m_oldHome.c_str(), 1);
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_oldRoot);
        SigningFixture::TearDown();
    }
    // A test can call this again after changing settings or channel. Session and state are both
    // replaced, so what the earlier state had stored is no longer seen through the fixture.
    void MakeSession()
    {
        session =
            std::make_shared<OpenSession>(iface, channel, &collector, &listener, &notification, nullptr);
        state = std::make_shared<CInterfaceState>("127.0.0.1", URL(), settings);
        session->SetInterfaceState(state);
    }
    std::vector<std::string> Diagnostics()
    {
        std::vector<std::string> out;
        for (const auto& c : listener.calls.CallsOf("DiagnosticLogMessage"))
            out.push_back(c.args[1]);
        return out;
    }
    std::string ScriptFolder() const
    {
        // Worked out on each call, so it follows a change of the CustomScriptFolder setting or of
        // the root.
        return VELMAR_COMMON::SystemUtils::GetRootedPath(qs_settings::Get("CustomScriptFolder"));
    }

    // Members are destroyed from last to first, so the fixture drops its session before the
    // collector, listener and notification that the session points to, and the scratch folder goes
    // after them.
    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    std::string m_oldHome;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    CClientNetworkInterface iface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2", false};
    CAgentResourceHolder resources;
    Collector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    std::shared_ptr<qs_test::FakeWebAuthChannel> channel;
    std::shared_ptr<OpenSession> session;
    CInterfaceStateSPtr state;
    CAgentSettingsSPtr settings;
};

} // namespace enforcement_test
