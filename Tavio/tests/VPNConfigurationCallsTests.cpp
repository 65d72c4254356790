// The configuration calls over the configuration stand-in, with the scripted
// plug-in hosted in-process and the main queue driven by a replaced clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"
#include "testsupport/tavio/RecordingLogSink.h"

using Tavio::CFRef;
using tavio_test::Text;

namespace {

#define kType CFSTR(kTavioVPNPluginType)

std::chrono::steady_clock::time_point g_now;

class VPNConfigurationCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", m_root.Path());
        g_now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        QSMainLoopSetClock([] { return g_now; });
        QSMainLoopReset();
        qs_tavio::ClearLoggedLines();
        Script("{}");
    }
    void TearDown() override
    {
        Drain();
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        QSMainLoopReset();
        QSMainLoopSetClock(nullptr);
        qs_settings::Set("RootFolder", "");
    }

    void Script(const std::string& script)
    {
        std::string error;
        m_plugin = qs_tavio::FakeTunnelPlugin::Load(script, error);
        ASSERT_TRUE(m_plugin) << error;
        qs_platform::vpn::SetTunnelPlugin(m_plugin);
    }
    // Runs every task that is due, including those the tasks post.
    static void Drain()
    {
        while (QSMainLoopRunDue() > 0) {
        }
    }
    static void Advance(std::chrono::milliseconds d)
    {
        g_now += d;
        Drain();
    }
    static bool Create(const char* name, CFStringRef method = CFSTR("Password"),
                       CFDictionaryRef vendor = nullptr, CFStringRef suffix = nullptr)
    {
        return create_tavio_configuration(Tavio::StringOf(name).get(), CFSTR("vpn.example.com"), method,
                                          CFSTR("alice"), CFSTR("enc:terces"), vendor, suffix);
    }
    static CFIndex Count()
    {
        CFRef<CFArrayRef> all = CFRef<CFArrayRef>::Adopt(VPNConfigurationCopyAll(kType));
        return all ? CFArrayGetCount(all.get()) : -1;
    }
    static CFRef<VPNConfigurationRef> ByName(const char* name, bool enable = false)
    {
        return CFRef<VPNConfigurationRef>::Adopt(
            get_tavio_config_byname(Tavio::StringOf(name).get(), enable));
    }
    static CFRef<CFDictionaryRef> Vendor(std::vector<std::pair<const char*, CFTypeRef>> entries)
    {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
        for (auto& [key, value] : entries)
            CFDictionarySetValue(d, Tavio::StringOf(key).get(), value);
        return CFRef<CFDictionaryRef>::Adopt(d);
    }

    qs_test::ScratchDir m_root;
    std::shared_ptr<qs_tavio::FakeTunnelPlugin> m_plugin;
};

TEST_F(VPNConfigurationCallsTest, EnablesThePluginTypeOnceThenReportsItEnabled)
{
    EXPECT_FALSE(VPNConfigurationIsVPNTypeEnabled(kType));
    EXPECT_TRUE(enableVPNPlugin());
    EXPECT_TRUE(qs_tavio::Logged("vpn plugin enabled successfully"));
    qs_tavio::ClearLoggedLines();
    EXPECT_TRUE(enableVPNPlugin());
    EXPECT_TRUE(qs_tavio::Logged("vpn plugin enabled returns true."));
    EXPECT_FALSE(qs_tavio::Logged("vpn plugin enabled successfully"));
}

TEST_F(VPNConfigurationCallsTest, EnableFailuresAreReportedWithTheirLines)
{
    Script(R"({"failCalls": ["AuthorizationCreate"]})");
    EXPECT_FALSE(enableVPNPlugin());
    EXPECT_TRUE(qs_tavio::Logged("Failed to create autherization token error"));
    EXPECT_TRUE(qs_tavio::Logged("Failed to extend authorization rights - "));

    Script(R"({"failCalls": ["VPNConfigurationSetAuthorization", "VPNConfigurationEnableVPNType"]})");
    EXPECT_FALSE(enableVPNPlugin());
    EXPECT_TRUE(qs_tavio::Logged("Failed to set authorization in vpn configuration"));
    EXPECT_TRUE(
        qs_tavio::Logged("Failed to enabled vpn plugin. Error - VPNConfigurationEnableVPNType failed"));
}

TEST_F(VPNConfigurationCallsTest, CreatesFillsNamesAndEnables)
{
    CFRef<CFDictionaryRef> vendor =
        Vendor({{"VPNPluginVersion", CFSTR("3.1")}, {"maxsessiontime", CFSTR("90")}});
    ASSERT_TRUE(Create("Gateway 1", CFSTR("Password"), vendor.get(), CFSTR("corp.example")));
    CFRef<VPNConfigurationRef> c = ByName("Gateway 1");
    ASSERT_TRUE(c);
    EXPECT_TRUE(VPNConfigurationGetEnabled(c.get()));
    CFRef<CFDictionaryRef> dict = CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(c.get()));
    EXPECT_EQ(Text(dict.get(), kSCPropNetVPNRemoteAddress), "vpn.example.com");
    EXPECT_EQ(Text(dict.get(), CFSTR("AuthenticationMethod")), "Password");
    EXPECT_EQ(Text(dict.get(), CFSTR("AuthName")), "alice");
    EXPECT_EQ(Text(dict.get(), CFSTR("AuthPassword")), "enc:terces");
    EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), CFSTR("OnDemandMatchDomainsAlways")));
    EXPECT_EQ(get_max_session_timeout(c.get()), 90);
    CFRef<CFStringRef> version = CFRef<CFStringRef>::Adopt(copy_vpn_config_plugin_version());
    EXPECT_EQ(Tavio::Utf8Of(version.get()), "3.1");
    CFRef<CFStringRef> address = CFRef<CFStringRef>::Adopt(get_remote_address(c.get()));
    EXPECT_EQ(Tavio::Utf8Of(address.get()), "vpn.example.com");
}

namespace {

// In a child without a VPN key file under its root: the development key set
// protects no secret. 0 when every secret was refused and the rest stored.
int DevelopmentKeyChild()
{
    const char* const line =
        "VPN secret not stored: no VPN key file; the development key set must not protect secrets";
    if (Tavio::VPNKeySetProtectsSecrets())
        return 1;
    CFRef<CFMutableDictionaryRef> owned = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFMutableDictionaryRef vendor = owned.get();
    CFDictionarySetValue(vendor, CFSTR("maxsessiontime"), CFSTR("90"));
    CFDictionarySetValue(vendor, CFSTR("xauthusername"), CFSTR("alice"));
    CFDictionarySetValue(vendor, CFSTR("xauthpassword"), CFSTR("enc:xauth"));
    CFDictionarySetValue(vendor, CFSTR("psk_encrypted"), CFSTR("enc:psk"));
    CFDictionarySetValue(vendor, CFSTR("ecpass"), CFSTR("enc:ec"));
    CFDictionarySetValue(vendor, CFSTR("eccert"), CFSTR("p12 of the EC identity"));
    const bool created = create_tavio_configuration(CFSTR("gw"), CFSTR("vpn.example.com"), CFSTR("Password"),
                                                    CFSTR("alice"), CFSTR("enc:terces"), vendor, nullptr);
    if (created || !qs_tavio::Logged(line))
        return 2;
    // The configuration stays, whole but for its secrets.
    CFRef<VPNConfigurationRef> c =
        CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(CFSTR("gw"), false));
    if (!c || !VPNConfigurationGetEnabled(c.get()))
        return 3;
    CFRef<CFDictionaryRef> dict = CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(c.get()));
    if (Text(dict.get(), CFSTR("AuthName")) != "alice" ||
        Text(dict.get(), kSCPropNetVPNRemoteAddress) != "vpn.example.com" ||
        CFDictionaryContainsKey(dict.get(), CFSTR("AuthPassword")))
        return 4;
    CFRef<CFDictionaryRef> stored = CFRef<CFDictionaryRef>::Adopt(get_vpn_vendor_directory(c.get()));
    if (Text(stored.get(), CFSTR("maxsessiontime")) != "90" ||
        Text(stored.get(), CFSTR("xauthusername")) != "alice")
        return 5;
    for (CFStringRef secret :
         {CFSTR("xauthpassword"), CFSTR("psk_encrypted"), CFSTR("ecpass"), CFSTR("eccert")})
        if (CFDictionaryContainsKey(stored.get(), secret))
            return 6;
    // A later store of a secret is refused as well, one without any is not.
    CFDictionarySetValue(vendor, CFSTR("maxsessiontime"), CFSTR("30"));
    if (set_vpn_vendor_data(c.get(), vendor) ||
        update_vendor_data_for_config(c.get(), CFSTR("ecpass"), CFSTR("x")))
        return 7;
    if (get_max_session_timeout(c.get()) != 30)
        return 8;
    CFDictionaryRemoveValue(vendor, CFSTR("xauthpassword"));
    CFDictionaryRemoveValue(vendor, CFSTR("psk_encrypted"));
    CFDictionaryRemoveValue(vendor, CFSTR("ecpass"));
    if (set_vpn_vendor_data(c.get(), vendor))
        return 10;
    CFDictionaryRemoveValue(vendor, CFSTR("eccert"));
    return set_vpn_vendor_data(c.get(), vendor) ? 0 : 9;
}

} // namespace

// Secrets are enciphered under the key set of the VPN key file only: without
// one, the development key set must not protect them.
TEST_F(VPNConfigurationCallsTest, NoSecretIsStoredUnderTheDevelopmentKeySet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(::setenv(tavio_test::kVPNKeyUndecided, "1", 1), 0);
    EXPECT_EXIT(std::exit(DevelopmentKeyChild()), ::testing::ExitedWithCode(0), "");
    ::unsetenv(tavio_test::kVPNKeyUndecided);

    // Under the run's own key set they are stored.
    ASSERT_TRUE(Tavio::VPNKeySetProtectsSecrets());
    CFRef<CFDictionaryRef> vendor = Vendor({{"xauthpassword", CFSTR("enc:xauth")}});
    ASSERT_TRUE(Create("gw", CFSTR("Password"), vendor.get()));
    CFRef<VPNConfigurationRef> c = ByName("gw");
    CFRef<CFDictionaryRef> stored = CFRef<CFDictionaryRef>::Adopt(get_vpn_vendor_directory(c.get()));
    EXPECT_EQ(Text(stored.get(), CFSTR("xauthpassword")), "enc:xauth");
    EXPECT_FALSE(qs_tavio::Logged("VPN secret not stored"));
}

TEST_F(VPNConfigurationCallsTest, OnDemandEntriesOnlyForOtherMethodsWithASuffix)
{
    const int one = 1;
    CFRef<CFNumberRef> n = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &one));
    CFRef<CFDictionaryRef> vendor = Vendor({{"OnDemandEnabled", n.get()}});
    struct Case {
        const char* name;
        CFStringRef method;
        CFStringRef suffix;
        bool onDemand;
    } cases[] = {
        {"pw-suffix", CFSTR("Password"), CFSTR("corp.example"), false},
        {"cert-suffix", CFSTR("Certificate"), CFSTR("corp.example"), true},
        {"cert-none", CFSTR("Certificate"), nullptr, false},
        // The method is compared case-sensitively: "password" is another method.
        {"lower-suffix", CFSTR("password"), CFSTR("corp.example"), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(Create(k.name, k.method, vendor.get(), k.suffix));
        CFRef<VPNConfigurationRef> c = ByName(k.name);
        CFRef<CFDictionaryRef> dict =
            CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(c.get()));
        EXPECT_EQ(CFDictionaryContainsKey(dict.get(), CFSTR("OnDemandMatchDomainsAlways")) != 0, k.onDemand);
        EXPECT_EQ(CFDictionaryContainsKey(dict.get(), CFSTR("AuthName")) != 0,
                  CFStringCompare(k.method, CFSTR("Password"), 0) == kCFCompareEqualTo);
        if (k.onDemand) {
            EXPECT_EQ(tavio_test::Number(dict.get(), CFSTR("OnDemandEnabled")), 1);
            auto domains = static_cast<CFArrayRef>(
                CFDictionaryGetValue(dict.get(), CFSTR("OnDemandMatchDomainsAlways")));
            ASSERT_EQ(CFArrayGetCount(domains), 1);
            EXPECT_EQ(Tavio::Utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(domains, 0))),
                      ".corp.example");
        }
    }
}

TEST_F(VPNConfigurationCallsTest, StoreFailuresDuringCreation)
{
    // A dictionary that cannot be stored removes the new configuration.
    Script(R"({"failCalls": ["VPNConfigurationSet"]})");
    EXPECT_FALSE(Create("A"));
    EXPECT_TRUE(qs_tavio::Logged("vpn plugin configuration is not set error code"));
    EXPECT_EQ(Count(), 0);

    // A failed enable still counts as created, and the configuration stays.
    Script(R"({"failCalls": ["VPNConfigurationSetEnabled"]})");
    EXPECT_TRUE(Create("B"));
    EXPECT_TRUE(qs_tavio::Logged("vpn plugin configuration enabled failed"));
    EXPECT_EQ(Count(), 1);

    Script(R"({"failCalls": ["VPNConfigurationCreate"]})");
    EXPECT_FALSE(Create("C"));
    EXPECT_TRUE(qs_tavio::Logged("vpn plugin configuration could not be created"));
    EXPECT_EQ(Count(), 1);
}

TEST_F(VPNConfigurationCallsTest, LookupAndDeleteAreExactAndTakeTheFirstOfEqualNames)
{
    ASSERT_TRUE(Create("Gateway"));
    ASSERT_TRUE(Create("Gateway"));
    ASSERT_TRUE(Create("gateway"));
    CFRef<CFArrayRef> all = CFRef<CFArrayRef>::Adopt(VPNConfigurationCopyAll(kType));
    const std::string first = qs_platform::vpn::ConfigurationId(
        static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all.get(), 0)));
    const std::string second = qs_platform::vpn::ConfigurationId(
        static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all.get(), 1)));

    EXPECT_EQ(qs_platform::vpn::ConfigurationId(ByName("Gateway").get()), first);
    EXPECT_FALSE(ByName("GATEWAY"));
    EXPECT_FALSE(ByName("Gateway "));
    EXPECT_EQ(get_tavio_config_byname(nullptr, true), nullptr);

    EXPECT_EQ(delete_tavio_configuration(CFSTR("Gateway")), 1);
    EXPECT_EQ(qs_platform::vpn::ConfigurationId(ByName("Gateway").get()), second);
    EXPECT_EQ(delete_tavio_configuration(CFSTR("GATEWAY")), 0);
    EXPECT_EQ(Count(), 2);
}

TEST_F(VPNConfigurationCallsTest, LookupWithTheFlagEnablesADisabledConfiguration)
{
    ASSERT_TRUE(Create("G"));
    ASSERT_TRUE(VPNConfigurationSetEnabled(ByName("G").get(), false));
    EXPECT_FALSE(VPNConfigurationGetEnabled(ByName("G", false).get()));
    EXPECT_TRUE(VPNConfigurationGetEnabled(ByName("G", true).get()));

    ASSERT_TRUE(VPNConfigurationSetEnabled(ByName("G").get(), false));
    Script(R"({"failCalls": ["VPNConfigurationSetEnabled"]})");
    CFRef<VPNConfigurationRef> c = ByName("G", true);
    EXPECT_TRUE(c);
    EXPECT_TRUE(qs_tavio::Logged("Failed to enable vpn configuration: G"));
}

TEST_F(VPNConfigurationCallsTest, DeleteAllReportsWhetherEverythingWentAndDropsCertificates)
{
    ASSERT_TRUE(Create("A"));
    ASSERT_TRUE(Create("B"));
    CFRef<CFDictionaryRef> withCert =
        Vendor({{"LocalCertificate", CFSTR("record")}, {"RemoteAddress", CFSTR("h")}});
    ASSERT_TRUE(set_configuration_data_in_all_config(withCert.get()));
    Script(R"({"failCalls": ["VPNConfigurationRemove"]})");
    EXPECT_EQ(delete_tavio_all_config(), 0);
    EXPECT_TRUE(qs_tavio::Logged("Failed to remove vpn configuration"));
    EXPECT_EQ(Count(), 2);
    // What stays has lost its certificate record, nothing else.
    CFRef<CFDictionaryRef> left =
        CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(ByName("B").get()));
    EXPECT_FALSE(CFDictionaryContainsKey(left.get(), CFSTR("LocalCertificate")));
    EXPECT_EQ(Text(left.get(), CFSTR("RemoteAddress")), "h");

    Script(R"({"failCalls": ["VPNConfigurationCopyAll"]})");
    EXPECT_EQ(delete_tavio_all_config(), 0);
    EXPECT_TRUE(qs_tavio::Logged("vpn configuration failed."));
    EXPECT_EQ(delete_tavio_configuration(CFSTR("A")), 0);
    EXPECT_TRUE(stop_active_vpn_connect());

    Script("{}");
    EXPECT_EQ(delete_tavio_all_config(), 1);
    EXPECT_EQ(Count(), 0);
}

// A status callback and a message callback that record what reached them.
struct Recorder {
    std::vector<int> statuses;
    std::vector<Tavio::KNVPNPluginMessage> messages;
    bool onMainLoopThread = true;

    static void Status(VPNConfigurationRef, int status, CFDataRef, void* info)
    {
        static_cast<Recorder*>(info)->statuses.push_back(status);
    }
    static void Message(VPNConfigurationRef, int, CFDataRef data, void* info)
    {
        auto m = Tavio::DecodeKNVPNMessage(CFDataGetBytePtr(data),
                                           static_cast<std::size_t>(CFDataGetLength(data)));
        if (m)
            static_cast<Recorder*>(info)->messages.push_back(*m);
    }
};

TEST_F(VPNConfigurationCallsTest, ScriptedStartDeliversStatusesAndMessagesOnTheMainQueue)
{
    Script(R"({"start": [{"status": 1}, {"afterMs": 500, "status": 2},
                         {"message": 1, "internalIP": "10.1.0.7", "username": "alice"}],
               "stop": [{"reason": "-14990"}, {"status": 3}, {"status": 0}],
               "replies": {"2": [{"message": 2, "sent": 10, "received": 12}]}})");
    CFRef<CFDictionaryRef> vendor = Vendor({{"maxsessiontime", CFSTR("60")}});
    ASSERT_TRUE(Create("G", CFSTR("Password"), vendor.get()));
    CFRef<VPNConfigurationRef> c = ByName("G");
    Recorder rec;
    VPNConfigurationContext context{0, &rec, nullptr, nullptr, nullptr};
    ASSERT_TRUE(set_vpn_callbacks(c.get(), Recorder::Status, Recorder::Message, &context));

    EXPECT_EQ(start_vpn_connect(c.get()), 0);
    EXPECT_EQ(Text(m_plugin->StartedVendorData().get(), CFSTR("maxsessiontime")), "60");
    EXPECT_EQ(Text(m_plugin->StartedConfiguration().get(), CFSTR("AuthName")), "alice");
    EXPECT_TRUE(rec.statuses.empty()); // nothing runs outside the main loop
    Drain();
    EXPECT_EQ(rec.statuses, std::vector<int>({1}));
    Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(rec.statuses, std::vector<int>({1, 2}));
    EXPECT_EQ(get_vpn_connection_status(c.get()), 2);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].sessionInfo.m_internal_ip, 0x0A010007u);
    EXPECT_STREQ(rec.messages[0].sessionInfo.m_username, "alice");

    ASSERT_TRUE(VPNConfigurationSendMessage(c.get(), Tavio::kKorvelVPNPacketStats, nullptr));
    Drain();
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[1].stats.stats_.packet_count_.rcvd, 12u);

    EXPECT_TRUE(stop_active_vpn_connect());
    Drain();
    EXPECT_EQ(rec.statuses, std::vector<int>({1, 2, 3, 0}));
    EXPECT_EQ(qs_test::ReadFile(qs_platform::vpn::PasteboardPath(kTavioVPNPluginPasteboard)), "-14990");
    // Nothing is left to stop.
    EXPECT_FALSE(stop_active_vpn_connect());

    EXPECT_EQ(reset_vpn_callbacks(c.get()), 1);
    EXPECT_EQ(start_vpn_connect(c.get()), 0);
    Advance(std::chrono::seconds(1));
    EXPECT_EQ(rec.statuses, std::vector<int>({1, 2, 3, 0}));
    EXPECT_EQ(reset_vpn_callbacks(nullptr), 0);
    EXPECT_TRUE(qs_tavio::Logged("Unschedule vpn run loop, config ref is null."));
}

TEST_F(VPNConfigurationCallsTest, TheFirstStartsFollowTheirOwnStepsAndLaterOnesTheStartSteps)
{
    Script(R"({"starts": [[{"status": 1}, {"afterMs": 100, "reason": "-14983"}, {"status": 0}], []],
               "start": [{"status": 1}, {"afterMs": 100, "status": 2}]})");
    ASSERT_TRUE(Create("G"));
    CFRef<VPNConfigurationRef> c = ByName("G");
    Recorder rec;
    VPNConfigurationContext context{0, &rec, nullptr, nullptr, nullptr};
    ASSERT_TRUE(set_vpn_callbacks(c.get(), Recorder::Status, Recorder::Message, &context));
    const std::string pasteboard = qs_platform::vpn::PasteboardPath(kTavioVPNPluginPasteboard);

    EXPECT_EQ(start_vpn_connect(c.get()), 0);
    Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.statuses, std::vector<int>({1, 0}));
    EXPECT_EQ(qs_test::ReadFile(pasteboard), "-14983");
    // The second start's list is empty: nothing happens.
    EXPECT_EQ(start_vpn_connect(c.get()), 0);
    Advance(std::chrono::seconds(1));
    EXPECT_EQ(rec.statuses, std::vector<int>({1, 0}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(start_vpn_connect(c.get()), 0);
        Advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(stop_active_vpn_connect());
        Drain();
    }
    EXPECT_EQ(rec.statuses, std::vector<int>({1, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(VPNConfigurationCallsTest, EachFailingCallbackStepAnswersFalseWithItsLine)
{
    ASSERT_TRUE(Create("G"));
    CFRef<VPNConfigurationRef> c = ByName("G");
    Recorder rec;
    VPNConfigurationContext context{0, &rec, nullptr, nullptr, nullptr};
    const std::pair<const char*, const char*> cases[] = {
        {"VPNConfigurationSetCallback", "Failed to set vpn configuration callback."},
        {"VPNConfigurationSetMessageCallback", "Failed to set vpn message callback."},
        {"VPNConfigurationScheduleWithRunLoop", "Failed to set runloop in vpn config ref."},
    };
    for (const auto& [call, line] : cases) {
        SCOPED_TRACE(call);
        Script(std::string(R"({"start": [{"status": 1}], "failCalls": [")") + call + "\"]}");
        qs_tavio::ClearLoggedLines();
        EXPECT_FALSE(set_vpn_callbacks(c.get(), Recorder::Status, Recorder::Message, &context));
        EXPECT_TRUE(qs_tavio::Logged(line));
        EXPECT_EQ(start_vpn_connect(c.get()), 0);
        Drain();
        EXPECT_TRUE(rec.statuses.empty());
    }
}

TEST_F(VPNConfigurationCallsTest, StartResults)
{
    EXPECT_EQ(start_vpn_connect(nullptr), -1);
    EXPECT_EQ(stop_vpn_connect(nullptr), 0);
    ASSERT_TRUE(Create("G"));
    CFRef<VPNConfigurationRef> c = ByName("G");

    Script(R"({"refuseStart": {"code": 53}})");
    EXPECT_EQ(start_vpn_connect(c.get()), 53);
    EXPECT_TRUE(qs_tavio::Logged("Failed to start vpn configuration G Error Code 53"));

    // Refused without an error of the platform's own: still a failure.
    Script(R"({"refuseStart": {}})");
    EXPECT_NE(start_vpn_connect(c.get()), 0);

    Script(R"({"refuseStop": true})");
    EXPECT_EQ(stop_vpn_connect(c.get()), 0);
    EXPECT_EQ(m_plugin->Journal(),
              std::vector<std::string>({"Stop " + qs_platform::vpn::ConfigurationId(c.get()) + " refused"}));
}

TEST_F(VPNConfigurationCallsTest, ReadingVendorAndCertificateData)
{
    const char* plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>certCommonName</key><string>alice@corp</string></dict></plist>)";
    CFRef<CFDataRef> record = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(plist), static_cast<CFIndex>(strlen(plist))));
    const UInt8 der[] = {0x30, 0x82, 0x00, 0xff};
    CFRef<CFDataRef> eccert = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, der, sizeof der));
    CFRef<CFDictionaryRef> vendor = Vendor({{"eccert", eccert.get()},
                                            {"ecpass", CFSTR("enc:ssap")},
                                            {"ikeversion", CFSTR("2")},
                                            {"xauthusername", CFSTR("bob")},
                                            {"maxsessiontime", CFSTR("later")}});
    ASSERT_TRUE(Create("G", CFSTR("Certificate"), vendor.get()));
    CFRef<VPNConfigurationRef> c = ByName("G");

    EXPECT_EQ(GetVPNConfigurationLocalCertificate(c.get()), nullptr);
    EXPECT_TRUE(qs_tavio::Logged("LocalCertificate not found in config data"));
    EXPECT_EQ(getCertCommonName(c.get()), nullptr);
    CFRef<CFDictionaryRef> dict = CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(c.get()));
    CFRef<CFMutableDictionaryRef> withCert =
        CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutableCopy(nullptr, 0, dict.get()));
    CFDictionarySetValue(withCert.get(), CFSTR("LocalCertificate"), record.get());
    ASSERT_TRUE(set_configuration_data_in_all_config(withCert.get()));
    CFRef<CFStringRef> cn = CFRef<CFStringRef>::Adopt(getCertCommonName(c.get()));
    EXPECT_EQ(Tavio::Utf8Of(cn.get()), "alice@corp");

    CFRef<CFDataRef> cert = CFRef<CFDataRef>::Adopt(GetVPNConfigurationECCertificate(c.get()));
    ASSERT_TRUE(cert);
    EXPECT_EQ(CFDataGetLength(cert.get()), 4);
    CFRef<CFStringRef> pass = CFRef<CFStringRef>::Adopt(GetVPNConfigurationECPassword(c.get()));
    EXPECT_EQ(Tavio::Utf8Of(pass.get()), "enc:ssap");
    int ike = 0;
    EXPECT_TRUE(get_ike_version(c.get(), &ike));
    EXPECT_EQ(ike, 2);
    CFStringRef user = nullptr;
    CFStringRef password = CFSTR("untouched");
    EXPECT_EQ(get_user_usernam_password(c.get(), &user, &password), 1);
    CFRef<CFStringRef> userRef = CFRef<CFStringRef>::Adopt(user);
    EXPECT_EQ(Tavio::Utf8Of(user), "bob");
    EXPECT_EQ(Tavio::Utf8Of(password), "untouched");
    EXPECT_EQ(get_max_session_timeout(c.get()), 0); // not a number

    ASSERT_TRUE(update_vendor_data_for_config(c.get(), CFSTR("maxsessiontime"), CFSTR("30")));
    EXPECT_EQ(get_max_session_timeout(c.get()), 30);
    EXPECT_FALSE(update_vendor_data_for_config(c.get(), nullptr, CFSTR("x")));

    // No vendor data at all.
    ASSERT_TRUE(Create("Bare"));
    CFRef<VPNConfigurationRef> bare = ByName("Bare");
    EXPECT_EQ(get_max_session_timeout(bare.get()), 1440);
    ike = 7;
    EXPECT_FALSE(get_ike_version(bare.get(), &ike));
    EXPECT_EQ(ike, 7);
    EXPECT_EQ(get_auth_method(bare.get()), nullptr);
    EXPECT_TRUE(qs_tavio::Logged("NULL vpn vendor data retrived"));
    EXPECT_EQ(copy_plugin_version_of_vpn_config(nullptr), nullptr);
    EXPECT_EQ(get_vpn_configuration_dictionary(nullptr), nullptr);
    EXPECT_TRUE(qs_tavio::Logged("Failed to get vpn configuration. NULL vpn config provided"));
}

TEST_F(VPNConfigurationCallsTest, BulkStoresNeedAListAndReportEveryFailure)
{
    CFRef<CFDictionaryRef> vendor = Vendor({{"VPNPluginVersion", CFSTR("4.0")}});
    EXPECT_FALSE(set_vendor_data_in_all_config(vendor.get()));
    EXPECT_TRUE(qs_tavio::Logged("Empty vpn config array. Number of vpn config - 0"));
    EXPECT_EQ(copy_vpn_config_plugin_version(), nullptr);
    ASSERT_TRUE(Create("A"));
    ASSERT_TRUE(Create("B"));
    EXPECT_TRUE(set_vendor_data_in_all_config(vendor.get()));
    CFRef<CFStringRef> version =
        CFRef<CFStringRef>::Adopt(copy_plugin_version_of_vpn_config(ByName("B").get()));
    EXPECT_EQ(Tavio::Utf8Of(version.get()), "4.0");
    Script(R"({"failCalls": ["VPNConfigurationSetVendorData"]})");
    EXPECT_FALSE(set_vendor_data_in_all_config(vendor.get()));
}

TEST(FakeTunnelPluginScript, AMalformedScriptIsRefusedAtLoad)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[", "not JSON"},
        {R"({"strat": []})", "unknown key \"strat\""},
        {R"({"start": [{"status": 4}]})", "start[0].status"},
        {R"({"start": [{"status": 1, "reason": "1"}]})", "exactly one"},
        {R"({"start": [{"afterMs": -1, "status": 1}]})", "start[0].afterMs"},
        {R"({"start": [{"message": 3}]})", "only 1, 2, 4 and 8"},
        {R"({"start": [{"message": 1, "internalIP": "10.0.0.300"}]})", "internalIP"},
        {R"({"replies": {"4": []}})", "unknown key \"4\""},
        {R"({"failCalls": [7]})", "failCalls"},
        {R"({"refuseStop": 1})", "refuseStop"},
        {R"({"certificateAccess": "yes"})", "certificateAccess"},
        {R"({"starts": {}})", "starts"},
        {R"({"starts": [[], {"status": 1}]})", "starts[1]"},
        {R"({"starts": [[{"status": 9}]]})", "starts[0][0].status"},
    };
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(script);
        std::string error;
        EXPECT_EQ(qs_tavio::FakeTunnelPlugin::Load(script, error), nullptr);
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(VPNConnectionStateNames, EveryStatusAndNoneBeyond)
{
    const std::pair<int, const char*> cases[] = {{-1, "VPNStatusInvalidState"},
                                                 {0, "VPNStatusDisconnected"},
                                                 {1, "VPNStatusConnecting"},
                                                 {2, "VPNStatusConnected"},
                                                 {3, "VPNStatusDisconnecting"}};
    for (const auto& [status, name] : cases)
        EXPECT_EQ(Tavio::Utf8Of(GetVPNConnectionStateInString(status)), name);
    EXPECT_EQ(GetVPNConnectionStateInString(4), nullptr);
    EXPECT_EQ(GetVPNConnectionStateInString(-2), nullptr);
}

} // namespace
