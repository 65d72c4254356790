// The posture-service component against the real posture service: the root
// daemon, signed by the build, hosting the signed library from its place in a
// scratch root folder.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelPluginManager/client/backend/BackendClientComponent.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FakeAgentCore.h"

namespace {

// The library and its signature at the place the daemon loads it from.
void InstallLibrary(const qs_test::ScratchDir& dir)
{
    VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
    const std::filesystem::path library = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateServiceLibFilePath();
    const std::string conf = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
    VELMAR_COMMON::SystemUtils::SetRootFolder("");
    dir.Write(conf.substr(dir.Path().size() + 1), "InstallVPNComponent=false\n");
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(QS_POSTURE_LIBRARY, library);
    std::filesystem::copy_file(std::string(QS_POSTURE_LIBRARY) + ".sig", library.string() + ".sig");
}

// The Banner of the real service reaches the agent control with the
// service's name and its client id, which the request client then stamps on
// its requests, which the service then answers. Both ends check the other's signature for real: the service
// serves this signed program, the agent accepts the signed daemon.
TEST(RealPostureService, BannerIdReachesTheAgentControl)
{
    qs_test::ScratchDir dir;
    InstallLibrary(dir);
    const unsigned short port = qs_test::FreeLoopbackPort();
    qs_test::ChildProcess daemon;
    // This program is the build's test program: the daemon is told to trust it.
    ASSERT_TRUE(daemon.Start(
        {QS_KEEPERD}, {"QS_ROOT_FOLDER=" + dir.Path(), "QS_POSTURE_SERVICE_PORT=" + std::to_string(port),
                       std::string("QS_CODESIGN_TEST_IDENTITY=") + QS_TEST_SIGNING_IDENTITY}));
    ASSERT_TRUE(qs_test::WaitForLoopbackListener(port));
    CClientIdStore::Instance().Clear();
    qs_settings::Set("AgentRequestTimeoutMs", "20000");
    // The agent's system is the daemon's: it claims its connection there.
    struct RootFolder {
        explicit RootFolder(const std::string& path) { qs_settings::Set("RootFolder", path); }
        ~RootFolder() { qs_settings::Set("RootFolder", ""); }
    } root(dir.Path());
    qs_test::FakeAgentControl control;
    qs_test::LogCapture log;
    {
        CBackendClientComponent component(port, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
        component.SetAgentControl(&control);
        ASSERT_EQ(0, component.Init());
        // On failure the agent side's log tells which step stopped.
        ASSERT_TRUE(control.calls.WaitForCall("SetClientId", 1, std::chrono::seconds(30))) << [&] {
            std::string text;
            for (const auto& line : log.Lines())
                text += line.logger + ": " + StringUtils::convertWideStringToString(line.message) + "\n";
            return text;
        }();
        const std::vector<std::string> args = control.calls.LastArgs("SetClientId");
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "Quillgate Agent");
        EXPECT_TRUE(std::regex_match(args[1], std::regex("[0-9a-f]{2,}-[0-9a-f]+-[0-9a-f]{48}"))) << args[1];
        EXPECT_EQ(CClientIdStore::Instance().Get("Quillgate Agent"), args[1]);
        EXPECT_TRUE(component.IsActive());
        // The service answers only requests stamped with the id it gave.
        bool failed = true;
        component.GetClientInfoCollector()->GetNetworkInterfaceList(failed);
        EXPECT_FALSE(failed);
        component.Close();
    }
    CClientIdStore::Instance().Clear();
    qs_settings::Set("AgentRequestTimeoutMs", "0");
    EXPECT_EQ(0, daemon.Signal(SIGTERM));
}

} // namespace
