#include <algorithm>

#include <gtest/gtest.h>

#include "common/NetworkUtils/MacAddress.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/tests/NetworkWorld.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;

namespace {

using NetworkIfHelperTest = qs_test::NetworkWorld;

std::string MacText(const std::string& raw)
{
    return raw.empty() ? "" : CMacAddress(raw, true).ToString();
}

TEST_F(NetworkIfHelperTest, EnumerationJoinsKernelStoreAndHardwarePorts)
{
    Machine();
    const std::vector<NwIfInfo> got = NetworkIfHelper::GetNetworkInterfaces(true, true);
    // Made-up addresses come from the Wi-Fi base a4 (| 0x02 = a6): +16 for
    // the first VPN-like record (gpd0), +32 for the second (utun1).
    const std::vector<NwIfInfo> want = {
        {"WIRELESS", 0, "en0", "Wi-Fi", "a4:83:e7:00:00:01", "192.168.1.20", false},
        {"WIRED", 0, "en1", "Thunderbolt Ethernet", "00:11:22:33:44:55", "10.0.0.6", false},
        {"VPN", 0, "gpd0", "gpd0", "b6:83:e7:00:00:01", "10.9.0.2", false},
        {"VPN", 0, "utun1", "Corp VPN", "c6:83:e7:00:00:01", "10.8.0.2", false},
        {"WIRELESS", 0, "en0 (IPv6)", "Wi-Fi", "a4:83:e7:00:00:01", "2001:db8::20", true},
    };
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].m_szType, got[i].m_szType) << i;
        EXPECT_EQ(want[i].m_szIfName, got[i].m_szIfName) << i;
        EXPECT_EQ(want[i].m_szDisplayName, got[i].m_szDisplayName) << i;
        EXPECT_EQ(want[i].m_szMacAddress, got[i].m_szMacAddress) << i;
        EXPECT_EQ(want[i].m_szIpAddress, got[i].m_szIpAddress) << i;
        EXPECT_EQ(want[i].m_bIsIPv6, got[i].m_bIsIPv6) << i;
        EXPECT_EQ(0, got[i].m_iIndex);
    }
    // A second enumeration gives the VPN interfaces the same addresses.
    EXPECT_EQ(got, NetworkIfHelper::GetNetworkInterfaces(false, true));
}

TEST_F(NetworkIfHelperTest, WithoutValidOnlyLinkLocalAddressesStayButLoopbackNever)
{
    Machine();
    std::vector<std::string> names;
    for (const NwIfInfo& i : NetworkIfHelper::GetNetworkInterfaces(false, false))
        names.push_back(i.m_szIfName + "=" + i.m_szIpAddress);
    const std::vector<std::string> want = {"en0=192.168.1.20",  "en1=10.0.0.6",   "en2=169.254.3.4",
                                           "gpd0=10.9.0.2",     "utun1=10.8.0.2", "en0 (IPv6)=2001:db8::20",
                                           "en1 (IPv6)=fe80::5"};
    EXPECT_EQ(want, names);
}

TEST_F(NetworkIfHelperTest, FailingAddressListGivesNothingAndLogsOnlyWhenAsked)
{
    Machine();
    ifs.Fail(12);
    qs_test::LogCapture logs;
    EXPECT_TRUE(NetworkIfHelper::GetNetworkInterfaces(false, true).empty());
    EXPECT_FALSE(logs.Contains(L"getifaddrs() failed"));
    EXPECT_TRUE(NetworkIfHelper::GetNetworkInterfaces(true, true).empty());
    EXPECT_TRUE(logs.Contains(L"GetNetworkInterfacesMacOSX: getifaddrs() failed with errno = 12"));
    NwIfInfo info;
    EXPECT_FALSE(NetworkIfHelper::GetNetworkInterfaceInfo("en0", info));
    EXPECT_EQ("", NetworkIfHelper::GetMacAddress(0));
}

TEST_F(NetworkIfHelperTest, HardwarePortNamesAndTypesOverrideTheStore)
{
    ifs.Link("en5", "00:00:00:00:00:05").Inet("en5", "10.5.0.1");
    ifs.Link("en6", "00:00:00:00:00:06").Inet("en6", "10.6.0.1");
    store.Service("S5", "Some Name", "PPP", "Modem", "en5").State("S5", "en5", {"10.5.0.1"});
    // A port line followed by another port line before any device is forgotten.
    HardwarePorts("Hardware Port: Forgotten\nHardware Port: Wi-Fi\nDevice: en5\n"
                  "hardware port: Bluetooth PAN\ndevice: en6\n");
    const auto got = NetworkIfHelper::GetNetworkInterfaces(false, true);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("Wi-Fi", got[0].m_szDisplayName);
    EXPECT_EQ("WIRELESS", got[0].m_szType);
    EXPECT_EQ("Bluetooth PAN", got[1].m_szDisplayName);
    EXPECT_EQ("OTHER", got[1].m_szType);
}

TEST_F(NetworkIfHelperTest, HardwarePortsListedAgainOnlyWhenTheInterfacesChange)
{
    const std::string listing = Cmd("/usr/sbin/networksetup", " -listallhardwareports");
    auto listings = [&] {
        const std::vector<std::string> commands = runner.Commands();
        return std::count(commands.begin(), commands.end(), listing);
    };
    auto displayOf = [](const std::string& name) {
        for (const NwIfInfo& i : NetworkIfHelper::GetNetworkInterfaces(false, true))
            if (i.m_szIfName == name)
                return i.m_szDisplayName;
        return std::string("missing");
    };
    // An interface without addresses that then gets them is the same interface.
    ifs.Link("en5", "00:00:00:00:00:05");
    HardwarePorts("Hardware Port: Ethernet\nDevice: en5\n");
    NwIfInfo one;
    EXPECT_TRUE(NetworkIfHelper::GetNetworkInterfaceInfo("en5", one));
    EXPECT_EQ("Ethernet", one.m_szDisplayName);
    ifs.Inet("en5", "10.5.0.1").Inet6("en5", "fe80::5");
    EXPECT_EQ("Ethernet", displayOf("en5"));
    EXPECT_EQ(1, listings()) << "passes over unchanged interfaces share the listing";

    // Another interface, or another hardware address, asks again.
    HardwarePorts("Hardware Port: Thunderbolt Ethernet\nDevice: en5\n");
    ifs.Link("en6", "00:00:00:00:00:06");
    EXPECT_EQ("Thunderbolt Ethernet", displayOf("en5"));
    EXPECT_EQ(2, listings());
    ifs.Clear();
    ifs.Link("en5", "00:00:00:00:00:55").Inet("en5", "10.5.0.1").Link("en6", "00:00:00:00:00:06");
    HardwarePorts("Hardware Port: USB Ethernet\nDevice: en5\n");
    EXPECT_EQ("USB Ethernet", displayOf("en5"));
    EXPECT_EQ(3, listings());

    // A listing that failed is not kept.
    ifs.Link("en7", "00:00:00:00:00:07");
    runner.Answer(listing, "", 1);
    EXPECT_EQ("en5", displayOf("en5"));
    HardwarePorts("Hardware Port: Ethernet\nDevice: en5\n");
    EXPECT_EQ("Ethernet", displayOf("en5"));
    EXPECT_EQ(5, listings());
}

TEST_F(NetworkIfHelperTest, GlobalProtectAndMissingMacsGetMadeUpAddresses)
{
    ifs.Link("en0", "00:11:22:33:44:55").Inet("en0", "10.0.0.1");
    ifs.Link("en9", "02:50:41:00:01:01").Inet("en9", "10.0.0.9"); // the GlobalProtect address
    ifs.Link("en8", "").Inet("en8", "10.0.0.8");                  // no hardware address
    ifs.Link("en7", "00:00:00:00:00:07").Inet("en7", "10.0.0.7"); // display name mentions gpd
    store.Service("S0", "Wi-Fi", "IEEE80211", "AirPort", "en0").State("S0", "en0", {"10.0.0.1"});
    store.Service("S7", "PanGPD", "Ethernet", "Modem", "en7").State("S7", "en7", {"10.0.0.7"});
    std::map<std::string, std::string> macs;
    for (const NwIfInfo& i : NetworkIfHelper::GetNetworkInterfaces(false, true))
        macs[i.m_szIfName] = i.m_szMacAddress;
    EXPECT_EQ("00:11:22:33:44:55", macs["en0"]);
    EXPECT_EQ("12:11:22:33:44:55", macs["en7"]);
    EXPECT_EQ("22:11:22:33:44:55", macs["en8"]);
    EXPECT_EQ("32:11:22:33:44:55", macs["en9"]);
}

TEST_F(NetworkIfHelperTest, StoreRecordTypeRules)
{
    struct Case {
        const char* hardware;
        const char* type;
        const char* subType;
        const char* ifName;
        const char* display;
        const char* want;
    } cases[] = {
        {"Ethernet", "Ethernet", "", "en0", "LAN", "WIRED"},
        {"Ethernet", "PPP", "", "en0", "LAN", "OTHER"},
        {"Ethernet", "PPP", "", "en0", "USB Ethernet", "WIRED"},
        {"AirPort", "IEEE80211", "", "en1", "x", "WIRELESS"},
        {"Modem", "PPP", "", "en1", "My Wi-Fi", "WIRELESS"},
        {"", "PPP", "L2TP", "ppp0", "Corp", "VPN"},
        {"Modem", "com.x.VPN", "", "en3", "Corp", "VPN"},
        {"Modem", "PPP", "myvpn", "en3", "Corp", "VPN"},
        {"Modem", "PPP", "", "gpd0", "Corp", "VPN"},
        {"Modem", "PPP", "", "en3", "Corp", "OTHER"},
    };
    for (const Case& c : cases) {
        SCNetworkIfInfo info;
        info.m_szHardware = c.hardware;
        info.m_szType = c.type;
        info.m_szSubType = c.subType;
        info.m_szIfName = c.ifName;
        info.m_szDisplayName = c.display;
        EXPECT_EQ(c.want, NetworkIfHelper::GetIfType(info)) << info.toString();
    }
}

TEST_F(NetworkIfHelperTest, VpnDeviceNamePatterns)
{
    struct Case {
        const char* conf;
        const char* device;
        bool vpn;
    } cases[] = {
        {"utun*", "utun3", true},     {"utun*", "xutun3", false},
        {"*tun*", "utun3", true},     {"*tun*", "en0", false},
        {"*0", "en0", true},          {"*0", "en1", false},
        {"ppp0", "ppp0", true},       {"ppp0", "xppp01", true},
        {"\"utun*\"", "utun3", true}, {" UTUN* ", "utun3", true},
        {"utun*", "UTUN3", true},     {"*,**", "utun3", false},
        {"", "utun3", false},         {"en9, ,utun*", "utun3", true},
    };
    for (const Case& c : cases) {
        AgentConf(std::string("VPNDeviceNamesMacOS=") + c.conf + "\n");
        EXPECT_EQ(c.vpn ? "VPN" : "", NetworkIfHelper::DetectInterfaceTypeFromDeviceName(c.device, c.device))
            << c.conf << " / " << c.device;
    }
}

TEST_F(NetworkIfHelperTest, NameRulesAndConfiguredVpnNamesWin)
{
    AgentConf("VPNDeviceNamesMacOS=en4\n");
    EXPECT_EQ("WIRED", NetworkIfHelper::GetIfType("en0", "Thunderbolt Ethernet"));
    EXPECT_EQ("WIRELESS", NetworkIfHelper::GetIfType("en0", "AirPort"));
    EXPECT_EQ("VPN", NetworkIfHelper::GetIfType("en0", "GPD adapter"));
    EXPECT_EQ("", NetworkIfHelper::GetIfType("en0", "Bluetooth PAN"));
    EXPECT_EQ("VPN", NetworkIfHelper::GetIfType("en4", "Thunderbolt Ethernet"));

    // A configured device name makes the enumerated interface a VPN one.
    ifs.Link("en4", "00:00:00:00:00:04").Inet("en4", "10.4.0.1");
    HardwarePorts("Hardware Port: Thunderbolt Ethernet\nDevice: en4\n");
    const auto got = NetworkIfHelper::GetNetworkInterfaces(false, true);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("VPN", got[0].m_szType);
    EXPECT_NE("00:00:00:00:00:04", got[0].m_szMacAddress);
}

TEST_F(NetworkIfHelperTest, OneInterfaceByName)
{
    Machine();
    NwIfInfo info;
    info.m_iIndex = 7;
    ASSERT_TRUE(NetworkIfHelper::GetNetworkInterfaceInfo("EN1", info));
    EXPECT_EQ("en1", info.m_szIfName);
    EXPECT_EQ("00:11:22:33:44:55", info.m_szMacAddress);
    EXPECT_EQ("fe80::5", info.m_szIpAddress); // the last address of either family
    EXPECT_EQ("Thunderbolt Ethernet", info.m_szDisplayName);
    EXPECT_EQ("WIRED", info.m_szType);
    EXPECT_EQ(7, info.m_iIndex);

    // A tunnel without hardware address borrows the first adapter's.
    NwIfInfo tunnel;
    ASSERT_TRUE(NetworkIfHelper::GetNetworkInterfaceInfo("utun1", tunnel));
    EXPECT_EQ("a4:83:e7:00:00:01", tunnel.m_szMacAddress);
    EXPECT_EQ("Corp VPN", tunnel.m_szDisplayName);
    EXPECT_EQ("VPN", tunnel.m_szType);

    NwIfInfo missing;
    missing.m_szDisplayName = "kept";
    qs_test::LogCapture logs;
    EXPECT_FALSE(NetworkIfHelper::GetNetworkInterfaceInfo("en42", missing));
    EXPECT_EQ("kept", missing.m_szDisplayName);
    EXPECT_TRUE(
        logs.Contains(L"GetNetworkInterfaceInfoMacOSX: No network interface found having name - en42"));
}

TEST_F(NetworkIfHelperTest, LinkThatIsDownHasNoActiveAddress)
{
    // Linux keeps the addresses of a switched-off link (no IFF_UP) and of a
    // link without carrier (no IFF_RUNNING); neither is an active interface.
    const unsigned off = qs_test::FakeInterfaceAddresses::kUp & ~IFF_UP;
    const unsigned noCarrier = qs_test::FakeInterfaceAddresses::kUp & ~IFF_RUNNING;
    ifs.Link("en0", "00:00:00:00:00:01").Inet("en0", "10.0.0.1").Inet6("en0", "2001:db8::1");
    ifs.Link("en1", "00:00:00:00:00:02", off).Inet("en1", "10.0.0.2", off).Inet6("en1", "2001:db8::2", off);
    ifs.Link("en2", "00:00:00:00:00:03", noCarrier).Inet("en2", "10.0.0.3", noCarrier);
    std::vector<std::string> names;
    for (const NwIfInfo& i : NetworkIfHelper::GetNetworkInterfaces(false, false))
        names.push_back(i.m_szIfName + "=" + i.m_szIpAddress);
    EXPECT_EQ((std::vector<std::string>{"en0=10.0.0.1", "en0 (IPv6)=2001:db8::1"}), names);

    // Looked up by name, a down interface is still found, without address.
    NwIfInfo down;
    ASSERT_TRUE(NetworkIfHelper::GetNetworkInterfaceInfo("en1", down));
    EXPECT_EQ("00:00:00:00:00:02", down.m_szMacAddress);
    EXPECT_EQ("", down.m_szIpAddress);
}

TEST_F(NetworkIfHelperTest, StoreRecordByName)
{
    Machine();
    SCNetworkIfInfo info;
    ASSERT_TRUE(NetworkIfHelper::GetNetworkInterfaceInfo("EN0", info));
    EXPECT_EQ("S-WIFI", info.m_szServiceId);
    EXPECT_EQ(
        "[Service ID: S-WIFI, Interface Name: en0, Display Name: Wi-Fi, Device Name: en0, Type: IEEE80211, "
        "Sub Type: , Hardware: AirPort, IP Address List: [192.168.1.20] ]",
        info.toString());
    SCNetworkIfInfo none;
    EXPECT_FALSE(NetworkIfHelper::GetNetworkInterfaceInfo("en2", none));
}

TEST_F(NetworkIfHelperTest, StoreThatCannotBeOpenedReachesTheCaller)
{
    Machine();
    store.Refuse(true);
    EXPECT_THROW(NetworkIfHelper::GetNetworkInterfaces(false, true), std::string);
}

TEST_F(NetworkIfHelperTest, AdapterByIndexSkipsLinuxLoopback)
{
    ifs.LinuxLoopback(); // "lo" sorts before "wlan0"
    ifs.Link("wlan0", "00:aa:bb:cc:dd:ee").Link("utun0", "").Link("zz0", "01:02:03:04:05:06");
    EXPECT_EQ("00:aa:bb:cc:dd:ee", MacText(NetworkIfHelper::GetMacAddress(0)));
    EXPECT_EQ("01:02:03:04:05:06", MacText(NetworkIfHelper::GetMacAddress(1)));
    qs_test::LogCapture logs;
    EXPECT_EQ("", NetworkIfHelper::GetMacAddress(2));
    EXPECT_EQ("", NetworkIfHelper::GetMacAddress(-1));
    EXPECT_EQ(2u, logs.Count(L"No ethernet adapters found with specified index"));
}

TEST_F(NetworkIfHelperTest, InterfaceNameToAddressMap)
{
    Machine();
    std::map<std::string, IpAddress> map;
    map["keep"] = IpAddress(std::string("1.2.3.4"));
    NetworkIfHelper::GetInterfaceNameIpAddressMap(map, true);
    std::map<std::string, std::string> texts;
    for (const auto& e : map)
        texts[e.first] = e.second.toString();
    const std::map<std::string, std::string> want = {
        {"en0", "2001:db8::20"}, {"en1", "10.0.0.6"},  {"en2", "169.254.3.4"}, {"gpd0", "10.9.0.2"},
        {"keep", "1.2.3.4"},     {"stf0", "10.7.0.1"}, {"utun1", "10.8.0.2"}};
    EXPECT_EQ(want, texts);

    ifs.Fail(5);
    NetworkIfHelper::GetInterfaceNameIpAddressMap(map, true);
    EXPECT_EQ(want.size(), map.size());
}

TEST(NetworkIfHelperValidity, AddressRules)
{
    EXPECT_FALSE(NetworkIfHelper::IsValidIp("0.0.0.0"));
    EXPECT_FALSE(NetworkIfHelper::IsValidIp("127.0.0.1"));
    EXPECT_FALSE(NetworkIfHelper::IsValidIp("169.254.3.4"));
    EXPECT_TRUE(NetworkIfHelper::IsValidIp("10.0.0.1"));
    EXPECT_TRUE(NetworkIfHelper::IsValidIp("1.2"));
    EXPECT_TRUE(NetworkIfHelper::IsValidIp2(2, "10.1.2.3"));
    EXPECT_FALSE(NetworkIfHelper::IsValidIp2(2, "127.0.0.9"));
    EXPECT_FALSE(NetworkIfHelper::IsValidIp2(30, "fe80::1"));
    EXPECT_FALSE(NetworkIfHelper::IsValidIp2(30, "::1"));
    EXPECT_TRUE(NetworkIfHelper::IsValidIp2(30, "2001:db8::1"));
    // Linux's own AF_INET6 number is not the family the rules know.
    EXPECT_FALSE(NetworkIfHelper::IsValidIp2(10, "2001:db8::1"));
    EXPECT_FALSE(NetworkIfHelper::IsValidIp2(18, "10.1.2.3"));
}

} // namespace
