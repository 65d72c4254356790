// Connection requests, profile handlers, detection, logs and the logo.
#include <fstream>
#include <sstream>
#include <thread>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/FileExtensions.h"
#include "Tavio/common/utils/KNDownloadConfig.h"
#include "Tavio/tests/AppManagerFixture.h"

namespace {

using tavio_test::AppManagerTest;
using tavio_test::Doc;
using Lines = std::vector<std::string>;

// Returns the whole file. A file that cannot be opened gives an empty string, so comparing with
// the expected content also fails when the file is missing.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppManagerRequestsTest : public AppManagerTest {
protected:
    void SetUp() override
    {
        AppManagerTest::SetUp();
        // Two controllers, so that tests can tell the default one at index 0 from a choice of the
        // other at index 1.
        doc.controllers = {"gw1", "gw2"};
    }
    std::string TwoAuthProfiles() const
    {
        std::string text = AtGateway(doc);
        // The count and the list are replaced together so that the profile stays consistent. The
        // search text has to match what the document builder writes, character for character.
        Replace(text,
                "<num_auth_profiles>1</num_auth_profiles><auth_profiles><auth_profile><name>staff</name>"
                "</auth_profile></auth_profiles>",
                "<num_auth_profiles>2</num_auth_profiles><auth_profiles><auth_profile><name>staff</name>"
                "</auth_profile><auth_profile><name>guest</name></auth_profile></auth_profiles>");
        return text;
    }
    bool LogoFetched() const
    {
        // Looks at what the gateway received and not at the saved file, so a request counts even
        // if storing the logo fails.
        for (const auto& entry : gateway->Journal())
            if (entry.target == "/tavio/na/tavio_logo")
                return true;
        return false;
    }
    Doc doc;
};

// Three empty names must be filled in from the store: profile corp, authentication profile staff
// and the address of the first controller.
TEST_F(AppManagerRequestsTest, EmptyNamesUseTheDefaults)
{
    StoreProfile(doc);
    Start();
    AgreedEarlier();
    MarkAll();
    manager->startVPNConnectionForTavioProfile("", "", "");
    EXPECT_EQ(Messages("VPNService VPNConnect"),
              Lines{"VPNService VPNConnect TavioProfileNameParameter=corp AuthProfileNameParameter=staff "
                    "ControllerParameter=" +
                    ControllerAddress(0)});
}

// The address belongs to neither controller of the profile. The request must fail with a message
// alone: no connect request, no new entry, and the default controller still the first one.
TEST_F(AppManagerRequestsTest, UnknownControllerSendsNothingAndKeepsTheDefaults)
{
    const Tavio::TavioProfilePtr profile = StoreProfile(doc);
    Start();
    MarkAll();
    const size_t entries = navigator->EntryCodes().size();
    manager->startVPNConnectionForTavioProfile("corp", "192.0.2.77", "staff");
    EXPECT_TRUE(Messages("VPNService VPNConnect").empty());
    EXPECT_EQ(navigator->Calls("message"),
              Lines{"message 1 Failed to initiate VPN connection | Invalid VPN profile"});
    EXPECT_EQ(profile->defaultController()->external_ip(), ControllerAddress(0));
    EXPECT_EQ(navigator->EntryCodes().size(), entries);

    // An uninitialised store: entry -12 and its message.
    store->deleteAllProfiles();
    manager->startVPNConnectionWithDefaultProfile();
    EXPECT_EQ(navigator->EntryCodes().back(), -12);
    EXPECT_EQ(navigator->Calls("message 1 Failed to start VPN connection").size(), 1u);
}

TEST_F(AppManagerRequestsTest, StopOnlyWhileConnectingOrConnected)
{
    Start();
    // Covers the invalid status -1 and both neighbours of the accepted pair. Statuses 1 and 2 send
    // the request; -1, 0 and 3 send nothing.
    for (int32_t status : {-1, 0, 1, 2, 3}) {
        // Marking in every round keeps a message from the previous status from being counted for
        // this one.
        MarkAll();
        manager->pinned->status = status;
        manager->stopVPNConnection();
        const bool sent = status == 1 || status == 2;
        // A stop asked for through the manager carries 1 in the user-disconnect parameter, which
        // lets the receiver tell it from a connection that dropped.
        EXPECT_EQ(Messages("VPNService VPNDisconnect"),
                  sent ? Lines{"VPNService VPNDisconnect UserDisconnectedConnectionParameter=1"} : Lines{})
            << status;
    }
}

TEST_F(AppManagerRequestsTest, DownloadedProfiles)
{
    Start();
    // Two authentication profiles: the user chooses.
    MarkAll();
    // While the choice is open, the profile is neither prepared nor used for detection, since the
    // authentication profile is not known yet. The logo does not depend on that choice and is
    // fetched anyway.
    manager->handleTavioProfileDownload(StoreProfileText(TwoAuthProfiles()));
    Run();
    EXPECT_EQ(navigator->Calls("present"),
              Lines{"present IKEAuthenticationListViewController fromTop profile=corp"});
    EXPECT_TRUE(Messages("VPNService VPNPrepareForConnect").empty());
    EXPECT_TRUE(Messages("ConnectionManager NTStartDetection").empty());
    EXPECT_TRUE(LogoFetched());
    EXPECT_EQ(navigator->EntryCodes().back(), 1);

    // One: configured, detection started, the connection view shown.
    ASSERT_TRUE(Tavio::RemoveFile(Tavio::AppConfigurationInfo::GetOEMImageFilePath(), nullptr));
    MarkAll();
    Tavio::TavioProfilePtr one = Tavio::TavioProfile::initWithConfigData(AtGateway(doc));
    manager->handleTavioProfileDownload(one);
    Run();
    // Compares pointers: the store must hold the very object that was handed in, not a copy of it.
    EXPECT_EQ(store->defaultProfile(), one);
    // After a download the message states explicitly that the configuration need not be recreated.
    // The one sent at start-up has no such parameter.
    EXPECT_EQ(Messages("VPNService VPNPrepareForConnect"),
              Lines{"VPNService VPNPrepareForConnect TavioProfileNameParameter=corp "
                    "RecreateVPNConfigurationParameter=0"});
    EXPECT_EQ(Messages("ConnectionManager NTStartDetection"),
              Lines{"ConnectionManager NTStartDetection " + ControllerAddress(0)});
    EXPECT_EQ(navigator->Calls("push"), Lines{"push VPNConnectionViewController fromRight profile=corp"});
    EXPECT_EQ(Read(Tavio::AppConfigurationInfo::GetOEMImageFilePath()), "PNG-LOGO");

    // A profile without a name changes nothing.
    MarkAll();
    manager->handleTavioProfileDownload(std::make_shared<Tavio::TavioProfile>());
    EXPECT_TRUE(navigator->Calls("push").empty());
    // The nameless profile must not displace the default, which is still the object stored before.
    EXPECT_EQ(store->defaultProfile(), one);
}

TEST_F(AppManagerRequestsTest, ClearAllIsRefusedWhileConnected)
{
    StoreProfile(doc);
    Start();
    // An agreement and a logo file are put in place first; otherwise the checks that clearing
    // removes them would pass without proving anything.
    Tavio::LogonBannerSetting::updateUserAgreement();
    {
        std::ofstream logo(Tavio::AppConfigurationInfo::GetOEMImageFilePath());
        logo << "old";
    }
    MarkAll();
    manager->pinned->status = 2;
    // While connected the call is refused as a whole: no message goes out and the profile stays,
    // with a log line as the only trace.
    manager->handleClearAllTavioProfiles();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(store->defaultProfile());
    EXPECT_TRUE(qs_tavio::Logged("Can't clear profile. VPN is connected"));

    manager->pinned->status = 0;
    // The same call with status 0 clears everything tied to the profile: the store, the recorded
    // agreement and the logo. Both services are told, and the message still names the profile that
    // was removed. The connection view is then pushed without a profile.
    manager->handleClearAllTavioProfiles();
    EXPECT_EQ(Messages("VPNService ConfigDidClear"),
              Lines{"VPNService ConfigDidClear TavioProfileNameParameter=corp"});
    EXPECT_EQ(Messages("ConnectionManager ConfigDidClear").size(), 1u);
    EXPECT_FALSE(store->defaultProfile());
    EXPECT_TRUE(store->tavioProfiles().empty());
    EXPECT_FALSE(Tavio::LogonBannerSetting::lastUserAcceptedTime());
    EXPECT_FALSE(Tavio::FileExists(Tavio::AppConfigurationInfo::GetOEMImageFilePath()));
    EXPECT_EQ(navigator->Calls("push"), Lines{"push VPNConnectionViewController fromRight"});
}

TEST_F(AppManagerRequestsTest, ReachabilityEntriesAndBroadcast)
{
    Start();
    const struct {
        Tavio::NetworkType type;
        // The code of the entry that is expected; 0 in this table means that no entry is added.
        long long code;
    } cases[] = {{Tavio::NetworkTypeUnknown, 8},
                 {Tavio::NetworkTypeTrusted, 6},
                 {Tavio::NetworkTypeUntrusted, 7},
                 {Tavio::NetworkTypeCaptivePortal, -17},
                 {Tavio::NetworkTypeDetectionInProgress, 0}};
    for (const auto& c : cases) {
        MarkAll();
        const size_t before = navigator->EntryCodes().size();
        Tavio::ReachabilityDetails details;
        details.networkType = c.type;
        manager->didChangeReachability("ConnectionManager", details);
        const std::vector<long long> codes = navigator->EntryCodes();
        EXPECT_EQ(codes.size() - before, c.code ? 1u : 0u) << c.type;
        // Without an expected entry, back() would return a code from an earlier case, so the value
        // is compared only when one was added.
        if (c.code) {
            EXPECT_EQ(codes.back(), c.code);
        }
        // Both services are told in this order for every type, and the interface is refreshed
        // once, including while detection is still in progress.
        EXPECT_EQ(Messages(), (Lines{"VPNService NTNetwrokStatus", "ConnectionManager NTNetwrokStatus"}))
            << c.type;
        EXPECT_EQ(navigator->Calls("updateUI").size(), 1u);
    }
}

TEST_F(AppManagerRequestsTest, ServerMenuReconnectsToTheChosenController)
{
    const Tavio::TavioProfilePtr profile = StoreProfile(doc);
    Start();
    AgreedEarlier();
    MarkAll();
    // A copy is passed, so the manager has to find the controller by its data and not by object
    // identity.
    manager->handleDefaultControllerChange(profile->controllers()[1]->copy());
    // Preparation must come before the connect request, and the connect request must already carry
    // the newly chosen address.
    EXPECT_EQ(Messages("VPNService"),
              (Lines{"VPNService VPNPrepareForConnect TavioProfileNameParameter=corp "
                     "RecreateVPNConfigurationParameter=0",
                     "VPNService VPNConnect TavioProfileNameParameter=corp AuthProfileNameParameter=staff "
                     "ControllerParameter=" +
                         ControllerAddress(1)}));
    EXPECT_EQ(store->defaultProfile()->defaultController()->external_ip(), ControllerAddress(1));

    MarkAll();
    // An address the profile does not list is ignored: neither the preparation nor the connect
    // message is sent.
    manager->handleDefaultControllerChange(std::make_shared<Tavio::Controller>("192.0.2.1", "", "other"));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(AppManagerRequestsTest, OneLogCollectionAtATime)
{
    Start();
    std::vector<std::string> successes;
    std::vector<long> failures;
    // Both callbacks write into the vectors above by reference and run later, from Run, so the
    // vectors have to outlive every collection started here.
    const auto success = [&](const std::string& path) { successes.push_back(path); };
    // A missing error is recorded as 0, so a failure reported without one would still show up in
    // the list.
    const auto failure = [&](Tavio::TavioErrorPtr error) { failures.push_back(error ? error->code : 0); };
    manager->handleGenerateLogsRequest(success, failure);
    Run();
    // The first collection has not been answered yet. This second request, made through the other
    // entry point, must not reach the collector, so the count stays at 1.
    manager->performLogCollection(success, failure);
    EXPECT_EQ(logs.Requests(), 1);
    ASSERT_TRUE(logs.Answer("/Users/a/Documents/logs.tbz"));
    Run();
    // One success although two requests were made: the callbacks of the refused one are not
    // called.
    EXPECT_EQ(successes, Lines{"/Users/a/Documents/logs.tbz"});
    EXPECT_TRUE(failures.empty());

    // The answer has freed the slot, so a new collection can start. It also shows that a failed
    // one reports through the other callback.
    manager->performLogCollection(success, failure);
    ASSERT_TRUE(logs.Answer("", Tavio::MakeTavioError("TavioErrorDomainLogs", -28)));
    Run();
    EXPECT_EQ(failures, std::vector<long>{-28});
    const std::vector<long long> codes = navigator->EntryCodes();
    // Starting adds 14 and success adds 15; a failure adds the error's own code. One good and one
    // failed run therefore end in 14, 15, 14, -28.
    EXPECT_EQ(std::vector<long long>(codes.end() - 4, codes.end()),
              (std::vector<long long>{14, 15, 14, -28}));
}

// A refused certificate and a cancelled request both leave the user without a logo, but they must
// be told apart in the log. Each half checks for its own line and for the absence of the other.
TEST_F(AppManagerRequestsTest, LogoFailuresEachHaveTheirLine)
{
    // A gateway whose certificate is refused.
    qs_test::FakeGateway untrusted(qs_test::GatewayScenario(),
                                   qs_test::GatewayCertificate::SelfSignedOtherName);
    Doc other;
    std::string text = other.Build();
    // Both addresses are pointed at the untrusted gateway, so the download reaches it whichever of
    // the two is used.
    Replace(text, "<address>gw1.example.com</address>", "<address>" + untrusted.Address() + "</address>");
    Replace(text, "<internal_ip>10.0.0.1</internal_ip>",
            "<internal_ip>" + untrusted.Address() + "</internal_ip>");
    StoreProfileText(text);
    Start();
    manager->downloadAndSaveLogo();
    Run();
    EXPECT_TRUE(qs_tavio::Logged("Logo download refused: the gateway's certificate is not trusted"));
    EXPECT_FALSE(qs_tavio::Logged("User cancelled the logo download operation"));
    EXPECT_FALSE(Tavio::FileExists(Tavio::AppConfigurationInfo::GetOEMImageFilePath()));

    // A newer request cancels the running one.
    qs_test::GatewayScenario silent;
    // The gateway accepts the request but never replies, which keeps the download running long
    // enough to be cancelled.
    silent.routes[qs_test::kGatewayLogoRoute].neverAnswer = true;
    qs_test::FakeGateway stalled(silent);
    text = other.Build();
    Replace(text, "<address>gw1.example.com</address>", "<address>" + stalled.Address() + "</address>");
    StoreProfileText(text);
    // Drops the refusal line of the first half; the last check of the second half would otherwise
    // find it.
    qs_tavio::ClearLoggedLines();
    manager->downloadAndSaveLogo();
    // Running the queue blocks while the gateway stays silent, so it happens on its own thread and
    // leaves this one free to make the second request.
    std::thread first([] { QSGlobalQueuesRunDue(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the request has arrived at the gateway. Without this the second call could come
    // before the first download has begun, and there would be nothing running to cancel. The 20 s
    // limit keeps a broken build from hanging here.
    while (stalled.Journal().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(stalled.Journal().empty());
    manager->downloadAndSaveLogo();
    // The thread ends once the cancelled download has returned, so the log line has been written
    // by the time it is looked for.
    first.join();
    EXPECT_TRUE(
        qs_tavio::Logged("User cancelled the logo download operation. Either vpn disconnected or user "
                         "closed application"));
    EXPECT_FALSE(qs_tavio::Logged("Logo download refused"));
    manager->setLogoClient(nullptr);
    // Clears the queues so that work left over from the second request does not run after the
    // stalled gateway has gone out of scope.
    QSGlobalQueuesReset();
}

TEST_F(AppManagerRequestsTest, CaptivePortalOpensInTheBrowser)
{
    Start();
    // Asked before and after the status becomes 2: captive detection is wanted while disconnected
    // and not while connected.
    EXPECT_TRUE(manager->shouldStartCaptiveDetection());
    manager->pinned->status = 2;
    EXPECT_FALSE(manager->shouldStartCaptiveDetection());
    // Opening the page does not depend on the status, which is still 2 here. Just the decision to
    // start detection does.
    manager->detectedCaptivePortal("ConnectionManager", "http://portal.test/");
    EXPECT_EQ(opened, Lines{"http://portal.test/"});
    EXPECT_FALSE(qs_tavio::Logged("Failed to open captive url"));
    // Makes the opener report failure. The second call must then log it, which the first,
    // successful one did not.
    openSucceeds = false;
    manager->detectedCaptivePortal("ConnectionManager", "http://portal.test/");
    EXPECT_TRUE(qs_tavio::Logged("Failed to open captive url"));
}

TEST_F(AppManagerRequestsTest, DetectionRequests)
{
    Start();
    MarkAll();
    // A null controller is allowed: the message is still sent but carries no address, unlike the
    // one for a known controller.
    manager->startNetworkDetectionForController(nullptr);
    manager->stopNetworkDetection();
    manager->startCaptivePortalDetection();
    EXPECT_EQ(Messages(), (Lines{"ConnectionManager NTStartDetection", "ConnectionManager NTStopDetection",
                                 "ConnectionManager NTStartCaptivePortalDetection"}));
}

} // namespace
