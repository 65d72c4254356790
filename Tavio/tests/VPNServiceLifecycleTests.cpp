// The VPN service's connection lifecycle over the configuration stand-in and
// the scriptable plug-in, hosted in this process on a manual clock: the main
// queue is drained as the clock moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "Tavio/tests/VPNServiceFixture.h"
#include "Tavio/tests/VPNTestProfiles.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/ManualClock.h"
#include "testsupport/tavio/FakeConfigDownload.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"
#include "testsupport/tavio/FakeVPNServiceFaces.h"
#include "testsupport/tavio/RecordingLogSink.h"
#include "testsupport/tavio/TavioFakes.h"

using namespace Tavio;
using tavio_test::Doc;

namespace {

// Statuses one after the other, then nothing: the test posts the rest.
const char* const kConnects = tavio_test::kConnectingScript;
const char* const kStartsOnly = R"({"start": [{"status": 1}]})";
const char* const kSilent = R"({})";

std::string Code(long long ikeCode)
{
    const TavioErrorPtr e = KNError::errorWithIKECode(ikeCode);
    return "vpnDisconnectedWithError " + (e ? std::to_string(e->code) : std::string("null"));
}

class VPNServiceLifecycleTest : public tavio_test::VPNServiceFixture<tavio_test::ScratchUserTest> {
protected:
    void SetUp() override
    {
        VPNServiceFixture::SetUp();
        service->setConfigDownloadFactory(download.Factory());
        service->setLogonBannerFace(&banner);
        service->setCertificateFace(&certificates);
        service->setSentrelMessageFace(&sentrel);
    }

    void Send(const char* type)
    {
        Message message = Message::messageWithType(type);
        service->sendMsg(message);
    }
    // Prepared, connected and drained; the reports start afresh.
    TavioProfilePtr Connected(const Doc& doc = Doc())
    {
        TavioProfilePtr profile = Prepare(doc);
        Send("VPNConnect");
        Run();
        EXPECT_TRUE(service->isConnected());
        Mark();
        return profile;
    }
    static std::string Id(const std::string& name)
    {
        CFRef<VPNConfigurationRef> config =
            CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(StringOf(name).get(), false));
        return config ? qs_platform::vpn::ConfigurationId(config.get()) : std::string();
    }
    void Post(int status, const std::string& name = "gw1")
    {
        qs_platform::vpn::PostStatus(Id(name), status);
        Run(std::chrono::milliseconds(10));
    }
    void Reason(const std::string& text)
    {
        const std::string path =
            qs_platform::vpn::PasteboardPath(AppConfigurationInfo::GetTavioPasteboardIdentifier());
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The plug-in's journal with configuration names in place of ids.
    std::vector<std::string> Journal(const std::vector<std::string>& names = {"gw1", "gw2", "gw3"}) const
    {
        std::vector<std::string> journal = plugin->Journal();
        for (const std::string& name : names) {
            const std::string id = Id(name);
            for (std::string& entry : journal) {
                const size_t at = id.empty() ? std::string::npos : entry.find(id);
                if (at != std::string::npos)
                    entry.replace(at, id.size(), name);
            }
        }
        return journal;
    }
    size_t Count(const std::vector<std::string>& list, const std::string& entry) const
    {
        return size_t(std::count(list.begin(), list.end(), entry));
    }

    qs_tavio::FakeConfigDownload download;
    qs_tavio::FakeLogonBanner banner;
    qs_tavio::RecordingCertificateFace certificates;
    qs_tavio::RecordingSentrelMessages sentrel;
};

TEST_F(VPNServiceLifecycleTest, ConnectAndDisconnect)
{
    Load(R"({"start": [{"status": 1}, {"afterMs": 100, "status": 2}],
             "replies": {"1": [{"message": 1, "internalIP": "10.0.0.1", "mask": "255.255.255.0",
                                "dns": "10.0.0.53", "username": "alice"}]},
             "stop": [{"afterMs": 100, "status": 3}, {"afterMs": 100, "status": 0}]})");
    Doc doc;
    doc.controllers = {"gw1", "gw2"};
    Prepare(doc);
    Mark();
    Message connect = Message::messageWithType("VPNConnect");
    connect.setItem(CFSTR("corp"), CFSTR("TavioProfileNameParameter"));
    connect.setItem(CFSTR("staff"), CFSTR("AuthProfileNameParameter"));
    connect.setItem(CFSTR("gw1.example.com"), CFSTR("ControllerParameter"));
    service->sendMsg(connect);
    Run();

    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 1", "vpnStateDidChange 2",
                                        "vpnSessionInfoDidUpdate alice"}),
              Reports());
    EXPECT_EQ((std::vector<std::string>{"Start gw1", "SendMessage gw1 9", "SendMessage gw1 1",
                                        "SendMessage gw1 8"}),
              Journal());
    const KNVPNSessionInfo info = service->sessionInfo();
    EXPECT_EQ(0x0A000001u, info.m_internal_ip);
    EXPECT_EQ(0xFFFFFF00u, info.m_internal_ip_mask);
    EXPECT_EQ(0x0A000035u, info.m_dns_server_ip);
    EXPECT_EQ(std::vector<std::string>{"alice 21"}, sentrel.log.Calls());
    EXPECT_TRUE(service->hasConnectionTimer());
    EXPECT_TRUE(service->connectionFailoverAttemptedControllers().empty());
    EXPECT_EQ(2, service->lastVPNConnectionStatus());

    // The refresh runs on a global queue and reports on the main queue.
    EXPECT_TRUE(download.Calls().empty());
    QSGlobalQueuesRunDue();
    Run(std::chrono::milliseconds(10));
    EXPECT_EQ(std::vector<std::string>{"gw1 / staff"}, download.Calls());
    EXPECT_EQ("vpnConfigRefreshDidFail -5", Reports().back());

    Mark();
    Send("VPNDisconnect");
    Run();
    EXPECT_EQ("Stop gw1", Journal().back());
    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 3", "vpnStateDidChange 0", Code(0)}), Reports());
    EXPECT_TRUE(service->isDisconnectedByUser());
    EXPECT_FALSE(service->hasConnectionTimer());
    EXPECT_EQ(0.0, service->connectionTime());
    EXPECT_EQ(0u, service->sessionInfo().m_internal_ip);
    EXPECT_EQ(1u, Count(Journal(), "Start gw1")) << "a user disconnect starts nothing again";
}

TEST_F(VPNServiceLifecycleTest, EachStatusIsHandledOncePerCycle)
{
    Load(kSilent);
    Prepare(Doc());
    Send("VPNConnect");
    Run();
    Mark();
    for (int status : {1, 1, 2, 2, 3, 3, 0, 0})
        Post(status);
    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 1", "vpnStateDidChange 2", "vpnStateDidChange 3",
                                        "vpnStateDidChange 0", Code(0)}),
              Reports());

    // A new 1 arms every handler again.
    Mark();
    for (int status : {1, 2, 0})
        Post(status);
    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 1", "vpnStateDidChange 2", "vpnStateDidChange 0",
                                        Code(0)}),
              Reports());

    // An attempt that fails before 1, after a whole cycle, is still handled.
    Send("VPNConnect");
    Run();
    Mark();
    Post(0);
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ("vpnStateDidChange 0", Reports().front());
}

TEST_F(VPNServiceLifecycleTest, RequestsToggleAndFailToStart)
{
    Connected();
    Send("VPNConnect");
    Run();
    EXPECT_EQ("Stop gw1", Journal().back());
    EXPECT_TRUE(service->isDisconnected());
    Send("VPNDisconnect");
    Run();
    EXPECT_EQ(2u, Count(Journal(), "Start gw1"));

    struct Case {
        const char* name;
        const char* script;
        bool prepare;
        const char* report;
    };
    const Case cases[] = {
        {"no profile", kSilent, false, "vpnFailedToStartConnection 1 -12"},
        {"no running configuration", R"({"failCalls": ["VPNConfigurationCreate"]})", false,
         "vpnFailedToStartConnection 1 -1"},
        {"callbacks refused", R"({"failCalls": ["VPNConfigurationSetCallback"]})", true,
         "vpnFailedToStartConnection 1 -26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete_tavio_all_config();
        store = std::make_unique<TavioProfileManager>(root.Path() + "/store-" + c.name + "/k.plist");
        service = std::make_shared<VPNService>(&delegate, store.get());
        Load(c.script);
        if (c.prepare)
            Prepare(Doc());
        else if (std::string(c.name) != "no profile")
            store->setDefaultProfile(TavioProfile::initWithConfigData(Doc().Build()));
        Mark();
        Send("VPNConnect");
        Run();
        ASSERT_FALSE(Reports().empty());
        EXPECT_EQ(c.report, Reports().back());
        EXPECT_EQ(0u, Count(Journal(), "Start gw1"));
    }
}

TEST_F(VPNServiceLifecycleTest, OnlyIKEVersionsOneAndTwoStart)
{
    Prepare(Doc());
    for (const char* version : {"", "3", "2"}) {
        SCOPED_TRACE(version);
        CFRef<CFMutableDictionaryRef> vendor =
            MutableCopy(service->getVendorDataForAdaptor(CFSTR("gw1")).get());
        if (*version)
            SetText(vendor.get(), "ikeversion", version);
        else
            RemoveValue(vendor.get(), "ikeversion");
        ASSERT_TRUE(service->setVendorDataForAdaptor(vendor.get(), CFSTR("gw1")));
        Mark();
        Send("VPNConnect");
        Run(std::chrono::milliseconds(10));
        const bool started = Count(Journal(), "Start gw1") > 0;
        EXPECT_EQ(std::string(version) == "2", started);
    }
}

TEST_F(VPNServiceLifecycleTest, ReasonCodes)
{
    struct Case {
        std::string text;
        bool sleep;
        std::vector<std::string> after; // reports after state 0
        const char* logged;
    };
    auto withError = [](long long code, std::vector<std::string> more = {}) {
        more.insert(more.begin(), Code(code));
        return more;
    };
    // An XAuth failure without a configured maximum asks for credentials.
    const std::string asked = "vpnNeedXauthInput 1";
    const std::vector<Case> cases = {
        {"1", false, withError(1), "Tavio disconnected externally. Connect manually"},
        {"1", true, withError(1), "Computer going in sleep mode. disconnected tavio"},
        {"2", false, withError(2), "VPN tunnel configuration app required error"},
        {"100", false, withError(100), "VPN configuration error"},
        {"104", false, withError(104), "VPN tunnel negotication error. code - 104"},
        {"200", false, withError(200), "VPN tunnel network error. code - 200"},
        {"300", false, withError(300), "VPN tunnel user authentication error. code - 300"},
        {"400", false, withError(400), "VPN tunnel client certificate error. code - 400"},
        {"500", false, withError(500), "VPN tunnel server certificate error. code - 500"},
        {"-14973", false, withError(-14973), "User does not accept logon banner"},
        {"-14970", false, withError(-14970), "Reason Code=kErrMaxSessionTimeout."},
        {"-14994", false, {"vpnDisconnectedWithError null"}, "Disconnect reason code -14994"},
        {"-14982", false, {"vpnDisconnectedWithError null", asked}, "Disconnect reason code -14982"},
        {"-14983", false, withError(-14983), "Disconnect reason code -14983"},
        {"0", false, withError(0), "Last vpn connect status"},
        {"101", false, withError(101), "Last vpn connect status"},
        {"not a number", false, withError(0), "is not a number; taken as 0"},
        {std::string(300, '7'), false, withError(0), "Disconnect reason longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + (c.sleep ? " sleep" : ""));
        qs_tavio::ClearLoggedLines();
        Connected();
        Reason(c.text);
        if (c.sleep)
            Send("WorkspaceSleep");
        else
            Post(0);
        Run();
        Send("WorkspaceWake");
        std::vector<std::string> reports = Reports();
        const auto zero = std::find(reports.begin(), reports.end(), "vpnStateDidChange 0");
        ASSERT_NE(reports.end(), zero);
        EXPECT_EQ(c.after, std::vector<std::string>(zero + 1, reports.end()));
        EXPECT_TRUE(qs_tavio::Logged(c.logged)) << c.logged;
        EXPECT_EQ(0, service->disconnectReasonCode());
        EXPECT_FALSE(std::filesystem::exists(
            qs_platform::vpn::PasteboardPath(AppConfigurationInfo::GetTavioPasteboardIdentifier())));
        if (c.text == "1") {
            EXPECT_EQ(!c.sleep, service->isDisconnectedByUser());
        }
        if (c.text == "-14994") {
            EXPECT_EQ(std::vector<std::string>{"handleCertificateError"}, certificates.log.Calls());
        }
    }
}

TEST_F(VPNServiceLifecycleTest, ReasonCodeIsActedOnOnce)
{
    Connected();
    Reason("2");
    Post(0);
    Run();
    EXPECT_FALSE(service->hasConnectionTimer()) << "no timer once down";
    Send("VPNConnect");
    Run();
    qs_tavio::ClearLoggedLines();
    Mark();
    Post(0); // nothing on the pasteboard: the general path, not code 2 again
    EXPECT_FALSE(qs_tavio::Logged("VPN tunnel configuration app required error"));
    EXPECT_TRUE(qs_tavio::Logged("Last vpn connect status"));
    EXPECT_EQ(Code(0), Reports().back());
}

TEST_F(VPNServiceLifecycleTest, ConnectWithoutAPasswordAsksForOneWhateverTheMaximum)
{
    for (const std::string maximum : {"", "0", "3"}) {
        SCOPED_TRACE("maximum '" + maximum + "'");
        Doc doc;
        doc.login = "<tavio_save_passwords>0</tavio_save_passwords>";
        if (!maximum.empty())
            doc.login += "<tavio_max_reconnect_attempts>" + maximum + "</tavio_max_reconnect_attempts>";
        Prepare(doc);
        Mark();
        Send("VPNConnect");
        Run();
        EXPECT_EQ(std::vector<std::string>{"vpnNeedXauthInput 1"}, Reports());
        EXPECT_EQ(0u, Count(Journal(), "Start gw1"));
    }
}

TEST_F(VPNServiceLifecycleTest, TimeoutWithoutSavedPasswordIsAnXAuthFailure)
{
    Doc doc;
    doc.login = "<tavio_save_passwords>0</tavio_save_passwords>"
                "<tavio_max_reconnect_attempts>1</tavio_max_reconnect_attempts>";
    Prepare(doc);
    Mark();
    Send("VPNConnect");
    Run();
    EXPECT_EQ(std::vector<std::string>{"vpnNeedXauthInput 1"}, Reports()) << "no password and none saved";
    EXPECT_EQ(0u, Count(Journal(), "Start gw1"));

    Message xauth = Message::messageWithType("XAuthProcessing");
    xauth.setItem(CFSTR("alice"), CFSTR("UsernameParameter"));
    xauth.setItem(CFSTR("pa55word"), CFSTR("PasswordParameter"));
    service->sendMsg(xauth);
    Run();
    ASSERT_TRUE(service->isConnected());
    EXPECT_FALSE(TextValue(service->vpnData(), "xauthpassword")) << "removed once connected";
    Mark();
    Reason("-14983");
    Post(0);
    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 0", "vpnDisconnectedWithError null",
                                        "vpnNeedXauthInput 1"}),
              Reports());
    EXPECT_TRUE(
        qs_tavio::Logged("Controller timeout because of invalid xauth. So handling it as xauth failed"));
}

TEST_F(VPNServiceLifecycleTest, FailoverTriesEachControllerOnce)
{
    Load(
        R"({"start": [{"status": 1}, {"afterMs": 100, "reason": "-14983"}, {"afterMs": 100, "status": 0}]})");
    Doc doc;
    doc.controllers = {"gw1", "gw2", "gw3"};
    TavioProfilePtr profile = Prepare(doc);
    Mark();
    Send("VPNConnect");
    Run(std::chrono::milliseconds(3000));
    const std::vector<std::string> journal = Journal();
    for (const char* name : {"gw1", "gw2", "gw3"})
        EXPECT_EQ(1u, Count(journal, std::string("Start ") + name)) << name;
    EXPECT_EQ(2u, Count(Reports(), "willFailoverTo"));
    EXPECT_EQ("gw3", profile->defaultController()->controller_description());
    EXPECT_EQ(3u, service->connectionFailoverAttemptedControllers().size());

    // A connect empties the list.
    Load(kConnects);
    Send("VPNConnect");
    Run();
    EXPECT_TRUE(service->isConnected());
    EXPECT_TRUE(service->connectionFailoverAttemptedControllers().empty());
}

TEST_F(VPNServiceLifecycleTest, OneControllerEndsFailoverSilently)
{
    Load(
        R"({"start": [{"status": 1}, {"afterMs": 100, "reason": "-14983"}, {"afterMs": 100, "status": 0}]})");
    Prepare(Doc());
    Mark();
    Send("VPNConnect");
    Run();
    EXPECT_EQ(1u, Count(Journal(), "Start gw1"));
    EXPECT_EQ(0u, Count(Reports(), "willFailoverTo"));
    EXPECT_EQ(1u, service->connectionFailoverAttemptedControllers().size());
}

TEST_F(VPNServiceLifecycleTest, ReconnectUpToTheMaximum)
{
    Load(kStartsOnly);
    Doc doc;
    doc.login = "<tavio_save_passwords>1</tavio_save_passwords>"
                "<tavio_max_reconnect_attempts>2</tavio_max_reconnect_attempts>";
    Prepare(doc);
    Send("VPNConnect");
    Run();
    Post(2);
    Mark();
    for (int drop = 0; drop < 3; ++drop) {
        Post(0);
        Run();
    }
    std::vector<std::string> retries;
    for (const std::string& r : Reports())
        if (r.rfind("reconnectAttempt", 0) == 0 || r.rfind("vpnDisconnectedMax", 0) == 0)
            retries.push_back(r);
    EXPECT_EQ((std::vector<std::string>{"reconnectAttempt 1/2", "reconnectAttempt 2/2",
                                        "vpnDisconnectedMaxReconnectAttempted 2"}),
              retries);
    EXPECT_EQ(3u, Count(Journal(), "Start gw1"));
}

// Nothing is tried and nothing is given up on: no exhausted maximum is
// reported, whether a maximum is set or not.
TEST_F(VPNServiceLifecycleTest, NoFollowUpAfterPortalSleepOrUser)
{
    for (const std::string maximum : {"2", ""}) {
        Doc doc;
        doc.controllers = {"gw1", "gw2"};
        doc.login = "<tavio_save_passwords>1</tavio_save_passwords>";
        if (!maximum.empty())
            doc.login += "<tavio_max_reconnect_attempts>" + maximum + "</tavio_max_reconnect_attempts>";
        for (const char* way : {"captive portal", "sleep", "user"}) {
            SCOPED_TRACE(std::string(way) + (maximum.empty() ? " without a maximum" : " with a maximum"));
            manager.state.reachability.networkType = NetworkTypeUnknown;
            qs_tavio::ClearLoggedLines();
            Connected(doc);
            const size_t starts = Journal().size();
            if (std::string(way) == "captive portal") {
                manager.state.reachability.networkType = NetworkTypeCaptivePortal;
                Post(0);
            } else {
                Send(std::string(way) == "sleep" ? "WorkspaceSleep" : "VPNDisconnect");
            }
            Run();
            EXPECT_EQ(std::string(way) == "sleep", qs_tavio::Logged("VPN Service handleWorkspaceSleep"));
            EXPECT_FALSE(qs_tavio::Logged("VPN Service handleWorkspaceWake"));
            Send("WorkspaceWake");
            EXPECT_TRUE(qs_tavio::Logged("VPN Service handleWorkspaceWake"));
            const std::vector<std::string> reports = Reports();
            EXPECT_EQ(0u, Count(reports, "willFailoverTo"));
            for (const std::string& r : reports) {
                EXPECT_NE(0u, r.rfind("reconnectAttempt", 0)) << r;
                EXPECT_NE(0u, r.rfind("vpnDisconnectedMax", 0)) << r;
            }
            EXPECT_FALSE(qs_tavio::Logged("max re-connect attempt reached"));
            for (size_t i = starts; i < Journal().size(); ++i)
                EXPECT_NE(0u, Journal()[i].rfind("Start", 0)) << Journal()[i];
            EXPECT_EQ(0, service->lastVPNConnectionStatus());
        }
    }
}

TEST_F(VPNServiceLifecycleTest, AFirstFailoverWithoutAMaximumReportsNoExhaustedMaximum)
{
    Load(kStartsOnly);
    qs_tavio::ClearLoggedLines();
    Doc doc;
    doc.controllers = {"gw1", "gw2"};
    Prepare(doc);
    Mark();
    Send("VPNConnect");
    Run();
    Post(0); // never connected: fail over, and nothing was given up
    const std::vector<std::string> reports = Reports();
    EXPECT_EQ(1u, Count(reports, "willFailoverTo"));
    EXPECT_EQ(0u, Count(reports, "vpnDisconnectedMaxReconnectAttempted 0"));
    EXPECT_FALSE(qs_tavio::Logged("max re-connect attempt reached"));
    EXPECT_EQ(1u, Count(Journal(), "Start gw2"));
}

TEST_F(VPNServiceLifecycleTest, PluginMessagesAtTheirOffsets)
{
    Connected();
    auto message = [](uint64_t type, size_t size) {
        std::string bytes(size, '\0');
        std::memcpy(&bytes[0], &type, 8);
        return bytes;
    };
    auto put = [](std::string& bytes, size_t at, uint64_t value) { std::memcpy(&bytes[at], &value, 8); };
    auto deliver = [this](const std::string& bytes) {
        service->handleIPCMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };

    std::string info = message(1, 296);
    put(info, 8, 0xC0000207);
    put(info, 16, 0xFFFF0000);
    put(info, 24, 0xC0000201);
    put(info, 32, 3);
    std::memcpy(&info[40], "bob", 3);
    deliver(info);
    deliver(info);
    EXPECT_EQ(0xC0000207u, service->sessionInfo().m_internal_ip);
    EXPECT_EQ(0xFFFF0000u, service->sessionInfo().m_internal_ip_mask);
    EXPECT_EQ(0xC0000201u, service->sessionInfo().m_dns_server_ip);
    EXPECT_EQ(3, service->sessionInfo().m_mode);

    std::string stats = message(2, 24);
    put(stats, 8, 11);
    put(stats, 16, 22);
    deliver(stats);
    deliver(stats);
    EXPECT_EQ(11u, service->sessionStats().stats_.packet_count_.sent);
    EXPECT_EQ(22u, service->sessionStats().stats_.bytes_count_.rcvd);

    std::string error = message(4, 16);
    put(error, 8, static_cast<uint64_t>(-14983));
    deliver(error);
    EXPECT_EQ(-14983, service->disconnectReasonCode());

    std::string tunnel = message(8, 296);
    put(tunnel, 32, 2);
    std::memcpy(&tunnel[40], "carol", 5);
    deliver(tunnel);
    EXPECT_EQ(2, service->sessionInfo().m_mode);
    EXPECT_STREQ("carol", service->sessionInfo().m_username);

    EXPECT_EQ((std::vector<std::string>{"vpnSessionInfoDidUpdate bob", "vpnSessionStatisticsDidUpdate 11"}),
              Reports());

    // Short buffers change nothing.
    const KNVPNSessionInfo before = service->sessionInfo();
    for (const std::string& whole : {info, stats, error, tunnel})
        deliver(whole.substr(0, whole.size() - 1));
    deliver(std::string(4, '\1'));
    service->handleIPCMessage(nullptr, 0);
    const KNVPNSessionInfo after = service->sessionInfo();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    EXPECT_EQ(-14983, service->disconnectReasonCode());
    EXPECT_EQ(2u, Reports().size());
}

TEST_F(VPNServiceLifecycleTest, Queries)
{
    EXPECT_EQ(0.0, service->connectionTime());
    EXPECT_EQ(-1, service->getVPNStatusForAdaptor(CFSTR("no such")));
    EXPECT_EQ(-1, service->getVPNStatusForAdaptor(nullptr));
    Prepare(Doc());
    struct Case {
        const char* method;
        int32_t type;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"certificate", 2}, Case{"PASSWORD", 1}, Case{"other", 0}}) {
        SCOPED_TRACE(c.method ? c.method : "absent");
        CFRef<CFMutableDictionaryRef> vendor =
            MutableCopy(service->getVendorDataForAdaptor(CFSTR("gw1")).get());
        if (c.method)
            SetText(vendor.get(), "AuthenticationMethod", c.method);
        else
            RemoveValue(vendor.get(), "AuthenticationMethod");
        ASSERT_TRUE(service->setVendorDataForAdaptor(vendor.get(), CFSTR("gw1")));
        EXPECT_EQ(c.type, service->vpnAuthenticationType());
    }
    EXPECT_EQ(std::optional<std::string>("1"), service->ikeVersionString());
    EXPECT_EQ(std::optional<std::string>("gw1"), service->vpnAdaptorDisplayName());
    EXPECT_EQ(std::optional<std::string>("gw1.example.com"), service->remoteVPNAddress());
}

TEST_F(VPNServiceLifecycleTest, TicksAskForSessionRecords)
{
    Connected();
    EXPECT_NEAR(0.9, service->connectionTime(), 0.05);
    delegate.needSessionUpdates = true;
    const size_t before = Journal().size();
    Run(std::chrono::milliseconds(2000));
    const std::vector<std::string> journal = Journal();
    EXPECT_EQ((std::vector<std::string>{"SendMessage gw1 2", "SendMessage gw1 1", "SendMessage gw1 2",
                                        "SendMessage gw1 1"}),
              std::vector<std::string>(journal.begin() + long(before), journal.end()));
    EXPECT_EQ((std::vector<std::string>{"vpnSessionInfoDidUpdate ", "vpnSessionStatisticsDidUpdate 0",
                                        "vpnSessionInfoDidUpdate ", "vpnSessionStatisticsDidUpdate 0"}),
              Reports());
    EXPECT_NEAR(2.9, service->connectionTime(), 0.05);
}

TEST_F(VPNServiceLifecycleTest, MaximumSessionTimeEndsTheSessionOnce)
{
    Doc doc;
    doc.login = "<tavio_save_passwords>1</tavio_save_passwords><tavio_max_timeout>2</tavio_max_timeout>";
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "late tick" : "every second");
        qs_tavio::ClearLoggedLines();
        Connected(doc);
        if (late) {
            // The loop was busy: one tick long after two minutes.
            Run(std::chrono::milliseconds(60000));
            clock.Advance(std::chrono::milliseconds(61500));
            Run(std::chrono::milliseconds(10));
        } else {
            Run(std::chrono::milliseconds(119000));
            EXPECT_EQ(0u, Count(Reports(), "vpnConnectionMaxSessionTimeoutReached 2"));
            Run(std::chrono::milliseconds(1500));
        }
        Run();
        EXPECT_EQ(1u, Count(Reports(), "vpnConnectionMaxSessionTimeoutReached 2"));
        EXPECT_TRUE(service->isDisconnected());
        EXPECT_TRUE(qs_tavio::Logged("Reason Code=kErrMaxSessionTimeout."));
        EXPECT_TRUE(service->isDisconnectedByUser());
    }
}

TEST_F(VPNServiceLifecycleTest, StartErrorsStayErrors)
{
    Load(R"({"refuseStart": {"code": 256}})");
    Prepare(Doc());
    EXPECT_EQ(256, service->startConnectionForAdaptor(CFSTR("gw1")));
    EXPECT_NE(0, service->startConnectionForAdaptor(CFSTR("no such")));
    Send("VPNConnect");
    EXPECT_TRUE(qs_tavio::Logged("VPN Connection starting failed... error code 256"));
}

TEST_F(VPNServiceLifecycleTest, BannerCertificateAndExternalConnection)
{
    Prepare(Doc());
    banner.display = true;
    Mark();
    Send("VPNConnect");
    Run();
    EXPECT_EQ(std::vector<std::string>{"vpnNeedLogonBannerAgreement"}, Reports());
    EXPECT_EQ(0u, Count(Journal(), "Start gw1"));
    banner.display = false;

    Doc certificate;
    certificate.ikes = {"<ike_version>1</ike_version>"};
    Prepare(certificate);
    Send("VPNConnect");
    Send("CertificateSelected");
    Send("CertificateUpdate");
    EXPECT_EQ((std::vector<std::string>{"certStartVPNConnecton", "certHandleUserSelectedCert",
                                        "handleUpdateVPNConfigurationCertificate"}),
              certificates.log.Calls());
    EXPECT_EQ(0u, Count(Journal(), "Start gw1"));

    // Connected by another program: a new service adopts it.
    service = std::make_shared<VPNService>(&delegate, store.get());
    Prepare(Doc());
    qs_platform::vpn::PostStatus(Id("gw1"), 2);
    Run(std::chrono::milliseconds(10));
    Mark();
    Send("NTNetwrokStatus");
    Run(std::chrono::milliseconds(10));
    EXPECT_EQ(std::vector<std::string>{"vpnStateDidChange 2"}, Reports());
    EXPECT_TRUE(service->hasConnectionTimer());
    EXPECT_EQ(2u, Count(Journal(), "SendMessage gw1 9"));
}

} // namespace
