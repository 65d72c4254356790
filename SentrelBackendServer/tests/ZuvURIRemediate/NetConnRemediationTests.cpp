#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unistd.h>

#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"
#include "SentrelBackendServer/ZuvURIRemediate/NetConnRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/tests/ZuvURIRemediate/NetConnWorld.h"
#include "common/NetworkUtils/KNNotificationCenter.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/CommandRunner.h"
#include "testsupport/backendfakes/RecordingNetConnHelper.h"

using VELMAR_COMMON::NetworkIfHelper;
using VELMAR_COMMON::NwIfInfo;
using VELMAR_COMMON::SCNetworkIfInfo;

namespace {

constexpr uint32_t kFail = 0x80000008u;
constexpr uint32_t kInvalid = 0x80000003u;

class NetConnDisconnectTest : public qs_netconn_test::NetConnWorld {
protected:
    void SetUp() override
    {
        NetConnWorld::SetUp();
        Wireless("en0", "192.168.1.20", "a4:83:e7:00:00:01");
        Wired("en1", "10.0.0.5", "00:11:22:33:44:55");
        // An interface without a configured service.
        ifs.Link("en7", "00:11:22:33:44:99").Inet("en7", "10.0.7.1");
    }
    std::vector<std::string> Switched()
    {
        std::vector<std::string> names;
        for (const auto& call : helper.Calls())
            names.push_back(call.name + (call.enable ? "+" : "-"));
        return names;
    }

    qs_test::RecordingNetConnHelper helper;
    CNetConnRemediationHandlerImpl impl;
};

TEST_F(NetConnDisconnectTest, ReportsWhatWasAndWasNotDisconnected)
{
    struct Case {
        const char* name;
        std::list<std::wstring> names;
        std::wstring disconnected;
        std::wstring notDisconnected;
        uint32_t result;
        std::vector<std::string> switched;
    };
    const std::vector<Case> cases = {
        {"middle one missing", {L"en0", L"en9", L"en1"}, L"en0, en1", L"en9", 1, {"en0-", "en1-"}},
        {"listed twice", {L"en0", L"en0"}, L"en0, en0", L"", 0, {"en0-", "en0-"}},
        {"other letter case", {L"EN1"}, L"EN1", L"", 0, {"en1-"}},
        {"no service", {L"en7"}, L"", L"en7", kFail, {}},
        {"none found", {L"zz0", L"zz1"}, L"", L"zz0, zz1", kFail, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::RecordingNetConnHelper recording;
        std::wstring disconnected = L"old";
        std::wstring notDisconnected = L"old";
        EXPECT_EQ(impl.DisconnectNetworkConnections(TRUE, c.names, disconnected, notDisconnected), c.result);
        EXPECT_EQ(disconnected, c.disconnected);
        EXPECT_EQ(notDisconnected, c.notDisconnected);
        std::vector<std::string> switched;
        for (const auto& call : recording.Calls())
            switched.push_back(call.name + (call.enable ? "+" : "-"));
        EXPECT_EQ(switched, c.switched);
    }
}

TEST_F(NetConnDisconnectTest, FailedSwitchAndEmptyList)
{
    helper.Answer("en1", false, false);
    std::wstring disconnected;
    std::wstring notDisconnected;
    EXPECT_EQ(impl.DisconnectNetworkConnections(TRUE, {L"en0", L"en1"}, disconnected, notDisconnected), 1u);
    EXPECT_EQ(disconnected, L"en0");
    EXPECT_EQ(notDisconnected, L"en1");

    disconnected = L"keep";
    notDisconnected = L"keep too";
    EXPECT_EQ(impl.DisconnectNetworkConnections(TRUE, {}, disconnected, notDisconnected), kInvalid);
    EXPECT_EQ(disconnected, L"keep");
    EXPECT_EQ(notDisconnected, L"keep too");
}

TEST_F(NetConnDisconnectTest, CompositeForwardsToTheImplementation)
{
    CZuvURIRemediationHandler composite;
    std::wstring disconnected;
    std::wstring notDisconnected = L"x";
    EXPECT_EQ(composite.DisconnectNetworkConnections(TRUE, {L"en0"}, disconnected, notDisconnected), 0u);
    EXPECT_EQ(disconnected, L"en0");
    EXPECT_EQ(Switched(), (std::vector<std::string>{"en0-"}));
    EXPECT_EQ(composite.DisconnectNetworkConnections(TRUE, {}, disconnected, notDisconnected), kInvalid);
}

// A receiver of the external VPN notice.
class VpnNoticeCatcher {
public:
    VpnNoticeCatcher() { m_center.RegisterNotification(KN_EXTERNAL_VPN_NOTIFICATION, this, &Callback); }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }

private:
    static void Callback(void* self, CFStringRef, const void*, CFDictionaryRef)
    {
        auto* catcher = static_cast<VpnNoticeCatcher*>(self);
        std::lock_guard<std::mutex> lock(catcher->m_mutex);
        ++catcher->m_count;
        catcher->m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
    C_KNNotificationCenter m_center;
};

// The helper with a user database of its own.
class KnownUsersNetConnHelper : public CNetConnHelper {
public:
    std::map<std::string, uid_t> users;

protected:
    bool UserId(const std::string& user, uid_t& uid) override
    {
        const auto found = users.find(user);
        if (found == users.end())
            return false;
        uid = found->second;
        return true;
    }
};

class NetConnHelperTest : public qs_netconn_test::NetConnWorld {
protected:
    static NwIfInfo Vpn(const std::string& name)
    {
        NwIfInfo record;
        record.m_szIfName = name;
        record.m_szType = NetworkIfHelper::AT_VPN;
        return record;
    }
    static SCNetworkIfInfo Service(const std::string& subType)
    {
        SCNetworkIfInfo service;
        service.m_szIfName = "utun3";
        service.m_szSubType = subType;
        return service;
    }
    std::string Launchctl(const std::string& verb, const std::string& agent)
    {
        const std::string tool = Cmd("/bin/launchctl", "");
        return tool + " bsexec '321' " + tool + " " + verb + " '" + root.Path() +
               "/Library/LaunchAgents/com.paloaltonetworks.gp." + agent + ".plist'";
    }
    std::string Ps() { return Cmd("/bin/ps", " axo pid=,uid=,comm="); }

    KnownUsersNetConnHelper helper;
};

TEST_F(NetConnHelperTest, VpnClientsByServiceSubType)
{
    const std::string anyConnect = Cmd("/opt/cisco/anyconnect/bin/vpn", " disconnect > /dev/null 2>&1");
    runner.Answer(anyConnect, "", 0);
    {
        VpnNoticeCatcher catcher;
        EXPECT_TRUE(helper.ChangeNetworkInterfaceStatus(Vpn("utun3"), Service("com.Korvel.vpn"), false));
        EXPECT_TRUE(helper.ChangeNetworkInterfaceStatus(Vpn("utun3"), Service("com.korvel.vpn"), true));
        EXPECT_TRUE(catcher.WaitFor(2));
    }
    EXPECT_TRUE(runner.Commands().empty());

    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("utun3"), Service("com.cisco.anyconnect"), true));
    EXPECT_TRUE(runner.Commands().empty());
    EXPECT_TRUE(
        helper.ChangeNetworkInterfaceStatus(Vpn("utun3"), Service("com.Cisco.AnyConnect.vpn"), false));
    ASSERT_EQ(runner.Commands(), (std::vector<std::string>{anyConnect}));
    EXPECT_GT(runner.Timeouts()[0].count(), 0);
    runner.Answer(anyConnect, "", 1);
    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("utun3"), Service("com.cisco.anyconnect"), false));

    for (bool enable : {true, false})
        EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("utun3"), Service("com.example.l2tp"), enable));
    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn(""), Service("com.korvel.vpn"), false));
    EXPECT_EQ(runner.Commands().size(), 2u);
}

TEST_F(NetConnHelperTest, GlobalProtectAgentsInTheLoginWindowContext)
{
    const SCNetworkIfInfo gp = Service("com.paloaltonetworks.GlobalProtect.gpd.pan");
    // Nobody at the console: nothing runs.
    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("gpd0"), gp, false));
    EXPECT_TRUE(runner.Commands().empty());

    // A name longer than the 8 characters that ps prints of a user name.
    VELMAR_COMMON::PinConsoleUser("alice.appleseed");
    helper.users = {{"alice", 501}, {"alice.appleseed", 502}};
    runner.Answer(Ps(),
                  "  1     0 /sbin/launchd\n"
                  "300   501 /System/Library/CoreServices/loginwindow.app/Contents/MacOS/loginwindow\n"
                  "321   502 /System/Library/CoreServices/loginwindow.app/Contents/MacOS/loginwindow\n");
    runner.Answer(Launchctl("unload", "pangpa"), "", 1);
    runner.Answer(Launchctl("unload", "pangps"), "", 0);
    EXPECT_TRUE(helper.ChangeNetworkInterfaceStatus(Vpn("gpd0"), gp, false));
    EXPECT_EQ(runner.Commands(),
              (std::vector<std::string>{Ps(), Launchctl("unload", "pangpa"), Launchctl("unload", "pangps")}));

    // Both loads fail.
    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("gpd0"), gp, true));
    EXPECT_EQ(runner.Commands().back(), Launchctl("load", "pangps"));

    // No unique login window: no launchctl command.
    runner.Answer(Ps(), "321 502 loginwindow\n322 502 loginwindow\n");
    const std::size_t before = runner.Commands().size();
    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("gpd0"), gp, false));
    EXPECT_EQ(runner.Commands().size(), before + 1);

    // A console user the user database does not know: not even ps runs.
    VELMAR_COMMON::PinConsoleUser("ghost");
    EXPECT_FALSE(helper.ChangeNetworkInterfaceStatus(Vpn("gpd0"), gp, false));
    EXPECT_EQ(runner.Commands().size(), before + 1);
}

TEST(NetConnHelperPid, LoginWindowOfTheUserExactly)
{
    struct Case {
        const char* output;
        const char* pid;
    };
    const Case cases[] = {
        {"12 501 /x/loginwindow\n", "12"},
        {"   12   501 loginwindow\n", "12"},
        {"12 5010 loginwindow\n13 50 loginwindow\n14 0501 loginwindow\n", ""},
        {"12 alice loginwindow\n13 alice+ loginwindow\n", ""},
        {"12 501 loginwindowd\n13 501 /x/notloginwindow\n", ""},
        {"12 501 loginwindow\n13 501 loginwindow\n", ""},
        {"x1 501 loginwindow\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNetConnHelper::FindLoginWindowPid(c.output, 501), c.pid) << c.output;
}

TEST(LaunchctlStandIn, BsexecRunsTheProgramWhileTheNamedProcessLives)
{
    const std::string launchctl = VELMAR_COMMON::ToolPaths::Command("/bin/launchctl");
    const std::string self = std::to_string(::getpid());
    EXPECT_EQ(VELMAR_COMMON::RunCommand(launchctl + " bsexec " + self + " /bin/sh -c 'exit 3'").exitStatus,
              3);
    EXPECT_EQ(VELMAR_COMMON::RunCommand(launchctl + " bsexec 999999999 /bin/true").exitStatus, 1);
    EXPECT_EQ(VELMAR_COMMON::RunCommand(launchctl + " bsexec " + self + " true").exitStatus, 64);
}

} // namespace
