#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Tavio/common/services/NetworkUtils.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/tavio/RecordingLogSink.h"
#include "testsupport/tavio/TavioFakes.h"

namespace {

using qs_platform::SCDictionary;

struct FixedWifi : Tavio::WifiInfoSource {
    Tavio::WifiFacts facts;
    Tavio::WifiFacts defaultInterfaceFacts() override { return facts; }
};

SCDictionary Addresses(std::initializer_list<std::string> addresses)
{
    SCDictionary dict;
    dict.arrays["Addresses"] = addresses;
    return dict;
}

class NetworkUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_tavio::ClearLoggedLines();
        qs_settings::Set("SystemFactsRoot", facts.Path());
        facts.Write("etc/os-release", "NAME=\"Test\"\nVERSION_ID=\"12.4\"\n");
        Tavio::NetworkUtils::setWifiInfoSource(wifi);
        qs_platform::SetSCDynamicStoreFactory([this](const std::string& name) {
            handles.push_back(name);
            return std::make_unique<qs_platform::SCStaticDynamicStore>(keys);
        });
    }
    void TearDown() override
    {
        qs_platform::SetSCDynamicStoreFactory({});
        Tavio::NetworkUtils::setWifiInfoSource(nullptr);
        qs_settings::Set("SystemFactsRoot", "");
    }

    qs_test::ScratchDir facts;
    std::shared_ptr<FixedWifi> wifi = std::make_shared<FixedWifi>();
    std::map<std::string, SCDictionary> keys;
    std::vector<std::string> handles;
};

TEST_F(NetworkUtilsTest, PrimaryInterface)
{
    SCDictionary global;
    global.strings["PrimaryInterface"] = "eth7";
    keys["State:/Network/Global/IPv4"] = global;
    struct Case {
        std::map<std::string, SCDictionary> interfaces;
        const char* primary;
    } cases[] = {
        {{{"en3", Addresses({"10.1.1.3"})}}, "en3"},
        {{{"en1", Addresses({"10.1.1.1"})}, {"en2", Addresses({"10.1.1.2"})}}, "en1"},
        {{{"en0", Addresses({})}, {"eth7", Addresses({"10.1.1.7"})}}, "eth7"},
        {{}, "eth7"},
    };
    for (const Case& c : cases) {
        keys.erase(keys.lower_bound("State:/Network/Interface/"),
                   keys.upper_bound("State:/Network/Interface/~"));
        for (const auto& entry : c.interfaces)
            keys["State:/Network/Interface/" + entry.first + "/IPv4"] = entry.second;
        EXPECT_EQ(Tavio::NetworkUtils::getPrimaryInterfaceName().value_or("(none)"), c.primary);
    }
    EXPECT_EQ(handles.back(), "getPrimary");

    keys.erase("State:/Network/Global/IPv4");
    EXPECT_FALSE(Tavio::NetworkUtils::getPrimaryInterfaceName());

    qs_platform::SetSCDynamicStoreFactory([](const std::string&) { return nullptr; });
    EXPECT_FALSE(Tavio::NetworkUtils::getPrimaryInterfaceName());
    EXPECT_TRUE(qs_tavio::Logged("Failed to get primary interface name. SCDynamicStoreCreate failed"));
}

TEST_F(NetworkUtilsTest, SnapshotOfAnInterface)
{
    keys["State:/Network/Interface/en0/IPv4"] = Addresses({"192.0.2.10", "192.0.2.11"});
    SCDictionary link;
    link.strings["Active"] = "1";
    keys["State:/Network/Interface/en0/Link"] = link;
    SCDictionary netbios;
    netbios.strings["JoinedWorkgroup"] = "WORKGROUP";
    keys["State:/Network/NetBIOS"] = netbios;
    wifi->facts = {"CorpWiFi", 144.4, 4};
    qs_tavio::FakeApplicationState state;
    state.sessionInfo.m_internal_ip = 0x0A000005; // 10.0.0.5

    const Tavio::NetworkInfo info = Tavio::NetworkUtils::getNetworkInfoForPrimaryInterface(&state);
    const std::map<std::string, std::string> expected = {
        {"Local IP", "192.0.2.10"},           {"Workgroup", "WORKGROUP"}, {"ActiveState", "1"},
        {"Signal Strength", "Unknown"},       {"SSID", "CorpWiFi"},       {"Connection Speed", "144 Mbps"},
        {"Connection Type", "WPA2 Personal"}, {"OS", "12.4.0"},           {"Assigned IP", "10.0.0.5"},
    };
    EXPECT_EQ(info.nwInfoAttributes, expected);
    EXPECT_TRUE(info.activeState());
    EXPECT_EQ(info.description().rfind("NetworkInfo: {", 0), 0u);
    EXPECT_EQ(handles.front(), "FindCurrentInterfaceIpMac");
}

TEST_F(NetworkUtilsTest, UnavailableValues)
{
    keys["State:/Network/Interface/en5/IPv4"] = Addresses({});
    wifi->facts = {"", 0, 11};
    const Tavio::NetworkInfo info = Tavio::NetworkUtils::getNetworkInfoForInterface("en5", nullptr);
    const std::map<std::string, std::string> expected = {
        {"Local IP", ""},
        {"Workgroup", ""},
        {"ActiveState", "0"},
        {"Signal Strength", "Unknown"},
        {"SSID", ""},
        {"Connection Speed", ""},
        {"Connection Type", "Unknown"},
        {"OS", "12.4.0"},
        {"Assigned IP", ""},
    };
    EXPECT_EQ(info.nwInfoAttributes, expected);
    EXPECT_TRUE(qs_tavio::Logged("Failed to get ipv4 address for interface - en5. Addresses count is zero"));

    EXPECT_FALSE(Tavio::NetworkUtils::getIPv4AddressForInterfaceMac(""));
    EXPECT_TRUE(qs_tavio::Logged("Failed to get ipv4 address. NULL interface provided"));
    EXPECT_FALSE(Tavio::NetworkUtils::_getValueFromDynamicStore(nullptr, "State:/x", "y"));
    EXPECT_TRUE(qs_tavio::Logged("SCDynamicStore is NULL"));
}

TEST(NetworkUtils, SecurityTexts)
{
    const char* texts[] = {
        "Open",      "WEP",         "WPA Personal",   "WPA Personal Mixed",   "WPA2 Personal",
        "Personal",  "Dynamic WEP", "WPA Enterprise", "WPA Enterprise Mixed", "WPA2 Enterprise",
        "Enterprise"};
    for (int mode = 0; mode < 11; ++mode)
        EXPECT_EQ(Tavio::NetworkUtils::_getSecurityStringForType(mode), texts[mode]);
    EXPECT_EQ(Tavio::NetworkUtils::_getSecurityStringForType(11), "Unknown");
    EXPECT_EQ(Tavio::NetworkUtils::_getSecurityStringForType(-1), "Unknown");
}

TEST_F(NetworkUtilsTest, InterfaceListAndVersionForms)
{
    SCDictionary list;
    list.arrays["Interfaces"] = {"lo0", "en0"};
    keys["State:/Network/Interface"] = list;
    EXPECT_EQ(Tavio::NetworkUtils::getInterfaceList(), (std::vector<std::string>{"lo0", "en0"}));

    const std::pair<const char*, const char*> versions[] = {{"VERSION_ID=12\n", "12.0.0"},
                                                            {"VERSION_ID=\"3.19.1\"\n", "3.19.1"},
                                                            {"ID=x\n", "0.0.0"},
                                                            {"VERSION_ID=\"rolling\"\n", "0.0.0"}};
    for (const auto& v : versions) {
        facts.Write("etc/os-release", v.first);
        EXPECT_EQ(Tavio::NetworkUtils::operatingSystemVersion(), v.second) << v.first;
    }
}

TEST(NetworkUtils, LinuxWifiWithoutAWirelessInterface)
{
    qs_test::ScratchDir facts;
    facts.Write("sys/class/net/eth0/operstate", "up\n");
    qs_settings::Set("SystemFactsRoot", facts.Path());
    const Tavio::WifiFacts wifi = Tavio::LinuxWifiInfoSource()->defaultInterfaceFacts();
    qs_settings::Set("SystemFactsRoot", "");
    EXPECT_EQ(wifi.ssid, "");
    EXPECT_EQ(wifi.transmitRate, 0);
    EXPECT_EQ(wifi.securityMode, -1);
}

} // namespace
