#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/NetworkUtils/SystemConfigHelper.h"
#include "common/tests/NetworkWorld.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;

namespace {

using NetworkIfControlTest = qs_test::NetworkWorld;

NwIfInfo If(const std::string& type, const std::string& name)
{
    return NwIfInfo(type, 0, name, name, "", "", false);
}

// Each operation sends the command text exactly as written for macOS when the
// tool table maps the tool to its macOS folder.
TEST_F(NetworkIfControlTest, CommandTexts)
{
    struct Case {
        const char* toolsDir;
        std::function<void()> run;
        std::string want;
    } cases[] = {
        {"/sbin", [] { NetworkIfHelper::ChangeNetworkIfStatus(If("WIRED", "en0"), false); },
         "/sbin/ifconfig 'en0' down"},
        {"/sbin", [] { NetworkIfHelper::ChangeNetworkIfStatus(If("WIRED", "en0"), true); },
         "/sbin/ifconfig 'en0' up"},
        {"/sbin", [] { NetworkIfHelper::ChangeNetworkIfStatus(If("wireless", "en1"), false); },
         "/sbin/ifconfig 'en1' down"},
        {"/sbin", [] { NetworkIfHelper::SetPortStatus("it's", "down"); }, "/sbin/ifconfig 'it'\\''s' down"},
        {"/usr/sbin", [] { NetworkIfHelper::ChangeNetworkIfStatus(If("WIRELESS", "en1"), false); },
         "/usr/sbin/networksetup  -setairportpower 'en1' off"},
        {"/usr/sbin", [] { NetworkIfHelper::ChangeNetworkIfStatus(If("WIRELESS", "en1"), true); },
         "/usr/sbin/networksetup  -setairportpower 'en1' on"},
        {"/usr/sbin",
         [] {
             std::vector<std::string> v;
             NetworkIfHelper::PopulateVPNInterfaceInfo(v);
         },
         "/usr/sbin/scutil --nc list"},
        {"/usr/sbin",
         [] {
             std::vector<std::string> v;
             NetworkIfHelper::GetVPNInterfaceIPAddressesForService("A B'C", v);
         },
         "/usr/sbin/scutil --nc status 'A B'\\''C'"},
        {"/usr/sbin", [] { NetworkIfHelper::GetNetworkInterfaces(false, true); },
         "/usr/sbin/networksetup -listallhardwareports"},
        {"/usr/sbin", [] { SystemConfigHelper(false).GetCiscoVPNIPAddress(); },
         "/opt/cisco/anyconnect/bin/vpn  stats | grep -i \"Client Address (IPv4):\""},
        {"/usr/sbin",
         [] {
             std::string a, b;
             HostInfoUtil::GetHardwareIDAndSerialNumber(a, b);
         },
         "/usr/sbin/system_profiler SPHardwareDataType -xml"},
        {"/usr/bin", [] { HostInfoUtil::IsSnowLeopardOrAbove(); }, "/usr/bin/sw_vers -productVersion"},
    };
    for (const Case& c : cases) {
        ToolPaths::SetToolsDir(c.toolsDir);
        runner.Answer(Cmd("/usr/bin/sw_vers", " -productVersion"), "10.15.7\n");
        const size_t before = runner.Commands().size();
        c.run();
        const auto commands = runner.Commands();
        std::vector<std::string> sent(commands.begin() + static_cast<long>(before), commands.end());
        EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), c.want)) << c.want;
    }
}

TEST_F(NetworkIfControlTest, WifiPowerBefore106LeavesTheDeviceOut)
{
    ToolPaths::SetToolsDir("/usr/sbin");
    runner.Answer(Cmd("/usr/bin/sw_vers", " -productVersion"), "10.5.8\n");
    runner.Answer("/usr/sbin/networksetup  -setairportpower off", "");
    EXPECT_TRUE(NetworkIfHelper::ChangeNetworkIfStatus(If("WIRELESS", "en1"), false));
    EXPECT_EQ("/usr/sbin/networksetup  -setairportpower off", runner.Commands().back());
}

// Switching reports what the tool did: a tool that cannot start, fails or
// hangs is no success.
TEST_F(NetworkIfControlTest, SwitchingReportsTheToolsResult)
{
    const std::string ifconfig = Cmd("/sbin/ifconfig", " 'en0' down");
    const std::string airport = Cmd("/usr/sbin/networksetup", "  -setairportpower 'en1' off");
    runner.Answer(Cmd("/usr/bin/sw_vers", " -productVersion"), "11.2\n");
    struct Case {
        int exitStatus;
        bool started;
        bool timedOut;
        bool want;
    } cases[] = {
        {0, true, false, true}, {1, true, false, false}, {-1, false, false, false}, {0, true, true, false}};
    for (const Case& c : cases) {
        CommandResult r;
        r.started = c.started;
        r.exitStatus = c.exitStatus;
        r.timedOut = c.timedOut;
        r.output = "ifconfig: interface en0 does not exist";
        runner.Answer(ifconfig, r);
        runner.Answer(airport, r);
        qs_test::LogCapture logs;
        EXPECT_EQ(c.want, NetworkIfHelper::ChangeNetworkIfStatus(If("WIRED", "en0"), false)) << c.exitStatus;
        EXPECT_EQ(c.want, NetworkIfHelper::ChangeNetworkIfStatus(If("WIRELESS", "en1"), false))
            << c.exitStatus;
        EXPECT_EQ(!c.want,
                  logs.Contains(L"SetPortStatus: Setting port status to down failed for en0 Error - "));
        EXPECT_EQ(!c.want, logs.Contains(L"SetAirportPower: Error enabling Airport interface: en1 Error - "));
    }
    EXPECT_FALSE(NetworkIfHelper::ReleaseIP("en0"));
    EXPECT_FALSE(NetworkIfHelper::RenewIP("en0"));
}

TEST_F(NetworkIfControlTest, VpnServiceList)
{
    const std::string list = Cmd("/usr/sbin/scutil", " --nc list");
    runner.Answer(list, "Available network connection services in the current set (*=enabled):\n"
                        "* (Connected)   A-1 PPP --> L2TP \"Office\" [PPP/L2TP]\n"
                        "  * (Disconnected)   B-2 VPN (com.x) \"Corp\" [VPN:com.x]  \r\n"
                        "* (Connected)   C-3 VPN (com.y) \"Lab\" [VPN:com.y]\n");
    std::vector<std::string> lines = {"kept"};
    ASSERT_TRUE(NetworkIfHelper::PopulateVPNInterfaceInfo(lines));
    const std::vector<std::string> want = {"kept", "* (Disconnected)   B-2 VPN (com.x) \"Corp\" [VPN:com.x]",
                                           "* (Connected)   C-3 VPN (com.y) \"Lab\" [VPN:com.y]"};
    EXPECT_EQ(want, lines);

    runner.Answer(list, "");
    EXPECT_FALSE(NetworkIfHelper::PopulateVPNInterfaceInfo(lines));
    runner.FailToStart(list);
    EXPECT_FALSE(NetworkIfHelper::PopulateVPNInterfaceInfo(lines));
}

TEST_F(NetworkIfControlTest, VpnTunnelAddresses)
{
    const std::string status = Cmd("/usr/sbin/scutil", " --nc status 'S-1'");
    struct Case {
        const char* output;
        bool ok;
        std::vector<std::string> want;
    } cases[] = {
        {"Connected\n<dictionary> {\n  IPv4 : <dictionary> {\n    Addresses : <array> {\n      0 : "
         "10.10.1.5\n"
         "      1 : 10.10.1.6\n      2 : bogus\n      no colon\n      3 :   \n    }\n  }\n}\n",
         true,
         {"10.10.1.5", "10.10.1.6"}},
        {"<dictionary> {\n  IPv4 : <dictionary> {\n    Addresses : <array> {\n      0 : 2001:db8::7\n    }\n",
         true,
         {"2001:db8::7"}},
        {"<dictionary> {\n  IPv4 : <dictionary> {\n    Router : 10.0.0.1\n  }\n}\n", false, {}},
        {"Disconnected\n<dictionary> {\n  Status : 0\n}\n", false, {}},
        {"IPv4 : <dictionary> {\n Addresses : <array> {\n 0 : 10.1.1.1\n", false, {}},
        {"IPv4 : <dictionary> {\n Addresses : <array> {  \n }\n", false, {}},
        {"", false, {}},
        {"Addresses : <array> {\n 0 : 10.1.1.1\n }\n IPv4 : <dictionary> {\n }\n", false, {}},
    };
    for (const Case& c : cases) {
        runner.Answer(status, c.output);
        qs_test::LogCapture logs;
        std::vector<std::string> got;
        EXPECT_EQ(c.ok, NetworkIfHelper::GetVPNInterfaceIPAddressesForService("S-1", got)) << c.output;
        EXPECT_EQ(c.want, got) << c.output;
        if (std::string(c.output).find("bogus") != std::string::npos) {
            EXPECT_TRUE(logs.Contains(L"Failed to get VPN interface IP address. Exception caught - "));
        }
    }
    std::vector<std::string> none;
    EXPECT_FALSE(NetworkIfHelper::GetVPNInterfaceIPAddressesForService("", none));
    runner.FailToStart(status);
    EXPECT_FALSE(NetworkIfHelper::GetVPNInterfaceIPAddressesForService("S-1", none));
}

TEST_F(NetworkIfControlTest, MadeUpVpnAddresses)
{
    const std::map<std::string, std::string> types = {
        {"en0", "WIRED"}, {"en1", "WIRELESS"}, {"en2", "WIRELESS"}};
    const std::map<std::string, std::string> macs = {
        {"en0", "aa:aa:aa:aa:aa:aa"}, {"en1", "00:11:22:33:44:55"}, {"en2", "66:66:66:66:66:66"}};
    EXPECT_EQ("12:11:22:33:44:55", NetworkIfHelper::GetMacAddressForVPN("utun0", types, macs));
    EXPECT_EQ("22:11:22:33:44:55", NetworkIfHelper::GetMacAddressForVPN("utun1", types, macs));
    EXPECT_EQ("12:11:22:33:44:55", NetworkIfHelper::GetMacAddressForVPN("utun0", {}, {}));
    EXPECT_EQ("32:11:22:33:44:55", NetworkIfHelper::GetMacAddressForVPN("utun2", types, macs));

    // Wired when there is no Wi-Fi base; the first byte wraps at 256.
    NetworkIfHelper::ResetMacAddressesForVPN();
    EXPECT_EQ("02:00:00:00:00:01",
              NetworkIfHelper::GetMacAddressForVPN("ppp0", {{"en0", "WIRED"}, {"en1", "WIRELESS"}},
                                                   {{"en0", "f2:00:00:00:00:01"}, {"en1", ""}}));

    // Adapter 0 of the kernel list as the last base; without it nothing is
    // given and nothing counted.
    NetworkIfHelper::ResetMacAddressesForVPN();
    EXPECT_EQ("", NetworkIfHelper::GetMacAddressForVPN("utun5", {{"en0", "OTHER"}},
                                                       {{"en0", "00:00:00:00:00:09"}}));
    ifs.Link("en3", "40:00:00:00:00:03");
    EXPECT_EQ("52:00:00:00:00:03", NetworkIfHelper::GetMacAddressForVPN("utun5", {}, {}));

    // A base that is no hardware address is given as it is.
    EXPECT_EQ("not-a-mac",
              NetworkIfHelper::GetMacAddressForVPN("utun6", {{"x", "WIRED"}}, {{"x", "not-a-mac"}}));
}

// The first byte alone has only 15 free steps; more names must still get
// distinct addresses, none of them the base itself.
TEST_F(NetworkIfControlTest, MadeUpAddressesDoNotCollideFor64Interfaces)
{
    for (const std::string base : {"02:11:22:33:44:55", "00:11:22:33:44:ff", "f2:00:00:00:00:00"}) {
        NetworkIfHelper::ResetMacAddressesForVPN();
        const std::map<std::string, std::string> types = {{"en0", "WIRELESS"}};
        const std::map<std::string, std::string> macs = {{"en0", base}};
        std::set<std::string> seen;
        for (int i = 0; i < 64; ++i) {
            const std::string mac =
                NetworkIfHelper::GetMacAddressForVPN("utun" + std::to_string(i), types, macs);
            ASSERT_EQ(17u, mac.size());
            EXPECT_NE(base, mac);
            EXPECT_TRUE(seen.insert(mac).second) << base << " #" << i << " " << mac;
            EXPECT_EQ(0x02, std::stoi(mac.substr(0, 2), nullptr, 16) & 0x02);
        }
    }
}

TEST_F(NetworkIfControlTest, MadeUpAddressesUnderConcurrentCallers)
{
    const std::map<std::string, std::string> types = {{"en0", "WIRELESS"}};
    const std::map<std::string, std::string> macs = {{"en0", "00:11:22:33:44:55"}};
    const int kThreads = 8;
    const int kNames = 48;
    std::vector<std::map<std::string, std::string>> results(kThreads);
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(m);
                ++ready;
                cv.notify_all();
                cv.wait(lock, [&] { return go; });
            }
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < kNames; ++i) {
                    const std::string name = "utun" + std::to_string((i + t * 7) % kNames);
                    results[t][name] = NetworkIfHelper::GetMacAddressForVPN(name, types, macs);
                }
        });
    }
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready == kThreads; });
        go = true;
    }
    cv.notify_all();
    for (auto& th : threads)
        th.join();
    std::set<std::string> distinct;
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(results[0], results[t]);
    for (const auto& e : results[0])
        distinct.insert(e.second);
    EXPECT_EQ(static_cast<size_t>(kNames), distinct.size());
    // Every name took one number: the next one is kNames + 1.
    const std::string next = NetworkIfHelper::GetMacAddressForVPN("fresh", types, macs);
    EXPECT_EQ(0, distinct.count(next));
}

TEST_F(NetworkIfControlTest, Ipv6AddressesByAdapter)
{
    ifs.LinuxLoopback();
    ifs.Link("en0", "00:11:22:33:44:55").Link("utun2", "");
    ifs.Inet6("en0", "fe80::1").Inet6("en0", "2001:db8::1").Inet6("en0", "2001:db8::2");
    ifs.Inet6("utun2", "fd00::9").Inet6("stf0", "2002::1").Inet("en0", "10.0.0.1");
    std::map<std::string, std::list<std::string>> out;
    NetworkIfHelper::GetIPv6Interfaces(out);
    const std::map<std::string, std::list<std::string>> want = {
        {"", {"fd00::9"}}, {"00:11:22:33:44:55", {"2001:db8::1", "2001:db8::2"}}};
    EXPECT_EQ(want, out);

    ifs.Fail(9);
    std::map<std::string, std::list<std::string>> untouched;
    NetworkIfHelper::GetIPv6Interfaces(untouched);
    EXPECT_TRUE(untouched.empty());
}

} // namespace
