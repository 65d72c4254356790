// The VPN service's configuration side over the configuration stand-in:
// profiles read from gateway documents and kept in a scratch profile store,
// the connection operations recorded by a subclass, the refresh's download
// scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "Tavio/tests/VPNTestProfiles.h"
#include "common/SystemUtils/Clock.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/tavio/FakeConfigDownload.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"
#include "testsupport/tavio/RecordingLogSink.h"
#include "testsupport/tavio/TavioFakes.h"

using namespace Tavio;
using tavio_test::Doc;
using tavio_test::Text;

namespace {

#define kType CFSTR(kTavioVPNPluginType)

const char* const kIKEv2 =
    "<ike_version>2</ike_version><encryption>AES_CBC</encryption><hash>SHA2_256</hash>";

// The connection operations, recorded.
class RecordingVPNService : public VPNService {
public:
    using VPNService::VPNService;
    std::vector<std::string> calls;
    // Empty: the service's own answer.
    std::optional<bool> reconnect = true;
    uint64_t& attempts() { return m_retryAttempt; }
    int32_t& lastStatus() { return m_lastVPNConnectionStatus; }
    bool& userDisconnected() { return m_userDisconnectedVPN; }
    bool& computerWillSleep() { return m_computerWillSleep; }
    CFRef<CFMutableDictionaryRef>& data() { return m_vpnData; }
    std::optional<std::chrono::steady_clock::time_point>& startTime() { return m_connctionStartTime; }

    void HandleConnect(Message& message) override
    {
        calls.push_back("HandleConnect " + Utf8Of(message.messageType()));
    }
    bool StopConnection() override
    {
        calls.push_back("StopConnection");
        return true;
    }
    void handleVPNReconnect(VPNConfigurationRef) override { calls.push_back("handleVPNReconnect"); }
    void handleVPNConnectedExternally() override { calls.push_back("handleVPNConnectedExternally"); }
    void CleanVPNState() override { calls.push_back("CleanVPNState"); }
    bool shouldReconnect() override { return reconnect ? *reconnect : VPNService::shouldReconnect(); }
};

// The stand-in fails VPNConfigurationCreate at one call, counted from 1.
class FailingNthCreate : public qs_tavio::FakeTunnelPlugin {
public:
    int failAt = 0;
    int creates = 0;
    bool FailsCall(const std::string& call) override
    {
        return call == "VPNConfigurationCreate" && ++creates == failAt;
    }
};

class VPNServiceConfigurationTest : public tavio_test::ScratchUserTest {
protected:
    void SetUp() override
    {
        ScratchUserTest::SetUp();
        QSMainLoopReset();
        m_plugin = std::make_shared<FailingNthCreate>();
        qs_platform::vpn::SetTunnelPlugin(m_plugin);
        Service::setManagerLink(&manager);
        store = std::make_unique<TavioProfileManager>(root.Path() + "/store/korvelnetworks.plist");
        service = std::make_shared<RecordingVPNService>(&delegate, store.get());
        service->setConfigDownloadFactory(download.Factory());
        SetPluginVersion("4.1.7");
    }
    void TearDown() override
    {
        Drain();
        service.reset();
        Service::setManagerLink(nullptr);
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        QSMainLoopReset();
        QSCFBundleSetMainBundlePath(nullptr);
        ScratchUserTest::TearDown();
    }

    static void Drain()
    {
        while (QSMainLoopRunDue() > 0) {
        }
    }
    void SetPluginVersion(const std::string& version)
    {
        const std::string bundle = root.Path() + "/Applications/Tavio.app";
        std::filesystem::create_directories(bundle);
        QSCFBundleSetMainBundlePath(bundle.c_str());
        const std::string info =
            "Applications/Tavio.app/Contents/PlugIns/knvpnplugin.vpnplugin/Contents/Info.plist";
        if (version.empty()) {
            std::filesystem::remove(root.Path() + "/" + info);
            return;
        }
        root.Write(info, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                         "<key>CFBundleVersion</key><string>" +
                             version + "</string></dict></plist>");
    }
    // A new service over no configurations.
    void Fresh()
    {
        delete_tavio_all_config();
        service = std::make_shared<RecordingVPNService>(&delegate, store.get());
        service->setConfigDownloadFactory(download.Factory());
    }
    size_t Reported(const std::string& report) const
    {
        const std::vector<std::string> reports = Reports();
        return size_t(std::count(reports.begin(), reports.end(), report));
    }
    // Keeps the document's profile in the store and prepares it.
    TavioProfilePtr Prepare(const Doc& doc, const std::string& userName = "alice")
    {
        TavioProfilePtr profile = TavioProfile::initWithConfigData(doc.Build());
        EXPECT_TRUE(profile && profile->isInititalized());
        profile->setUserName(userName);
        store->setDefaultProfile(profile);
        Message prepare = Message::messageWithType("VPNPrepareForConnect");
        prepare.setItem(CFSTR("corp"), CFSTR("TavioProfileNameParameter"));
        service->sendMsg(prepare);
        return profile;
    }
    static CFRef<VPNConfigurationRef> ByName(const std::string& name)
    {
        return CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(StringOf(name).get(), false));
    }
    static CFRef<CFDictionaryRef> Vendor(const std::string& name)
    {
        return CFRef<CFDictionaryRef>::Adopt(get_vpn_vendor_directory(ByName(name).get()));
    }
    static CFRef<CFDictionaryRef> Configuration(const std::string& name)
    {
        return CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(ByName(name).get()));
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        CFRef<CFArrayRef> all = CFRef<CFArrayRef>::Adopt(VPNConfigurationCopyAll(kType));
        for (CFIndex i = 0; all && i < CFArrayGetCount(all.get()); ++i)
            names.push_back(Utf8Of(VPNConfigurationGetName(
                static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all.get(), i)))));
        return names;
    }
    static std::string Id(const std::string& name)
    {
        return qs_platform::vpn::ConfigurationId(ByName(name).get());
    }
    static bool Has(CFDictionaryRef dict, const char* key)
    {
        return dict && CFDictionaryGetValue(dict, StringOf(key).get()) != nullptr;
    }
    static std::string Value(CFDictionaryRef dict, const char* key)
    {
        return Text(dict, StringOf(key).get());
    }
    // The reports since the last mark.
    std::vector<std::string> Reports() const
    {
        const std::vector<std::string> all = delegate.log.Calls();
        return std::vector<std::string>(all.begin() + long(std::min(m_mark, all.size())), all.end());
    }
    void Mark() { m_mark = delegate.log.Calls().size(); }
    static std::string Email(const TavioProfile& profile)
    {
        return Utf8Of(static_cast<CFStringRef>(profile.getAttributeForKey("support_email_address").get()));
    }
    static bool LogHolds(const std::string& text)
    {
        for (const qs_tavio::LoggedLine& line : qs_tavio::LoggedLines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    qs_tavio::RecordingVPNServiceDelegate delegate;
    qs_tavio::FakeServiceManager manager;
    qs_tavio::FakeConfigDownload download;
    std::unique_ptr<TavioProfileManager> store;
    std::shared_ptr<RecordingVPNService> service;
    std::shared_ptr<FailingNthCreate> m_plugin;
    size_t m_mark = 0;
};

TEST_F(VPNServiceConfigurationTest, VendorDataFollowsTheProfile)
{
    // nullopt: the key must be absent.
    using Expect = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* name;
        Doc doc;
        Expect expect;
    };
    Doc v1NoKey;
    v1NoKey.ikes = {"<ike_version>1</ike_version>"};
    auto v2 = [](const char* auth) {
        Doc d;
        d.general = std::string("<tavio_enable_ikev2>1</tavio_enable_ikev2><tavio_enable_suiteb>1"
                                "</tavio_enable_suiteb><tavio_ikev2_auth>") +
                    auth + "</tavio_ikev2_auth>";
        d.ikes = {kIKEv2};
        return d;
    };
    Doc noMatch;
    noMatch.general = "<tavio_enable_ikev2>1</tavio_enable_ikev2>";
    noMatch.ikes = {"<ike_version>1</ike_version><lifetime>100</lifetime>",
                    "<ike_version>1</ike_version><lifetime>200</lifetime>"};
    noMatch.ipsecs = {"<mapname>first</mapname>", "<mapname>second</mapname>"};
    Doc split;
    split.login = "<tavio_split_tunneling>1</tavio_split_tunneling>";
    split.splits = {"192.0.2.0", "198.51.100.0"};
    Doc noSplit = split;
    noSplit.login = "<tavio_split_tunneling>0</tavio_split_tunneling>";

    const Case cases[] = {
        {"IKEv1 with a key",
         Doc(),
         {{"authentication", "1"},
          {"AuthenticationMethod", "Password"},
          {"psk_encrypted", "PSKCIPHER"},
          {"ikeversion", "1"},
          {"IkeLifeTime", "86400"},
          {"mapname", "first"},
          {"numTransforms", "1"},
          {"transformName1", "t1"},
          {"internaladdr", "10.0.0.1"},
          {"authprofile", "staff"},
          {"xauthusername", "alice"},
          {"enablesuiteb", std::nullopt}}},
        {"IKEv1 without a key",
         v1NoKey,
         {{"authentication", "2"}, {"AuthenticationMethod", "Certificate"}, {"psk_encrypted", std::nullopt}}},
        {"IKEv2 26",
         v2("26"),
         {{"authentication", "26"}, {"AuthenticationMethod", "Password"}, {"enablesuiteb", "1"}}},
        {"IKEv2 13", v2("13"), {{"authentication", "13"}, {"AuthenticationMethod", "Certificate"}}},
        {"IKEv2 7",
         v2("7"),
         {{"authentication", "2"}, {"AuthenticationMethod", "Certificate"}, {"ikeversion", "2"}}},
        {"no set of the wanted version",
         noMatch,
         {{"ikeversion", "1"}, {"IkeLifeTime", "200"}, {"mapname", "second"}}},
        {"split tunnels on",
         split,
         {{"tunneladdr1", "192.0.2.0"},
          {"tunneladdr2", "198.51.100.0"},
          {"tunnelmask2", "255.255.255.0"},
          {"protectedtunnels", "2"}}},
        {"split tunnels off", noSplit, {{"protectedtunnels", std::nullopt}, {"tunneladdr1", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Prepare(c.doc);
        CFRef<CFDictionaryRef> stored = Vendor("gw1");
        ASSERT_TRUE(stored);
        for (const auto& [key, value] : c.expect) {
            SCOPED_TRACE(key);
            if (value) {
                EXPECT_EQ(*value, Value(service->vpnData(), key.c_str()));
                EXPECT_EQ(*value, Value(stored.get(), key.c_str()));
            } else {
                EXPECT_FALSE(Has(stored.get(), key.c_str()));
            }
        }
    }
    EXPECT_FALSE(LogHolds("PSKCIPHER"));
}

TEST_F(VPNServiceConfigurationTest, UserDefaultsSuffixAndPluginVersion)
{
    SetPluginVersion("");
    Prepare(Doc());
    CFDictionaryRef data = service->vpnData();
    EXPECT_EQ("5", Value(data, "LogLevel"));
    EXPECT_EQ("10", Value(data, "DPDCheckTimerInterval"));
    EXPECT_EQ("7", Value(data, "DPDPingRetryCount"));
    EXPECT_FALSE(Has(data, "dnssuffix"));
    EXPECT_FALSE(Has(data, "VPNPluginVersion"));
    EXPECT_EQ(kCFBooleanFalse, CFDictionaryGetValue(data, CFSTR("OnDemandEnabled")));

    UserDefaults defaults;
    defaults.SetString("LogLevel", "3");
    defaults.SetString("DPDCheckTimerInterval", "20");
    defaults.SetString("DPDPingRetryCount", "4");
    ASSERT_TRUE(defaults.Synchronize());
    SetPluginVersion("4.1.7");
    Doc doc;
    doc.general = "<dns_suffix_list>corp.example</dns_suffix_list>";
    Prepare(doc);
    data = service->vpnData();
    EXPECT_EQ("3", Value(data, "LogLevel"));
    EXPECT_EQ("20", Value(data, "DPDCheckTimerInterval"));
    EXPECT_EQ("4", Value(data, "DPDPingRetryCount"));
    EXPECT_EQ("corp.example", Value(data, "dnssuffix"));
    EXPECT_EQ("4.1.7", Value(data, "VPNPluginVersion"));
}

TEST_F(VPNServiceConfigurationTest, ConfigurationDictionaryByMethod)
{
    Doc password;
    password.general = "<dns_suffix_list>corp.example</dns_suffix_list>";
    Prepare(password);
    CFRef<CFDictionaryRef> dict = Configuration("gw1");
    EXPECT_EQ("gw1.example.com", Text(dict.get(), kSCPropNetVPNRemoteAddress));
    EXPECT_EQ("Password", Value(dict.get(), "AuthenticationMethod"));
    EXPECT_EQ("alice", Value(dict.get(), "AuthName"));
    EXPECT_EQ("PSKCIPHER", Value(dict.get(), "AuthPassword"));
    EXPECT_FALSE(Has(dict.get(), "OnDemandMatchDomainsAlways"));

    Doc certificate = password;
    certificate.ikes = {"<ike_version>1</ike_version>"};
    SetPluginVersion("4.1.8"); // re-creates
    Prepare(certificate);
    dict = Configuration("gw1");
    EXPECT_EQ("Certificate", Value(dict.get(), "AuthenticationMethod"));
    EXPECT_FALSE(Has(dict.get(), "AuthName"));
    EXPECT_FALSE(Has(dict.get(), "AuthPassword"));
    auto domains =
        static_cast<CFArrayRef>(CFDictionaryGetValue(dict.get(), CFSTR("OnDemandMatchDomainsAlways")));
    ASSERT_TRUE(domains);
    ASSERT_EQ(1, CFArrayGetCount(domains));
    EXPECT_EQ(".corp.example", Utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(domains, 0))));
    EXPECT_TRUE(Has(dict.get(), "OnDemandEnabled"));
}

TEST_F(VPNServiceConfigurationTest, OneConfigurationPerController)
{
    Doc doc;
    doc.controllers = {"gw1", "gw2", "gw3"};
    Prepare(doc);
    EXPECT_EQ((std::vector<std::string>{"gw1", "gw2", "gw3"}), Names());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ("10.0.0." + std::to_string(i),
                  Value(Vendor("gw" + std::to_string(i)).get(), "internaladdr"));
    EXPECT_EQ("10.0.0.3", Value(service->vpnData(), "internaladdr"));
    ASSERT_TRUE(service->runningVPNConfig());
    EXPECT_EQ("gw1", Utf8Of(VPNConfigurationGetName(service->runningVPNConfig())));
    EXPECT_EQ(1u, Reported("vpnConfigurationDidChange"));

    // Unchanged: the same configurations; a changed version or on-demand
    // switch: new ones.
    const std::string first = Id("gw2");
    Prepare(doc);
    EXPECT_EQ(first, Id("gw2"));
    SetPluginVersion("4.2.0");
    Prepare(doc);
    const std::string second = Id("gw2");
    EXPECT_NE(first, second);
    store->getProfileWithName("corp")->setConnectOnDemand(true);
    Message prepare = Message::messageWithType("VPNPrepareForConnect");
    prepare.setItem(CFSTR("corp"), CFSTR("TavioProfileNameParameter"));
    service->sendMsg(prepare);
    EXPECT_NE(second, Id("gw2"));
}

TEST_F(VPNServiceConfigurationTest, CreationFailureLeavesTheEarlierConfigurations)
{
    m_plugin->failAt = 2;
    Doc doc;
    doc.controllers = {"gw1", "gw2", "gw3"};
    Prepare(doc);
    EXPECT_EQ(std::vector<std::string>{"gw1"}, Names());
    EXPECT_TRUE(qs_tavio::Logged("Failed to create vpn configuration controller address gw2.example.com"));
    EXPECT_EQ(1u, Reported("vpnConfigurationDidChange"));
}

TEST_F(VPNServiceConfigurationTest, VendorDataComparison)
{
    Prepare(Doc());
    const std::string pass1 = encryptedString("hunter2").value();
    const std::string pass2 = encryptedString("hunter2").value();
    ASSERT_NE(pass1, pass2);
    CFRef<CFMutableDictionaryRef> running = MutableCopy(Vendor("gw1").get());
    SetText(running.get(), "xauthpassword", pass1);
    SetText(running.get(), "ecpass", "EC-SECRET-OLD");
    ASSERT_TRUE(service->setVendorDataForAdaptor(running.get(), CFSTR("gw1")));

    struct Case {
        const char* name;
        const char* key;
        std::string value;
        bool differs;
    };
    const Case cases[] = {
        {"same password, other cipher text", "xauthpassword", pass2, false},
        {"other password", "xauthpassword", encryptedString("hunter3").value(), true},
        {"other pre-shared key", "psk_encrypted", encryptedString("other key").value(), true},
        {"other EC password", "ecpass", "EC-SECRET-NEW", true},
        {"other plain value", "mapname", "second", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFRef<CFMutableDictionaryRef> fresh = MutableCopy(running.get());
        SetText(fresh.get(), c.key, c.value);
        EXPECT_EQ(c.differs, service->shouldUpdateVNPConfigWithVendorData(fresh.get()));
    }
    EXPECT_FALSE(service->shouldUpdateVNPConfigWithVendorData(nullptr));
    EXPECT_TRUE(qs_tavio::Logged("Key - mapname values are not same"));
    for (const std::string& secret : {std::string("EC-SECRET"), pass1, pass2, std::string("hunter")})
        EXPECT_FALSE(LogHolds(secret)) << secret;
}

TEST_F(VPNServiceConfigurationTest, ChangedPreSharedKeyReachesTheRunningConfiguration)
{
    auto withKey = [](const std::string& cipher) {
        Doc doc;
        doc.ikes = {"<ike_version>1</ike_version><psk_encrypted>" + cipher + "</psk_encrypted>"};
        return doc;
    };
    const std::string first = encryptedString("key one").value();
    Prepare(withKey(first));
    Mark();
    Prepare(withKey(encryptedString("key one").value()));
    EXPECT_EQ(first, Value(Vendor("gw1").get(), "psk_encrypted"));
    EXPECT_TRUE(Reports().empty());

    const std::string other = encryptedString("key two").value();
    Prepare(withKey(other));
    EXPECT_EQ(other, Value(Vendor("gw1").get(), "psk_encrypted"));
    EXPECT_EQ(std::vector<std::string>{"vpnConfigurationDidChange"}, Reports());
    EXPECT_FALSE(LogHolds(first));
    EXPECT_FALSE(LogHolds(other));
}

TEST_F(VPNServiceConfigurationTest, XAuthInputOrGiveUp)
{
    // Credentials are asked for unless a configured maximum of attempts is
    // used up; with no maximum there is nothing to give up on.
    struct Case {
        const char* name;
        std::string maximum; // empty: none configured
        uint64_t attempts;
        bool asked;
    } cases[] = {
        {"no maximum", "", 0, true},
        {"no maximum, after attempts", "", 3, true},
        {"attempts left", "2", 1, true},
        {"attempts used up", "2", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        if (!c.maximum.empty())
            doc.login += "<tavio_max_reconnect_attempts>" + c.maximum + "</tavio_max_reconnect_attempts>";
        Fresh();
        service->reconnect.reset();
        Prepare(doc);
        Mark();
        service->attempts() = c.attempts;
        service->lastStatus() = 2;
        service->handleXAuthError(service->runningVPNConfig());
        if (c.asked) {
            EXPECT_EQ(std::vector<std::string>{"vpnNeedXauthInput 1"}, Reports());
            EXPECT_EQ(2, service->lastStatus());
        } else {
            EXPECT_EQ(std::vector<std::string>{"vpnDisconnectedMaxReconnectAttempted " +
                                               std::to_string(c.attempts)},
                      Reports());
            EXPECT_EQ(0, service->lastStatus());
        }
    }
}

TEST_F(VPNServiceConfigurationTest, XAuthCredentialsAreStoredEverywhere)
{
    Doc doc;
    doc.controllers = {"gw1", "gw2"};
    TavioProfilePtr profile = Prepare(doc);
    ASSERT_FALSE(Has(service->vpnData(), "xauthpassword"));

    auto xauth = [&](const char* user, const char* password) {
        Message message = Message::messageWithType("XAuthProcessing");
        message.setItem(StringOf(user).get(), CFSTR("UsernameParameter"));
        message.setItem(StringOf(password).get(), CFSTR("PasswordParameter"));
        service->sendMsg(message);
    };
    // An empty password enciphers to nothing: only the name is taken.
    xauth("bob", "");
    EXPECT_EQ("bob", Value(service->vpnData(), "xauthusername"));
    EXPECT_FALSE(Has(service->vpnData(), "xauthpassword"));
    EXPECT_EQ("alice", Value(Vendor("gw2").get(), "xauthusername"));
    EXPECT_EQ(std::vector<std::string>{"HandleConnect VPNConnect"}, service->calls);

    xauth("bob", "s3cret-pass");
    EXPECT_EQ("HandleConnect VPNConnect", service->calls.back());
    for (const char* name : {"gw1", "gw2"}) {
        SCOPED_TRACE(name);
        CFRef<CFDictionaryRef> vendor = Vendor(name);
        EXPECT_EQ("bob", Value(vendor.get(), "xauthusername"));
        const std::string stored = Value(vendor.get(), "xauthpassword");
        EXPECT_NE("s3cret-pass", stored);
        EXPECT_EQ(std::optional<std::string>("s3cret-pass"), plainString(stored));
    }
    EXPECT_EQ("10.0.0.2", Value(Vendor("gw2").get(), "internaladdr"));
    EXPECT_EQ("bob", profile->userName());
    EXPECT_EQ("s3cret-pass", profile->password());

    // A password already held: a counted reconnect.
    xauth("bob", "n3w-pass");
    EXPECT_EQ("handleVPNReconnect", service->calls.back());
    EXPECT_FALSE(LogHolds("s3cret-pass"));
    EXPECT_FALSE(LogHolds("n3w-pass"));
    EXPECT_FALSE(LogHolds(Value(Vendor("gw1").get(), "xauthpassword")));
}

TEST_F(VPNServiceConfigurationTest, RefreshOutcomes)
{
    Doc fresh;
    fresh.general = "<support_email_address>new@example.com</support_email_address>";
    const std::string document = fresh.Build();
    std::string noController = document;
    noController.replace(noController.find("<num_controllers>1"), 18, "<num_controllers>0");

    struct Case {
        const char* name;
        const std::string* document; // null: the download fails with errorCode
        long errorCode;
        std::vector<std::string> reports;
        bool flag;
    };
    const Case cases[] = {
        {"document", &document, 0, {"vpnConfigRefreshDidSuccess"}, true},
        {"no controller", &noController, 0, {"vpnConfigRefreshDidFail -20"}, false},
        {"failure", nullptr, -1001, {"vpnConfigRefreshDidFail -5"}, false},
        {"cancelled", nullptr, -999, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavioProfilePtr profile = Prepare(Doc());
        Mark();
        download.Add({c.document != nullptr ? std::make_optional(*c.document) : std::nullopt, c.errorCode});
        service->configRefresh(service->runningVPNConfig());
        EXPECT_TRUE(Reports().empty()) << "reported before the main queue ran";
        EXPECT_EQ("", Email(*profile)) << "merged off the main queue";
        Drain();
        EXPECT_EQ(c.reports, Reports());
        EXPECT_EQ(c.flag, service->isConfigDownloadSuccessful());
        EXPECT_EQ(c.flag ? "new@example.com" : "", Email(*profile));
    }
    EXPECT_EQ("gw1 / staff", download.Calls().front());
}

TEST_F(VPNServiceConfigurationTest, SecondRefreshDuringOneIsDropped)
{
    Prepare(Doc());
    Mark();
    download.Hold();
    download.Add({Doc().Build(), 0});
    std::thread first([&] { service->configRefresh(nullptr); });
    download.WaitForDownloads(1);
    service->configRefresh(nullptr);
    EXPECT_TRUE(qs_tavio::Logged("Config refresh is already in progress. Ignoring"));
    download.Open();
    first.join();
    Drain();
    EXPECT_EQ(1u, download.Calls().size());
    EXPECT_EQ(std::vector<std::string>{"vpnConfigRefreshDidSuccess"}, Reports());
}

TEST_F(VPNServiceConfigurationTest, RefreshesDuringTimerTicksAndViewReads)
{
    Doc doc;
    doc.controllers = {"gw1", "gw2"};
    doc.login = "<tavio_max_timeout>600</tavio_max_timeout><tavio_split_tunneling>1</tavio_split_tunneling>";
    TavioProfilePtr profile = Prepare(doc);
    delegate.needSessionUpdates = false;
    service->startTime() = VELMAR_COMMON::GetClock().SteadyNow();
    const int refreshes = 40;
    for (int i = 0; i < refreshes; ++i) {
        doc.general = "<support_email_address>" + std::to_string(i) + "@example.com</support_email_address>";
        download.Add({doc.Build(), 0});
    }
    Mark();
    std::atomic<bool> done{false};
    std::thread refresher([&] {
        for (int i = 0; i < refreshes; ++i)
            service->configRefresh(nullptr);
        done = true;
    });
    // The main thread: the session timer's tick and what the views read.
    size_t seen = 0;
    while (!done) {
        service->updateTime();
        for (const ControllerPtr& controller : profile->controllers())
            seen += controller->controller_description().size();
        seen += Text(profile->loginAttributes(), CFSTR("tavio_split_tunneling")).size();
        Drain();
    }
    refresher.join();
    Drain();
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(size_t(refreshes), Reported("vpnConfigRefreshDidSuccess"));
    EXPECT_EQ(std::to_string(refreshes - 1) + "@example.com", Email(*profile));
    EXPECT_EQ(2u, profile->controllers().size());
}

TEST_F(VPNServiceConfigurationTest, MergedProfileIsAppliedAtTheNextDisconnect)
{
    Prepare(Doc());
    ASSERT_FALSE(Has(Vendor("gw1").get(), "protectedtunnels"));
    Doc split;
    split.login = "<tavio_split_tunneling>1</tavio_split_tunneling>";
    split.splits = {"192.0.2.0"};
    download.Add({split.Build(), 0});
    service->configRefresh(nullptr);
    Drain();
    EXPECT_FALSE(Has(Vendor("gw1").get(), "protectedtunnels"));

    Mark();
    service->applyInternalIPDownloadConfig(service->runningVPNConfig());
    EXPECT_EQ("1", Value(Vendor("gw1").get(), "protectedtunnels"));
    EXPECT_EQ((std::vector<std::string>{"vpnConfigurationDidChange", "vpnConfigRefreshDidSuccess"}),
              Reports());
    EXPECT_FALSE(service->isConfigDownloadSuccessful());

    // A merged profile that can't be turned into vendor data.
    Doc broken;
    broken.ikes.clear();
    download.Add({broken.Build(), 0});
    service->configRefresh(nullptr);
    Drain();
    Mark();
    service->applyInternalIPDownloadConfig(service->runningVPNConfig());
    EXPECT_EQ((std::vector<std::string>{"vpnConfigurationFailed -3", "vpnConfigRefreshDidFail -7"}),
              Reports());
}

TEST_F(VPNServiceConfigurationTest, NetworkStatus)
{
    struct Case {
        const char* name;
        Tavio::NetworkType type;
        bool connected;
        bool autoLogin;
        bool userDisconnected;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"unknown, connected", NetworkTypeUnknown, true, false, false, {"handleVPNConnectedExternally"}},
        {"unknown, down", NetworkTypeUnknown, false, false, false, {}},
        {"untrusted, auto-login", NetworkTypeUntrusted, false, true, false, {"HandleConnect VPNConnect"}},
        {"untrusted, no auto-login", NetworkTypeUntrusted, false, false, false, {}},
        {"untrusted, user disconnected", NetworkTypeUntrusted, false, true, true, {}},
        {"trusted", NetworkTypeTrusted, false, true, false, {}},
        {"captive portal, down", NetworkTypeCaptivePortal, false, false, false, {"StopConnection"}},
        {"captive portal, connected", NetworkTypeCaptivePortal, true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        doc.login = std::string("<tavio_auto_login>") + (c.autoLogin ? "1" : "0") + "</tavio_auto_login>";
        Prepare(doc);
        ASSERT_TRUE(service->runningVPNConfig());
        qs_platform::vpn::PostStatus(qs_platform::vpn::ConfigurationId(service->runningVPNConfig()),
                                     c.connected ? VPNStatusConnected : VPNStatusDisconnected);
        QSMainLoopReset();
        service->userDisconnected() = c.userDisconnected;
        service->calls.clear();
        manager.state.reachability.networkType = c.type;
        Message status = Message::messageWithType("NTNetwrokStatus");
        service->sendMsg(status);
        EXPECT_EQ(c.calls, service->calls);
    }
}

// A connect request made during network detection is started by the
// detection's result, also without auto-login, once.
TEST_F(VPNServiceConfigurationTest, AConnectDuringDetectionStartsOnItsResult)
{
    struct Case {
        const char* name;
        const char* request;
        Tavio::NetworkType type;
        bool userDisconnected;
        bool computerWillSleep;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"untrusted", "VPNConnect", NetworkTypeUntrusted, false, false, {"HandleConnect VPNConnect"}},
        {"untrusted, disconnected earlier",
         "VPNConnect",
         NetworkTypeUntrusted,
         true,
         false,
         {"HandleConnect VPNConnect"}},
        {"trusted", "VPNConnect", NetworkTypeTrusted, false, false, {"HandleConnect VPNConnect"}},
        {"captive portal", "VPNConnect", NetworkTypeCaptivePortal, false, false, {"StopConnection"}},
        {"going to sleep", "VPNConnect", NetworkTypeUntrusted, false, true, {}},
        {"a disconnect request", "VPNDisconnect", NetworkTypeUntrusted, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        doc.login = "<tavio_auto_login>0</tavio_auto_login>";
        Prepare(doc);
        QSMainLoopReset();
        service->userDisconnected() = c.userDisconnected;
        service->computerWillSleep() = c.computerWillSleep;
        manager.state.detectionInProgress = true;
        Message request = Message::messageWithType(c.request);
        service->VPNService::HandleConnect(request);
        EXPECT_TRUE(qs_tavio::Logged("Network detection is in progress"));
        service->calls.clear();

        manager.state.detectionInProgress = false;
        manager.state.reachability.networkType = c.type;
        Message status = Message::messageWithType("NTNetwrokStatus");
        service->sendMsg(status);
        EXPECT_EQ(c.calls, service->calls);
        // Spent: the next status does what the profile says.
        service->calls.clear();
        service->computerWillSleep() = false;
        manager.state.reachability.networkType = NetworkTypeUntrusted;
        service->sendMsg(status);
        EXPECT_TRUE(service->calls.empty());
    }
}

TEST_F(VPNServiceConfigurationTest, BadProfilesKeepTheEarlierConfiguration)
{
    Prepare(Doc());
    CFRef<CFMutableDictionaryRef> before = MutableCopy(service->vpnData());
    const std::string id = Id("gw1");

    Doc noIke;
    noIke.ikes.clear();
    Doc fewIPSec;
    fewIPSec.ikes = {"<ike_version>2</ike_version>", "<ike_version>1</ike_version>"};
    Doc fewTransforms;
    fewTransforms.ipsecs = {"<mapname>m</mapname><num_transforms>3</num_transforms><transform_sets>"
                            "<transform_set><name>only</name></transform_set></transform_sets>"};
    struct Case {
        const char* name;
        Doc doc;
        const char* logged;
    };
    const Case cases[] = {
        {"no IKE set", noIke, "Invalid IKE Attributes in VPN profile"},
        {"IPsec set missing", fewIPSec, "Invalid IPSEC Attributes in VPN profile"},
        {"transforms missing", fewTransforms, "Transform 2 of 3 beyond the 1 transform sets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mark();
        Prepare(c.doc);
        EXPECT_TRUE(
            qs_tavio::Logged("Exception caught. Failed to initialize vpn configuration data. Error - "));
        EXPECT_TRUE(qs_tavio::Logged(c.logged));
        EXPECT_EQ(std::vector<std::string>{"vpnConfigurationFailed -3"}, Reports());
        EXPECT_TRUE(CFEqual(before.get(), service->vpnData()));
        EXPECT_EQ(id, Id("gw1"));
        EXPECT_FALSE(Has(Vendor("gw1").get(), "transformName2"));
    }
}

TEST_F(VPNServiceConfigurationTest, ClearingTheProfileRemovesTheConfigurations)
{
    Prepare(Doc());
    Message other = Message::messageWithType("ConfigDidClear");
    other.setItem(CFSTR("another"), CFSTR("TavioProfileNameParameter"));
    service->sendMsg(other);
    EXPECT_EQ(std::vector<std::string>{"gw1"}, Names());

    Message clear = Message::messageWithType("ConfigDidClear");
    clear.setItem(CFSTR("corp"), CFSTR("TavioProfileNameParameter"));
    service->sendMsg(clear);
    EXPECT_TRUE(Names().empty());
    EXPECT_FALSE(service->tavioConnectionProfile());
    EXPECT_FALSE(service->runningVPNConfig());
    EXPECT_TRUE(service->vpnData());
    EXPECT_EQ(std::vector<std::string>{"CleanVPNState"}, service->calls);
}

} // namespace
