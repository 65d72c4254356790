// The configuration calls with the tunnel plug-in hosted by the VPN agent
// program at its path below a scratch root folder, and a second process of
// the calls: what one process stores the other finds, and what the agent
// reports reaches the schedulers of both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNAgentLink.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/tavio/RecordingLogSink.h"

using Tavio::CFRef;
using ::testing::Contains;

namespace {

#define kType CFSTR(kTavioVPNPluginType)

// What the callbacks of this process were handed, in order; the loop stops
// at the status `last`.
struct Seen {
    std::vector<int> statuses;
    std::vector<int> messages;
    int last = 2;
};

void OnStatus(VPNConfigurationRef, int status, CFDataRef, void* info)
{
    auto* seen = static_cast<Seen*>(info);
    seen->statuses.push_back(status);
    if (status == seen->last)
        CFRunLoopStop(CFRunLoopGetMain());
}

void OnMessage(VPNConfigurationRef, int type, CFDataRef, void* info)
{
    static_cast<Seen*>(info)->messages.push_back(type);
}

class VPNAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", m_root.Path());
        qs_settings::Set("VPNTunnelPluginHost", "agent");
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        QSMainLoopReset();
        qs_tavio::ClearLoggedLines();
    }
    void TearDown() override
    {
        if (m_agent.Pid() > 0) {
            EXPECT_EQ(m_agent.Signal(SIGTERM), 0);
        }
        QSMainLoopReset();
        qs_settings::Set("VPNTunnelPluginHost", "");
        qs_settings::Set("RootFolder", "");
    }

    // The settings the programs inherit.
    std::vector<std::string> Environment() const
    {
        return {"QS_ROOT_FOLDER=" + m_root.Path(), "QS_VPN_TUNNEL_PLUGIN_HOST=agent"};
    }
    // Installs the agent, with its signature, at the agent path below the
    // root and starts it on the script.
    void StartAgent(const std::string& script)
    {
        namespace fs = std::filesystem;
        const std::string path = Tavio::AppConfigurationInfo::GetVPNAgentBinaryPath();
        ASSERT_EQ(path, m_root.Path() + "/usr/libexec/neagent");
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(QS_VPN_AGENT, path, fs::copy_options::overwrite_existing);
        fs::copy_file(qs_platform::CodeSignaturePath(QS_VPN_AGENT), qs_platform::CodeSignaturePath(path),
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(m_agent.Start({path, m_root.Write("agent-script.json", script)}, Environment()));
        std::vector<std::string> lines;
        ASSERT_TRUE(m_agent.ReadUntil("ready", &lines)) << ::testing::PrintToString(lines);
    }
    static CFRef<VPNConfigurationRef> Created(const char* name)
    {
        EXPECT_TRUE(create_tavio_configuration(Tavio::StringOf(name).get(), CFSTR("vpn.example.com"),
                                               CFSTR("Password"), CFSTR("alice"), CFSTR("enc:terces"),
                                               nullptr, nullptr));
        return CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(Tavio::StringOf(name).get(), false));
    }
    // Runs the main loop until the status seen.last arrives (at most 30 s).
    static void RunUntilLast()
    {
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC), dispatch_get_main_queue(),
                       [] { CFRunLoopStop(CFRunLoopGetMain()); });
        CFRunLoopRun();
    }
    static std::vector<std::string> Journal()
    {
        std::vector<std::string> journal;
        std::string error;
        EXPECT_TRUE(qs_platform::vpn::CopyAgentJournal(journal, error)) << error;
        return journal;
    }

    qs_test::ScratchDir m_root;
    qs_test::ChildProcess m_agent;
};

TEST_F(VPNAgentTest, AConfigurationStoredHereIsFoundByAnotherProcessAndTheAgentsStatusesReachBoth)
{
    StartAgent(R"({"start": [{"status": 1}, {"afterMs": 20, "status": 2}]})");
    ASSERT_TRUE(enableVPNPlugin());
    CFRef<VPNConfigurationRef> mine = Created("Gateway A");
    ASSERT_TRUE(mine);
    const std::string id = qs_platform::vpn::ConfigurationId(mine.get());

    qs_test::ChildProcess other;
    ASSERT_TRUE(other.Start({QS_VPN_CONFIGURATION_CHILD, "Gateway A", "2"}, Environment()));
    std::vector<std::string> lines;
    ASSERT_TRUE(other.ReadUntil("ready", &lines)) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines, Contains("found " + id));

    Seen seen;
    VPNConfigurationContext context{0, &seen, nullptr, nullptr, nullptr};
    ASSERT_TRUE(set_vpn_callbacks(mine.get(), OnStatus, OnMessage, &context));
    ASSERT_EQ(start_vpn_connect(mine.get()), 0);
    RunUntilLast();
    EXPECT_EQ(seen.statuses, (std::vector<int>{1, 2}));

    lines.clear();
    ASSERT_TRUE(other.ReadUntil("status 2", &lines)) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines, Contains("status 1"));
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_EQ(get_vpn_connection_status(mine.get()), kVPNStatusConnected);
    EXPECT_THAT(Journal(), Contains("Start " + id));
    reset_vpn_callbacks(mine.get());
}

TEST_F(VPNAgentTest, TheAgentsRefusalsScriptedFailuresAndReportsComeBackToTheCaller)
{
    StartAgent(R"({"refuseStart": {"code": 53}, "failCalls": ["VPNConfigurationSet"]})");
    // A dictionary the agent's script will not let be stored removes the new
    // configuration again.
    EXPECT_FALSE(create_tavio_configuration(CFSTR("Gateway B"), CFSTR("vpn.example.com"), CFSTR("Password"),
                                            CFSTR("alice"), CFSTR("enc:terces"), nullptr, nullptr));
    EXPECT_FALSE(CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(CFSTR("Gateway B"), false)));
    CFRef<VPNConfigurationRef> c = CFRef<VPNConfigurationRef>::Adopt(VPNConfigurationCreate(kType));
    ASSERT_TRUE(c);
    EXPECT_EQ(start_vpn_connect(c.get()), 53);
    const std::string id = qs_platform::vpn::ConfigurationId(c.get());
    EXPECT_THAT(Journal(), Contains("Start " + id + " refused 53"));
    EXPECT_THAT(Journal(), Contains("fail VPNConfigurationSet"));
}

TEST_F(VPNAgentTest, AnErrorMessageAndTheDisconnectReasonOfTheAgentReachThisProcess)
{
    StartAgent(R"({"start": [{"message": 4, "code": 77}, {"reason": "-14990"}, {"status": 0}]})");
    CFRef<VPNConfigurationRef> mine = Created("Gateway C");
    ASSERT_TRUE(mine);
    Seen seen;
    seen.last = 0;
    VPNConfigurationContext context{0, &seen, nullptr, nullptr, nullptr};
    ASSERT_TRUE(set_vpn_callbacks(mine.get(), OnStatus, OnMessage, &context));
    ASSERT_EQ(start_vpn_connect(mine.get()), 0);
    RunUntilLast();
    EXPECT_EQ(seen.messages, std::vector<int>{Tavio::kKorvelVPNConnectionErrorMsg});
    EXPECT_EQ(seen.statuses, std::vector<int>{0});
    CFRef<CFErrorRef> error = CFRef<CFErrorRef>::Adopt(VPNConfigurationCopyLastConnectionError(mine.get()));
    ASSERT_TRUE(error);
    EXPECT_EQ(CFErrorGetCode(error.get()), 77);
    EXPECT_EQ(qs_test::ReadFile(qs_platform::vpn::PasteboardPath(kTavioVPNPluginPasteboard)), "-14990");
    reset_vpn_callbacks(mine.get());
}

TEST_F(VPNAgentTest, ARestartedAgentIsReachedAgainOnTheNextCall)
{
    StartAgent("{}");
    EXPECT_TRUE(CFRef<VPNConfigurationRef>::Adopt(VPNConfigurationCreate(kType)));
    ASSERT_EQ(m_agent.Signal(SIGTERM), 0);
    // Only the new agent can make the call fail.
    StartAgent(R"({"failCalls": ["VPNConfigurationCreate"]})");
    EXPECT_FALSE(CFRef<VPNConfigurationRef>::Adopt(VPNConfigurationCreate(kType)));
    EXPECT_THAT(Journal(), ::testing::ElementsAre("fail VPNConfigurationCreate"));
}

TEST_F(VPNAgentTest, WithoutAnAgentAStartFailsWithANonZeroCode)
{
    CFRef<VPNConfigurationRef> c = CFRef<VPNConfigurationRef>::Adopt(VPNConfigurationCreate(kType));
    ASSERT_TRUE(c);
    EXPECT_EQ(start_vpn_connect(c.get()), kVPNErrorNoPlugin);
}

} // namespace
