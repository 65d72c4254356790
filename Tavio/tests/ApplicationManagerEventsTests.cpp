// The VPN service's events and the answers back to it.
#include <algorithm>
#include <functional>
#include <mutex>

#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/tests/AppManagerFixture.h"

namespace {

using tavio_test::AppManagerTest;
using Lines = std::vector<std::string>;

// The navigator's lines without the connection-log ones.
Lines WithoutLog(const Lines& lines)
{
    Lines out;
    // Passing position 0 to rfind makes this a prefix test. The space in "log " matters: a line
    // whose first word merely starts with those letters is kept.
    for (const std::string& line : lines)
        if (line.rfind("log ", 0) != 0)
            out.push_back(line);
    return out;
}

// Each row fires one event at the same running manager and compares the entry codes it added and
// the navigator lines it caused. Log lines are filtered out here; the next test pins the text of
// three of them. An empty list is an expectation too: the row fails if anything extra appears.
TEST_F(AppManagerTest, ServiceEventTable)
{
    Start();
    // Both errors carry code -3 but are built differently. The disconnect rows expect an entry and
    // a message for the first and just a refresh for the second, so the code alone does not decide
    // whether the user is told.
    const Tavio::TavioErrorPtr failure = Tavio::KNError::errorWithCode(-3);
    const Tavio::TavioErrorPtr bare = Tavio::MakeTavioError("TavioErrorDomainVPN", -3);
    const auto gw2 = std::make_shared<Tavio::Controller>("gw2.example.com", "10.0.0.2", "gw2");
    // The expected text is taken from the error itself, so the rows check that the error's
    // description reaches the message without fixing its wording here.
    const std::string failureText = failure->Text(kTavioLocalizedDescriptionKey);
    auto xauth = Tavio::NewDictionary();
    Tavio::SetText(xauth.get(), "keyInputAttributeXauthType", "1");
    // The two refresh rows fire the same event and both expect entry -7, not the error's own -3.
    // They differ in status: with 2 the user also gets a message, with the default 0 there is just
    // the refresh.
    const struct {
        const char* name;
        // Several of these callables capture the locals above by reference, so those locals must
        // outlive the loop that runs the table.
        std::function<void(Tavio::ApplicationManager&)> event;
        // Codes of the entries the event should add, in order. The failover and reconnect rows
        // expect 0, which is an entry that carries text but no code of its own; an empty list
        // means no entry at all.
        std::vector<long long> codes;
        Lines calls;
        // True puts the navigator in the background. The xauth row uses it to show that the main
        // window is brought up after the view is presented.
        bool background = false;
        int32_t status = 0;
    } cases[] = {
        {"configuration changed",
         [](auto& m) { m.vpnConfigurationDidChange("VPNService", nullptr); },
         {12},
         {"updateUI"}},
        {"disconnected with error",
         [&](auto& m) { m.vpnDisconnectedWithError("VPNService", failure); },
         {-3},
         {"message 1 VPN disconnected | " + failureText, "updateUI"}},
        {"disconnected, bare error",
         [&](auto& m) { m.vpnDisconnectedWithError("VPNService", bare); },
         {},
         {"updateUI"}},
        {"refresh failed, disconnected",
         [&](auto& m) { m.vpnConfigRefreshDidFail("VPNService", failure); },
         {-7},
         {"updateUI"}},
        {"refresh failed, connected",
         [&](auto& m) { m.vpnConfigRefreshDidFail("VPNService", failure); },
         {-7},
         {"message 1 VPN configuration update failed | " + failureText, "updateUI"},
         false,
         2},
        {"configuration failed",
         [&](auto& m) { m.vpnConfigurationFailed("VPNService", failure); },
         {-3},
         {"message 1 VPN configuration update failed | " + failureText}},
        {"failed to start",
         [&](auto& m) { m.vpnFailedToStartConnection("VPNService", 1, failure); },
         {-3},
         {"message 1 Failed to start VPN connection | " + failureText}},
        {"operation failed",
         [&](auto& m) { m.vpnOperationFailedWitError("VPNService", failure); },
         {},
         {"message 1 This operation Failed | " + failureText}},
        {"operation failed, no error",
         [](auto& m) { m.vpnOperationFailedWitError("VPNService", nullptr); },
         {},
         {}},
        {"failover", [&](auto& m) { m.willFailoverTo("VPNService", gw2); }, {0}, {}},
        {"reconnect", [&](auto& m) { m.reconnectAttempt("VPNService", 2, 3, gw2); }, {0}, {}},
        {"max reconnect",
         [&](auto& m) { m.vpnDisconnectedMaxReconnectAttempted("VPNService", 3, gw2); },
         {0},
         {"dismiss fromTop", "message 1 VPN reconnect failed | Cannot reconnect- Maximum attempts reached."}},
        {"session time-out",
         [](auto& m) { m.vpnConnectionMaxSessionTimeoutReached("VPNService", 60); },
         {10},
         {"dialog VPN disconnected | VPN Disconnected due to session timeout"}},
        {"xauth in the background",
         [&](auto& m) { m.vpnNeedXauthInput("VPNService", 1, xauth.get()); },
         {},
         {"present XAuthViewController fromTop", "showMainWindow", "updateUI"},
         true},
    };
    for (const auto& c : cases) {
        // Status and foreground are set again for every row before the event fires, because the
        // outcome can depend on them and the previous row may have left other values.
        manager->pinned->status = c.status;
        navigator->foreground = !c.background;
        navigator->log.Clear();
        // Entries from start-up and earlier rows are still counted, so the size is noted first and
        // the comparison below takes just the codes after it. With 5 entries before and 6 after,
        // one code is compared.
        const size_t before = navigator->EntryCodes().size();
        c.event(*manager);
        const std::vector<long long> all = navigator->EntryCodes();
        // The offset is cast to long because iterator arithmetic is signed while the size is not.
        EXPECT_EQ(std::vector<long long>(all.begin() + long(before), all.end()), c.codes) << c.name;
        EXPECT_EQ(WithoutLog(navigator->log.Calls()), c.calls) << c.name;
    }
}

// Covers what the table filters out: the wording of the log lines. The arguments 2 and 3 must come
// out as "attempt 2 out of 3", and the failover line names the controller by its address, not its
// IP. The last line has no full stop, although the message box for the same event ends with one.
TEST_F(AppManagerTest, FailoverAndReconnectLines)
{
    Start();
    navigator->log.Clear();
    const auto gw2 = std::make_shared<Tavio::Controller>("gw2.example.com", "10.0.0.2", "gw2");
    manager->willFailoverTo("VPNService", gw2);
    manager->reconnectAttempt("VPNService", 2, 3, gw2);
    manager->vpnDisconnectedMaxReconnectAttempted("VPNService", 3, gw2);
    EXPECT_EQ(navigator->Calls("log"), (Lines{"log Failover: connecting to server gw2.example.com",
                                              "log Reconnecting... attempt 2 out of 3",
                                              "log Cannot reconnect- Maximum attempts reached"}));
}

TEST_F(AppManagerTest, StatusChangeBroadcastsAndHidesTheWindowWhenStillConnected)
{
    Start();
    MarkAll();
    const size_t entries = navigator->EntryCodes().size();
    // Status 1 refreshes the interface but adds no entry, unlike 2 and 3 further down.
    manager->vpnStateDidChange("VPNService", 1);
    EXPECT_EQ(navigator->EntryCodes().size(), entries);
    // Checked before Run, so the refresh has to happen inside the call itself. The broadcast is
    // looked for after the queues have run.
    EXPECT_EQ(navigator->log.Calls(), Lines{"updateUI"});
    Run();
    // The message carries the new status, and 0 for the user-disconnect parameter since nobody
    // asked for a stop. ConnectionManager must get its own copy, which the next check counts.
    EXPECT_EQ(
        Messages("VPNService VPNConnectionChange"),
        Lines{"VPNService VPNConnectionChange VPNConnectStatus=1 UserDisconnectedConnectionParameter=0"});
    EXPECT_EQ(Messages("ConnectionManager VPNConnectionChange").size(), 1u);

    // Connected, then disconnected within 2 s: the window stays.
    manager->pinned->status = 2;
    // The pinned status is changed before each event so that a later look at the status agrees
    // with what the event announced.
    manager->vpnStateDidChange("VPNService", 2);
    Run(std::chrono::milliseconds(1000));
    manager->pinned->status = 0;
    manager->vpnStateDidChange("VPNService", 0);
    // 1000 ms plus 3000 ms takes the test well past the 2 s mark of the first connection. A hide
    // left over from it would have shown by now, and cannot be mistaken for the one expected
    // below.
    Run(std::chrono::milliseconds(3000));
    EXPECT_TRUE(navigator->Calls("hideMainWindow").empty());
    const std::vector<long long> codes = navigator->EntryCodes();
    // Connecting adds entry 2 and the disconnect adds entry 3, although the latter was announced
    // with status 0. Entry codes and status numbers are separate scales.
    EXPECT_EQ(std::vector<long long>(codes.end() - 2, codes.end()), (std::vector<long long>{2, 3}));

    // Connected and staying so: hidden after 2 s, not before.
    manager->pinned->status = 2;
    manager->vpnStateDidChange("VPNService", 2);
    // 1900 ms and then 200 s more bracket the 2 s delay: nothing at 1.9 s, one hide by 2.1 s. The
    // count covers the whole test, so it also proves that the first connection never hid the
    // window.
    Run(std::chrono::milliseconds(1900));
    EXPECT_TRUE(navigator->Calls("hideMainWindow").empty());
    Run(std::chrono::milliseconds(200));
    EXPECT_EQ(navigator->Calls("hideMainWindow").size(), 1u);
}

// Results 2, 28 and 64 connect, 44 disconnects, and 7 stands for a value that is not handled and
// does nothing. Among those that connect, 28 alone adds entry 11, and 64 leaves the recorded
// agreement as it was.
TEST_F(AppManagerTest, BannerResults)
{
    Start();
    const struct {
        uint64_t result;
        bool agreementRecorded;
        std::vector<long long> codes;
        Lines messages;
    } cases[] = {
        {2, true, {}, {"VPNService VPNConnect"}},
        {28, true, {11}, {"VPNService VPNConnect"}},
        {64, false, {}, {"VPNService VPNConnect"}},
        {44, false, {-19}, {}},
        {7, false, {}, {}},
    };
    StoreProfile();
    for (const auto& c : cases) {
        // Repeated for every case so that a renewal made by the previous one is not taken for a
        // renewal by this one.
        AgreedEarlier();
        MarkAll();
        const size_t before = navigator->EntryCodes().size();
        manager->pinned->status = 2; // a stop is sent only while connecting or connected
        manager->handleLogonBannerUserAgreementResult(c.result);
        EXPECT_EQ(AgreementRenewed(), c.agreementRecorded) << c.result;
        const std::vector<long long> all = navigator->EntryCodes();
        std::vector<long long> codes(all.begin() + long(before), all.end());
        // What the real service reports about the start is not this test's.
        codes.erase(std::remove_if(codes.begin(), codes.end(),
                                   [](long long code) { return code != 11 && code != -19; }),
                    codes.end());
        EXPECT_EQ(codes, c.codes) << c.result;
        Lines connects;
        // The real connect messages also carry profile and controller parameters. The loop
        // rebuilds one bare heading per message, so the comparison is about how many were sent and
        // not about their parameters.
        for (size_t n = Messages("VPNService VPNConnect").size(); n > 0; --n)
            connects.push_back("VPNService VPNConnect");
        EXPECT_EQ(connects, c.messages) << c.result;
        // Result 44 must send exactly one disconnect, and the other results none.
        EXPECT_EQ(Messages("VPNService VPNDisconnect").size(), c.result == 44 ? 1u : 0u) << c.result;
    }
}

TEST_F(AppManagerTest, BannerRequestFromTheService)
{
    tavio_test::Doc doc;
    // The banner has text, so it has to be shown. The reappear timeout of 0 means an earlier
    // agreement does not cover this request.
    doc.general = "<tavio_banner_message>Rules</tavio_banner_message>"
                  "<tavio_banner_message_reappear_timeout>0</tavio_banner_message_reappear_timeout>";
    const Tavio::TavioProfilePtr banner = StoreProfile(doc);
    Start();
    MarkAll();
    // In the background the window must be shown first and the banner presented on it afterwards;
    // the expected list fixes that order.
    navigator->foreground = false;
    manager->vpnNeedLogonBannerAgreement("VPNService", banner);
    EXPECT_EQ(
        WithoutLog(navigator->log.Calls()),
        (Lines{"showMainWindow", "updateUI", "present LogonBannerViewController fromTop profile=corp"}));

    // A profile without banner text behaves as result 2.
    MarkAll();
    manager->vpnNeedLogonBannerAgreement("VPNService", StoreProfile());
    // Checks both effects that result 2 has in the table above: the time of agreement is recorded
    // and one connect request goes out, with no banner in between.
    EXPECT_TRUE(Tavio::LogonBannerSetting::lastUserAcceptedTime());
    EXPECT_EQ(Messages("VPNService VPNConnect").size(), 1u);
}

// A wall clock that moves a millisecond whenever it is read, as a real one
// moves between two steps.
class TickingClock : public VELMAR_COMMON::IClock {
public:
    std::chrono::system_clock::time_point Now() const override
    {
        // The clock may be read from several threads. The lock keeps each step and the value
        // returned for it together, so no two reads give the same time.
        std::lock_guard<std::mutex> lock(m_lock);
        m_wall += std::chrono::milliseconds(1);
        return m_wall;
    }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        // Steady time is the real one; just the wall clock is simulated.
        return std::chrono::steady_clock::now();
    }
    // Returns at once, so code that sleeps through this clock does not slow the test down.
    void Sleep(std::chrono::milliseconds) override {}

private:
    // Now() is const in the interface but has to move the time forward, hence the mutable members.
    mutable std::mutex m_lock;
    mutable std::chrono::system_clock::time_point m_wall{std::chrono::seconds(1800000000)};
};

// With a timeout of 0, even one millisecond between agreeing and the next check makes the
// agreement look expired. The banner would then come back instead of a connection. The ticking
// clock guarantees that millisecond; a clock standing still would hide the problem.
TEST_F(AppManagerTest, AgreeingToABannerWithNoTimeoutConnects)
{
    TickingClock ticking;
    // The clock is installed by address, so it must be replaced before this local goes away. The
    // last line of the test does that.
    VELMAR_COMMON::SetClock(&ticking);
    tavio_test::Doc doc;
    doc.general = "<tavio_banner_message>Rules</tavio_banner_message>"
                  "<tavio_banner_message_reappear_timeout>0</tavio_banner_message_reappear_timeout>";
    StoreProfile(doc);
    Start();
    Run(std::chrono::milliseconds(100));
    MarkAll();
    manager->startVPNConnectionWithDefaultProfile();
    Run();
    // The service asks for the banner; the user agrees a moment later.
    ASSERT_EQ(navigator->Calls("present LogonBannerViewController").size(), 1u);
    // The callback handed over with the presented view is how the user's choice gets back to the
    // manager. Calling it stands in for pressing the button.
    const Tavio::DismissCallback answer = navigator->LastCallback();
    ASSERT_TRUE(answer);
    clock.Advance(std::chrono::seconds(5));
    int accepted = 28;
    // Adopt takes over the reference that CFNumberCreate returns, and the temporary lives until
    // the call ends. The callback gets a borrowed number.
    answer(Tavio::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &accepted)).get());
    Run(std::chrono::milliseconds(300));
    // Still one banner in total, so the agreement just given was accepted for this attempt and not
    // asked for again.
    EXPECT_EQ(navigator->Calls("present LogonBannerViewController").size(), 1u);
    EXPECT_EQ(manager->applicationState()->vpnStatus(), 2);
    VELMAR_COMMON::SetClock(&clock);
}

// The credentials go to the service in full, but the log may name the user and never the password.
// A null certificate still produces the update message, just without parameters.
TEST_F(AppManagerTest, AnswersToTheService)
{
    Start();
    MarkAll();
    manager->handleNewXAuthUserCredentials("alice", "s3cr3t-pass");
    manager->updateVPNConfigurationCertificate(nullptr);
    EXPECT_EQ(Messages("VPNService XAuthProcessing"),
              Lines{"VPNService XAuthProcessing UsernameParameter=alice PasswordParameter=s3cr3t-pass"});
    EXPECT_EQ(Messages("VPNService CertificateUpdate"), Lines{"VPNService CertificateUpdate"});
    EXPECT_TRUE(qs_tavio::Logged("== User Event: User Provided Xauth. Username - alice"));
    EXPECT_FALSE(qs_tavio::Logged("s3cr3t-pass"));
}

} // namespace
