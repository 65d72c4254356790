#include <algorithm>

#include <gtest/gtest.h>

#include "common/NetworkUtils/SystemConfigHelper.h"
#include "common/tests/NetworkWorld.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;

namespace {

using SystemConfigHelperTest = qs_test::NetworkWorld;

std::map<std::string, SCNetworkIfInfo> List(bool log = true)
{
    return SystemConfigHelper(true).GetNetworkInterfaceInfoList(log);
}

// Not a namespace-scope copy: the constant may not be built yet when this
// file's statics are.
std::string Cisco()
{
    return SystemConfigHelper::CISCO_VPN_STATS_CMD;
}

TEST_F(SystemConfigHelperTest, OpensTheStoreByItsName)
{
    SystemConfigHelper reader(false);
    EXPECT_EQ(std::vector<std::string>{"QuillgateSentrelInterfaceInfoCache"}, store.Names());
    store.Refuse(true);
    try {
        SystemConfigHelper refused(true);
        FAIL() << "no exception";
    } catch (const std::string& text) {
        EXPECT_EQ("Failed to create Dynamic Store Cache", text);
    }
}

TEST_F(SystemConfigHelperTest, EmptyStoreOrNoKeyListGivesAnEmptyResult)
{
    std::map<std::string, SCNetworkIfInfo> services;
    {
        qs_test::LogCapture logs;
        SystemConfigHelper reader(true);
        EXPECT_TRUE(reader.ReadNetworkInterfaceSetup(services));
        EXPECT_TRUE(reader.ReadNetworkInterfaceState(services));
        EXPECT_TRUE(
            logs.Contains(L"ReadNetworkInterfaceSetup: No Network Interface Service found in Dynamic Store"));
    }
    EXPECT_TRUE(services.empty());
    EXPECT_TRUE(List().empty());
    Machine();
    store.NoKeyList(true);
    EXPECT_TRUE(List().empty());
}

TEST_F(SystemConfigHelperTest, ConfiguredServicesUnderTheirInterfaces)
{
    Machine();
    store.Service("S-OFF", "Thunderbolt Bridge", "Bridge", "Ethernet", "bridge0"); // no state: not returned
    const auto result = List();
    ASSERT_EQ(3u, result.size());
    const SCNetworkIfInfo& wifi = result.at("en0");
    EXPECT_EQ("S-WIFI", wifi.m_szServiceId);
    EXPECT_EQ("Wi-Fi", wifi.m_szDisplayName);
    EXPECT_EQ("IEEE80211", wifi.m_szType);
    EXPECT_EQ("AirPort", wifi.m_szHardware);
    EXPECT_EQ("en0", wifi.m_szDeviceName);
    EXPECT_EQ((std::list<std::string>{"192.168.1.20"}), result.at("en0").m_lstIpAddressList);
    EXPECT_EQ((std::list<std::string>{"10.0.0.5", "10.0.0.6"}), result.at("en1").m_lstIpAddressList);
    // The VPN service without addresses takes the tunnel interface that
    // carries the address the network-connection tool reports.
    const SCNetworkIfInfo& vpn = result.at("utun1");
    EXPECT_EQ("S-VPN", vpn.m_szServiceId);
    EXPECT_EQ("L2TP", vpn.m_szSubType);
    EXPECT_EQ((std::list<std::string>{"10.8.0.2"}), vpn.m_lstIpAddressList);
}

TEST_F(SystemConfigHelperTest, VpnServiceWhoseTunnelIsNotFoundStandsUnderTheEmptyName)
{
    Machine();
    runner.Answer(Cmd("/usr/sbin/scutil", " --nc status 'S-VPN'"),
                  "IPv4 : <dictionary> {\n Addresses : <array> {\n 0 : 10.99.0.1\n }\n");
    const auto result = List();
    ASSERT_EQ(1u, result.count(""));
    EXPECT_EQ("S-VPN", result.at("").m_szServiceId);
    EXPECT_TRUE(result.at("").m_lstIpAddressList.empty());

    // A tunnel that is down leaves the service out.
    runner.Answer(Cmd("/usr/sbin/scutil", " --nc status 'S-VPN'"), "Disconnected\n");
    EXPECT_EQ(0u, List().count(""));
}

TEST_F(SystemConfigHelperTest, VpnListAskedOnlyForAServiceWithoutAddresses)
{
    const std::string listCommand = Cmd("/usr/sbin/scutil", " --nc list");
    auto listings = [&] {
        const std::vector<std::string> commands = runner.Commands();
        return std::count(commands.begin(), commands.end(), listCommand);
    };
    store.Service("S-ETH", "Ethernet", "Ethernet", "Ethernet", "en1").State("S-ETH", "en1", {"10.0.0.5"});
    EXPECT_EQ(1u, List().size());
    EXPECT_EQ(0, listings());

    // Two services without addresses share one listing.
    store.Service("S-OFF", "Off", "Ethernet", "Ethernet", "en7");
    store.Service("S-OFF2", "Off too", "Ethernet", "Ethernet", "en8");
    List();
    EXPECT_EQ(1, listings());
}

TEST_F(SystemConfigHelperTest, TwoServicesOnOneInterfaceLeaveTheLastById)
{
    store.Service("B", "Second", "Ethernet", "Ethernet", "en0").State("B", "en0", {"10.0.0.2"});
    store.Service("A", "First", "Ethernet", "Ethernet", "en0").State("A", "en0", {"10.0.0.1"});
    const auto result = List();
    ASSERT_EQ(1u, result.size());
    EXPECT_EQ("B", result.at("en0").m_szServiceId);
}

TEST_F(SystemConfigHelperTest, StateOnlyServicesOfOutsideVpnClients)
{
    ifs.Link("utun3", "").Inet("utun3", "10.20.0.7").Link("en0", "00:00:00:00:00:01").Inet("en0", "10.0.0.1");
    store.State("com.cisco.anyconnect", "utun9", {"10.20.0.99"});
    store.State("COM.CISCO.ANYCONNECT.2", "", {"10.30.0.1"});
    store.State("com.paloaltonetworks.GlobalProtect.gpd.pan", "gpd0", {"10.40.0.1"});
    store.State("Some.Other.VPN", "utun7", {"10.50.0.1"});
    runner.Answer(Cisco(), "    Client Address (IPv4):       10.20.0.7\n");
    const auto result = List();

    const SCNetworkIfInfo& cisco = result.at("utun3");
    EXPECT_EQ((std::list<std::string>{"10.20.0.7"}), cisco.m_lstIpAddressList);
    EXPECT_EQ("cisco.anyconnect", cisco.m_szSubType);
    EXPECT_EQ("cisco.anyconnect", cisco.m_szDisplayName);
    // Both AnyConnect services match utun3: the later id (by byte order)
    // holds the name, written as the store has it.
    EXPECT_EQ("com.cisco.anyconnect", cisco.m_szServiceId);

    EXPECT_EQ("gpd.pan", result.at("gpd0").m_szSubType);
    EXPECT_EQ("gpd.pan", result.at("gpd0").m_szDisplayName);
    EXPECT_EQ("some.other.vpn", result.at("utun7").m_szSubType);
    EXPECT_EQ("some.other.vpn", result.at("utun7").m_szDisplayName);
    EXPECT_EQ("Some.Other.VPN", result.at("utun7").m_szServiceId);
}

TEST_F(SystemConfigHelperTest, AnyConnectWithoutUsableAddressKeepsTheStoreState)
{
    ifs.Link("utun3", "").Inet("utun3", "10.20.0.7");
    store.State("COM.CISCO.ANYCONNECT", "utun9", {"10.20.0.99"});
    for (const char* output :
         {"", "    Client Address (IPv4): not-an-address\n", "Client Address (IPv4): 10.1.1.1\n"}) {
        runner.Answer(Cisco(), output);
        qs_test::LogCapture logs;
        const auto result = List();
        ASSERT_EQ(1u, result.count("utun9")) << output;
        EXPECT_EQ("COM.CISCO.ANYCONNECT", result.at("utun9").m_szServiceId);
        EXPECT_EQ("cisco.anyconnect", result.at("utun9").m_szSubType);
        EXPECT_EQ((std::list<std::string>{"10.20.0.99"}), result.at("utun9").m_lstIpAddressList);
        EXPECT_EQ(std::string(output).find("not-an") != std::string::npos,
                  logs.Contains(L"GetCiscoVPNIPAddress: Invalid IP Address - "));
    }
}

TEST_F(SystemConfigHelperTest, OverlongStoreTextsFailTheirConversion)
{
    const std::string longName(256, 'n');
    store.Service("S1", longName, "Ethernet", "Ethernet", "en0")
        .State("S1", "en0", {"10.0.0.1", std::string(300, '1')});
    const auto result = List();
    ASSERT_EQ(1u, result.count("en0"));
    EXPECT_EQ("", result.at("en0").m_szDisplayName);
    EXPECT_EQ((std::list<std::string>{"10.0.0.1"}), result.at("en0").m_lstIpAddressList);
}

TEST_F(SystemConfigHelperTest, LogSwitches)
{
    Machine();
    store.Service("S-OFF", "Off", "Ethernet", "Ethernet", "en7");
    qs_test::LogCapture logs;
    SystemConfigHelper(false).GetNetworkInterfaceInfoList(true);
    EXPECT_TRUE(logs.Contains(L"GetNetworkInterfaceInfoList: Sys Config Network Interface Info: "));
    EXPECT_TRUE(
        logs.Contains(L"GetNetworkInterfaceInfoList: Service ID S-OFF not found in vpn interface list"));
    EXPECT_TRUE(logs.Contains(L"GetInterfaceNameIpAddressMap: Found Adapter. Name: en0"));
    logs.Clear();
    SystemConfigHelper(true).GetNetworkInterfaceInfoList(false);
    EXPECT_FALSE(logs.Contains(L"GetNetworkInterfaceInfoList:"));
    EXPECT_FALSE(logs.Contains(L"GetInterfaceNameIpAddressMap:"));

    store.NoKeyList(true);
    logs.Clear();
    SystemConfigHelper(false).GetNetworkInterfaceInfoList(true);
    EXPECT_FALSE(logs.Contains(L"No Network Interface Service found in Dynamic Store"));
    EXPECT_FALSE(logs.Contains(L"could not be listed"));
    SystemConfigHelper(true).GetNetworkInterfaceInfoList(false);
    EXPECT_TRUE(
        logs.Contains(L"ReadNetworkInterfaceSetup: No Network Interface Service found in Dynamic Store"));
    EXPECT_TRUE(logs.Contains(L"ReadNetworkInterfaceState: The Dynamic Store's keys could not be listed"));
}

TEST(SystemConfigHelperParse, ServiceIdFromKey)
{
    std::string id;
    EXPECT_TRUE(SystemConfigHelper::ParseComponent("Setup:/Network/Service/ABC-1/Interface",
                                                   "Setup:/Network/Service/", id));
    EXPECT_EQ("ABC-1", id);
    EXPECT_FALSE(
        SystemConfigHelper::ParseComponent("Setup:/Network/Service/ABC-1", "Setup:/Network/Service/", id));
    EXPECT_FALSE(SystemConfigHelper::ParseComponent("State:/Network/Service/ABC-1/IPv4",
                                                    "Setup:/Network/Service/", id));
}

} // namespace
