// The login view and the authentication-profile lists against the fake
// gateway, over the real manager, services and store.
#include <gtest/gtest.h>

#include <thread>

#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/tests/ScreensFixture.h"

namespace tavio_test {
namespace {

using qs_test::FakeGateway;
using qs_test::GatewayCertificate;
using qs_test::GatewayScenario;
using Tavio::LoginViewController;

constexpr const char* kPassword = "pa55-w&rd";
constexpr const char* kMismatch =
    "The identity of this server has not been verified. Server's certificate does not match the name.";

class ProfileDownloadScreensTest : public ScreensTest {
protected:
    // A gateway document whose controller refuses connections at once.
    static std::string Document(const std::string& authProfiles = "")
    {
        std::string text = Doc().Build();
        Replace(text, "gw1.example.com", "127.0.0.1:9");
        if (!authProfiles.empty())
            Replace(text,
                    "<num_auth_profiles>1</num_auth_profiles><auth_profiles><auth_profile><name>staff</name>"
                    "</auth_profile></auth_profiles>",
                    authProfiles);
        return text;
    }
    static GatewayScenario Scenario(const std::string& list)
    {
        GatewayScenario s;
        s.loginPage = FakeGateway::LoginPage(list);
        s.userName = "alice";
        s.password = kPassword;
        s.configDocument = Document();
        return s;
    }
    void UseGateway(GatewayScenario s, GatewayCertificate certificate = GatewayCertificate::Trusted)
    {
        gateway.reset();
        gateway = std::make_unique<FakeGateway>(std::move(s), certificate);
    }
    // The login view as the manager pushes it, its fields filled.
    std::shared_ptr<LoginViewController> Login()
    {
        shared->pushViewController("LoginViewController", nullptr, "");
        auto screen = screensNavigator->Latest<LoginViewController>();
        EXPECT_NE(screen, nullptr);
        if (screen)
            Fill(*screen);
        return screen;
    }
    void Fill(LoginViewController& screen)
    {
        screen.serverURLTF->setStringValue(gateway->Address());
        screen.userNameTF->setStringValue("alice");
        screen.passwordSTF->setStringValue(kPassword);
    }
    static void ExpectIdle(const LoginViewController& screen, const std::string& address)
    {
        EXPECT_EQ(screen.serverURLTF->stringValue(), address);
        EXPECT_EQ(screen.userNameTF->stringValue(), "alice");
        EXPECT_EQ(screen.passwordSTF->stringValue(), "");
        EXPECT_EQ(screen.nextButton->title(), "OK");
        EXPECT_TRUE(screen.nextButton->isEnabled());
        EXPECT_TRUE(screen.serverURLTF->isEnabled());
        EXPECT_TRUE(screen.waitActivity->isHidden());
        EXPECT_EQ(screen.configDownloader(), nullptr);
        EXPECT_FALSE(screen.userAcceptedServerCertificate());
    }
    // The login view after Next, with the gateway leaving route unanswered.
    std::shared_ptr<LoginViewController> NextWithUnansweredRoute(const char* route)
    {
        GatewayScenario s = Scenario("\"Staff/staff/x\"");
        s.routes[route].neverAnswer = true;
        UseGateway(s);
        const auto screen = Login();
        if (screen) {
            EXPECT_TRUE(screen->nextButton->performClick());
        }
        return screen;
    }
    static int LinesWith(const std::string& text)
    {
        int n = 0;
        for (const auto& line : qs_tavio::LoggedLines())
            n += line.text.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> Targets() const
    {
        std::vector<std::string> out;
        for (const auto& entry : gateway->Journal())
            out.push_back(entry.method + " " + entry.target.substr(0, entry.target.find('?')));
        return out;
    }
    std::string LoginBody() const
    {
        for (const auto& entry : gateway->Journal())
            if (entry.method == "POST")
                return entry.body;
        return std::string();
    }
};

TEST_F(ProfileDownloadScreensTest, TheNumberOfAuthProfilesDecidesTheWayToTheDownload)
{
    const struct {
        const char* list;
        bool viaReturn;
        long choose; // -1: no list shown
        const char* vap;
    } cases[] = {
        {"\"N/A\"", false, -1, "vap=default"},
        {"\"Staff/staff/x\"", true, -1, "vap=staff"},
        {"\"A/alpha/x\",\"B/beta/x\"", false, 1, "vap=beta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        UseGateway(Scenario(c.list));
        navigator->log.Clear();
        const auto screen = Login();
        ASSERT_NE(screen, nullptr);
        if (c.viaReturn)
            screen->passwordSTF->doCommandBySelector("insertNewline:");
        else
            EXPECT_TRUE(screen->nextButton->performClick());
        Run();
        if (c.choose >= 0) {
            EXPECT_EQ(navigator->Calls("present"),
                      std::vector<std::string>{"present WebAuthenticationListViewController - profile="});
            const auto list = screensNavigator->Latest<Tavio::WebAuthenticationListViewController>();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->authProfilesPopupButton->itemTitles(),
                      (std::vector<std::string>{"alpha", "beta"}));
            EXPECT_EQ(screen->authenticationProfiles.size(), 2u);
            EXPECT_FALSE(screen->nextButton->isEnabled());
            EXPECT_FALSE(screen->waitActivity->isHidden());
            EXPECT_EQ(screen->nextButton->title(), "OK");
            EXPECT_TRUE(list->authProfilesPopupButton->chooseItemAtIndex(c.choose));
            EXPECT_TRUE(list->okButton->performClick());
            Run(std::chrono::milliseconds(590));
            EXPECT_EQ(Targets(), std::vector<std::string>{"GET /tavio/login"}); // not yet
            Run(std::chrono::milliseconds(20));
        } else {
            EXPECT_TRUE(navigator->Calls("present").empty());
        }
        EXPECT_EQ(Targets(),
                  (std::vector<std::string>{"GET /tavio/login", "POST /tavio/login", "GET /tavio/config"}));
        EXPECT_NE(LoginBody().find(c.vap), std::string::npos) << LoginBody();
        EXPECT_TRUE(gateway->Journal()[1].passwordMatched);
        ASSERT_NE(store->defaultProfile(), nullptr);
        EXPECT_EQ(store->defaultProfile()->userName(), "alice");
        EXPECT_EQ(store->defaultProfile()->password(), kPassword);
        ExpectIdle(*screen, gateway->Address());
        EXPECT_EQ(navigator->Calls("push").back(), "push VPNConnectionViewController fromRight profile=corp");
        EXPECT_TRUE(qs_tavio::Logged("Profile downloaded successfully"));
    }
    for (const auto& line : qs_tavio::LoggedLines())
        EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
}

TEST_F(ProfileDownloadScreensTest, ContinueOnARefusedCertificatePinsItForThatAttemptOnly)
{
    UseGateway(Scenario("\"Staff/staff/x\""), GatewayCertificate::SelfSignedOtherName);
    qs_test::ScriptedAlertResponder responder;
    responder.Answer("Continue");
    const auto screen = Login();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->nextButton->performClick());
    Run();
    ASSERT_EQ(responder.Alerts().size(), 1u);
    EXPECT_EQ(responder.Alerts()[0].message, "Server certificate error");
    EXPECT_EQ(responder.Alerts()[0].informative, kMismatch);
    EXPECT_EQ(responder.Alerts()[0].buttons, (std::vector<std::string>{"Continue", "Cancel", ""}));
    // Fetched again without evaluation, then downloaded (the refused first
    // fetch never reached the gateway's handler).
    EXPECT_EQ(Targets(),
              (std::vector<std::string>{"GET /tavio/login", "POST /tavio/login", "GET /tavio/config"}));
    EXPECT_TRUE(gateway->Journal()[1].passwordMatched);
    ASSERT_NE(store->defaultProfile(), nullptr);
    ExpectIdle(*screen, gateway->Address());

    // Nothing stands: a new client of that gateway still refuses it, and
    // Next from the idle state asks again; "Cancel" returns to idle.
    Tavio::KNDownloadConfig fresh(std::make_shared<Tavio::Controller>(gateway->Address(), "", ""), nullptr,
                                  "alice", kPassword);
    Tavio::TavioErrorPtr error;
    EXPECT_FALSE(fresh.getAuthProfiles(false, &error));
    EXPECT_EQ(error ? error->code : 0, 10000);
    const size_t requests = gateway->Journal().size();
    responder.Answer("Cancel");
    Fill(*screen);
    EXPECT_TRUE(screen->nextButton->performClick());
    Run();
    EXPECT_EQ(responder.Alerts().size(), 2u);
    EXPECT_EQ(gateway->Journal().size(), requests);
    ExpectIdle(*screen, gateway->Address());
}

TEST_F(ProfileDownloadScreensTest, CancelDuringTheFetchPopsAndShowsTheFailureWithAnEmptyDescription)
{
    qs_test::ScriptedAlertResponder responder;
    responder.Answer("OK");
    const auto screen = NextWithUnansweredRoute(qs_test::kGatewayPageRoute);
    ASSERT_NE(screen, nullptr);
    navigator->log.Clear();
    std::thread fetch([] { QSGlobalQueuesRunDue(); });
    ASSERT_TRUE(gateway->WaitForRequests(1));
    EXPECT_TRUE(screen->cancelButton->performClick());
    fetch.join();
    EXPECT_EQ(navigator->Calls("pop"), std::vector<std::string>{"pop"});
    Run();
    EXPECT_EQ(navigator->Calls("dialog"), std::vector<std::string>{"dialog Download failed | "});
    ASSERT_EQ(responder.Alerts().size(), 1u);
    EXPECT_EQ(responder.Alerts()[0].informative, "");
    EXPECT_EQ(responder.Alerts()[0].buttons, (std::vector<std::string>{"OK", "", ""}));
    ExpectIdle(*screen, gateway->Address());
}

TEST_F(ProfileDownloadScreensTest, FailuresEndInTheFailureDialogAndIdle)
{
    const struct {
        const char* name;
        int pageStatus;
        std::string document;
        const char* description; // empty: any non-empty text
    } cases[] = {
        {"no controllers", 0, "<tavio_profile><name>corp</name></tavio_profile>",
         kTavioNoControllerDescription},
        {"not a document", 0, "<html>maintenance</html", ""},
        {"page refused", 500, Document(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayScenario s = Scenario("\"Staff/staff/x\"");
        s.configDocument = c.document;
        if (c.pageStatus)
            s.routes[qs_test::kGatewayPageRoute].status = c.pageStatus;
        UseGateway(s);
        qs_test::ScriptedAlertResponder responder;
        responder.Answer("OK");
        navigator->log.Clear();
        const auto screen = Login();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->nextButton->performClick());
        Run();
        ASSERT_EQ(responder.Alerts().size(), 1u);
        EXPECT_EQ(responder.Alerts()[0].message, "Download failed");
        if (c.description[0] != '\0')
            EXPECT_EQ(responder.Alerts()[0].informative, c.description);
        else
            EXPECT_FALSE(responder.Alerts()[0].informative.empty());
        EXPECT_EQ(store->defaultProfile(), nullptr);
        ExpectIdle(*screen, gateway->Address());
        // Editing resets again.
        screen->passwordSTF->setStringValue("typed");
        screen->textDidBeginEditing(nullptr);
        EXPECT_EQ(screen->passwordSTF->stringValue(), "");
    }
}

TEST_F(ProfileDownloadScreensTest, EmptyFieldsStartNothing)
{
    UseGateway(Scenario("\"Staff/staff/x\""));
    const auto screen = Login();
    ASSERT_NE(screen, nullptr);
    screen->passwordSTF->setStringValue("");
    EXPECT_TRUE(screen->nextButton->performClick());
    Run();
    EXPECT_TRUE(qs_tavio::Logged("Invalid input. Can't start profile download"));
    EXPECT_TRUE(qs_tavio::Logged("Lock released"));
    EXPECT_TRUE(gateway->Journal().empty());
    EXPECT_TRUE(navigator->Calls("dialog").empty());
}

TEST_F(ProfileDownloadScreensTest, ASecondDownloadOfOneKindIsRefusedByItsLock)
{
    qs_test::ScriptedAlertResponder responder;
    responder.Answer("OK");
    const auto screen = NextWithUnansweredRoute(qs_test::kGatewayLoginRoute);
    ASSERT_NE(screen, nullptr);
    // The fetch, then the configuration download blocked in its login on
    // another thread.
    QSGlobalQueuesRunDue();
    while (QSMainLoopRunDue() != 0) {
    }
    EXPECT_EQ(screen->nextButton->title(), "OK");
    std::thread blocked([] { QSGlobalQueuesRunDue(); });
    ASSERT_TRUE(gateway->WaitForRequests(2));
    const auto downloader = screen->configDownloader();
    ASSERT_NE(downloader, nullptr);

    screen->authProfileSelectbuttonAction(nullptr);
    EXPECT_EQ(QSGlobalQueuesRunDue(), 1u);
    EXPECT_TRUE(qs_tavio::Logged("Failed to take lock. May be download is already in progress"));

    downloader->cancelAllHTTPOperations();
    blocked.join();
    Run();
    EXPECT_EQ(responder.Alerts().size(), 1u);
    EXPECT_EQ(LinesWith("Profile download started"), 1);
}

TEST_F(ProfileDownloadScreensTest, ASecondFetchIsRefusedSilently)
{
    qs_test::ScriptedAlertResponder responder;
    responder.Answer("OK");
    const auto screen = NextWithUnansweredRoute(qs_test::kGatewayPageRoute);
    ASSERT_NE(screen, nullptr);
    std::thread blocked([] { QSGlobalQueuesRunDue(); });
    ASSERT_TRUE(gateway->WaitForRequests(1));
    const auto first = screen->configDownloader();
    auto second = std::make_shared<Tavio::KNDownloadConfig>(
        std::make_shared<Tavio::Controller>(gateway->Address(), "", ""), nullptr, "alice", kPassword);
    qs_tavio::ClearLoggedLines();
    screen->downloadAuthProfilesFromController(second, true);
    EXPECT_EQ(screen->configDownloader(), first);
    first->cancelAllHTTPOperations();
    blocked.join();
    Run();
    EXPECT_FALSE(qs_tavio::Logged("Failed to take lock"));
    EXPECT_EQ(LinesWith("Auth profile download started"), 1);
    EXPECT_EQ(responder.Alerts().size(), 1u);
}

TEST_F(ProfileDownloadScreensTest, TheIkeListChangesTheDefaultOnlyAfterItsDelay)
{
    StoreProfileText(
        Document("<num_auth_profiles>2</num_auth_profiles><auth_profiles><auth_profile><name>first"
                 "</name></auth_profile><auth_profile><name>second</name></auth_profile>"
                 "</auth_profiles>"));
    auto input = std::make_shared<Tavio::UIInput>();
    input->profile = store->defaultProfile();
    shared->presentViewController("IKEAuthenticationListViewController", input, kCATransitionFromTop,
                                  nullptr);
    Run();
    const auto list = screensNavigator->Latest<Tavio::IKEAuthenticationListViewController>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->authProfilesPopupButton->itemTitles(), (std::vector<std::string>{"first", "second"}));
    navigator->log.Clear();
    EXPECT_TRUE(list->authProfilesPopupButton->chooseItemAtIndex(1));
    EXPECT_TRUE(list->okButton->performClick());
    Run(std::chrono::milliseconds(590));
    EXPECT_EQ(navigator->Calls("dismiss"), std::vector<std::string>{"dismiss "});
    EXPECT_TRUE(navigator->Calls("push").empty());
    Run(std::chrono::milliseconds(20));
    EXPECT_EQ(navigator->Calls("push"),
              std::vector<std::string>{"push VPNConnectionViewController fromRight"});
    ASSERT_NE(store->defaultProfile()->defaultAuthProfile(), nullptr);
    EXPECT_EQ(store->defaultProfile()->defaultAuthProfile()->name(), "second");
}

TEST_F(ProfileDownloadScreensTest, ListNamesArePlainTextAndChoicesArePositions)
{
    const std::vector<std::string> names = {"", "<b>dup</b>", "<b>dup</b>", "last"};
    std::vector<Tavio::AuthProfilePtr> profiles;
    for (const std::string& name : names)
        profiles.push_back(std::make_shared<Tavio::AuthProfile>(name, ""));
    auto input = std::make_shared<Tavio::UIInput>();
    input->profile =
        std::make_shared<Tavio::TavioProfile>(std::vector<Tavio::ControllerPtr>(), profiles, nullptr);
    auto list = std::make_shared<Tavio::WebAuthenticationListViewController>();
    ASSERT_TRUE(list->contentView());
    EXPECT_EQ(list->authProfilesPopupButton->numberOfItems(), 0); // the nib's item is gone
    list->setInputAttributes(input);
    list->updateView(nullptr);
    list->updateView(nullptr);
    EXPECT_EQ(list->authProfilesPopupButton->itemTitles(), names);
    const struct {
        long chosen;
        size_t position;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}};
    for (const auto& c : cases) {
        list->authProfilesPopupButton->chooseItemAtIndex(c.chosen);
        EXPECT_EQ(list->selectedAuthProfile(), profiles[c.position]) << c.chosen;
    }

    // Without an input or a choice the list dismisses with nothing.
    std::vector<Tavio::CFRef<CFTypeRef>> results;
    auto bare = std::make_shared<Tavio::WebAuthenticationListViewController>();
    ASSERT_TRUE(bare->contentView());
    bare->setCallback([&](CFTypeRef result) { results.push_back(Tavio::CFRef<CFTypeRef>::Retain(result)); });
    bare->updateView(nullptr);
    EXPECT_TRUE(bare->okButton->performClick());
    list->setCallback([&](CFTypeRef result) { results.push_back(Tavio::CFRef<CFTypeRef>::Retain(result)); });
    list->authProfilesPopupButton->chooseItemAtIndex(2);
    EXPECT_TRUE(list->okButton->performClick());
    Run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].get(), nullptr);
    EXPECT_EQ(Tavio::TextValue(static_cast<CFDictionaryRef>(results[1].get()), "name"), "<b>dup</b>");
}

} // namespace
} // namespace tavio_test
