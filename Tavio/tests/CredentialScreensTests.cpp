// The extended-authentication sheet, the preferences page and the logon
// banner over the real manager and VPN service.
#include <gtest/gtest.h>

#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/tests/ScreensFixture.h"
#include "platform/Keychain/Keychain.h"
#include "testsupport/RecordingURLOpener.h"
#include "testsupport/TestPki.h"

namespace tavio_test {
namespace {

using Tavio::LogonBannerViewController;
using Tavio::PreferencesViewController;
using Tavio::XAuthViewController;

Tavio::CFRef<CFDictionaryRef> XauthInput(long type)
{
    auto input = Tavio::NewDictionary();
    Tavio::SetValue(input.get(), kInputAttributeXauthType, Tavio::NumberOf(type).get());
    Tavio::SetText(input.get(), "keyInputAttributeUsername", "alice");
    return Tavio::CFRef<CFDictionaryRef>::Retain(input.get());
}

class CredentialScreensTest : public ScreensTest {
protected:
    // The sheet as the VPN service's request shows it.
    std::shared_ptr<XAuthViewController> Xauth(long type)
    {
        shared->vpnNeedXauthInput("VPNService", static_cast<int32_t>(type), XauthInput(type).get());
        Run();
        return screensNavigator->Latest<XAuthViewController>();
    }
    void AddIdentity(const std::string& name)
    {
        const auto id = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca(name));
        ASSERT_EQ(errSecSuccess, qs_platform::KeychainImportPem(id.CertPem() + id.KeyPem(), {}));
    }
    bool LoggedAnywhere(const std::string& text) const
    {
        for (const auto& line : qs_tavio::LoggedLines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(CredentialScreensTest, TheFirstRefreshShowsTheViewOfTheXauthType)
{
    AddIdentity("first");
    AddIdentity("second");
    const struct {
        long type;
        const char* view; // "password", "certificate" or "initial"
        size_t rows;
    } cases[] = {{1, "password", 0}, {2, "certificate", 2}, {3, "initial", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto screen = Xauth(c.type);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(navigator->Calls("present"),
                  std::vector<std::string>{"present XAuthViewController fromTop"});
        const auto shown = screen->contentView();
        const auto expected = std::string(c.view) == "password"      ? screen->passwordView
                              : std::string(c.view) == "certificate" ? screen->certificateView
                                                                     : nullptr;
        if (expected) {
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(shown->window()->contentView(), expected);
        } else {
            EXPECT_NE(shown, screen->passwordView);
            EXPECT_NE(shown, screen->certificateView);
        }
        EXPECT_EQ(screen->certificateTableView->numberOfRows(), static_cast<long>(c.rows));
        EXPECT_NE(screen->description().find(std::string("view ") + c.view), std::string::npos)
            << screen->description();
        // Later refreshes leave the view as it is.
        screen->updateView(nullptr);
        EXPECT_EQ(screen->contentView(), shown);
        navigator->log.Clear();
    }
}

TEST_F(CredentialScreensTest, OkHandsOverBothTextsOnlyWhenBothAreGiven)
{
    const auto screen = Xauth(1);
    ASSERT_NE(screen, nullptr);
    screen->userNameTF->setStringValue("alice");
    EXPECT_TRUE(screen->okButton->performClick());
    screen->passwordSTF->setStringValue("s3cr3t-xauth");
    screen->userNameTF->setStringValue("");
    EXPECT_TRUE(screen->okButton->performClick());
    Run();
    EXPECT_TRUE(Messages("VPNService XAuth").empty());
    EXPECT_TRUE(navigator->Calls("dismiss").empty());

    screen->userNameTF->setStringValue("alice");
    EXPECT_TRUE(screen->okButton->performClick());
    Run();
    EXPECT_EQ(Messages("VPNService XAuth"),
              std::vector<std::string>{
                  "VPNService XAuthProcessing UsernameParameter=alice PasswordParameter=s3cr3t-xauth"});
    EXPECT_EQ(navigator->Calls("dismiss"), std::vector<std::string>{"dismiss "});
    EXPECT_EQ(screen->passwordSTF->stringValue(), "");
    EXPECT_FALSE(LoggedAnywhere("s3cr3t-xauth"));
    EXPECT_EQ(screen->description().find("s3cr3t"), std::string::npos);
}

TEST_F(CredentialScreensTest, SelectHandsOverTheChosenRowAndStaysWithoutOne)
{
    AddIdentity("first");
    AddIdentity("second");
    const auto screen = Xauth(2);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->certificates.size(), 2u);
    EXPECT_TRUE(screen->selectButton->isEnabled());
    EXPECT_EQ(screen->certificateTableView->objectValueAt(0, 1), std::optional<std::string>("second"));
    EXPECT_TRUE(screen->certificateTableView->objectValueAt(1, 1).has_value()); // the issuer
    EXPECT_TRUE(screen->certificateTableView->objectValueAt(2, 1).has_value()); // the date
    EXPECT_FALSE(screen->tableViewObjectValue(*screen->certificateTableView,
                                              screen->certificateTableView->tableColumns()[0].get(), 5));
    EXPECT_TRUE(qs_tavio::Logged("Table class [NSTableView] row 5 is out of content array count 2"));

    // No row: logged, nothing sent, the sheet stays.
    EXPECT_TRUE(screen->selectButton->performClick());
    Run();
    EXPECT_TRUE(qs_tavio::Logged("Failed to select xauth certificate. Exception caught - "));
    EXPECT_TRUE(Messages("VPNService CertificateSelected").empty());
    EXPECT_TRUE(navigator->Calls("dismiss").empty());

    std::vector<Tavio::CFRef<CFTypeRef>> results;
    screen->setCallback(
        [&](CFTypeRef result) { results.push_back(Tavio::CFRef<CFTypeRef>::Retain(result)); });
    EXPECT_TRUE(screen->certificateTableView->clickRow(1));
    EXPECT_TRUE(screen->selectButton->performClick());
    Run();
    EXPECT_EQ(Messages("VPNService CertificateSelected").size(), 1u);
    EXPECT_EQ(navigator->Calls("dismiss"), std::vector<std::string>{"dismiss "});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(CFEqual(results[0].get(), screen->certificates[1].get()));

    // Either Cancel dismisses with nothing.
    results.clear();
    screen->cancelCertificateButton->performClick();
    screen->cancelPasswordButton->performClick();
    Run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].get(), nullptr);
    EXPECT_EQ(results[1].get(), nullptr);
}

TEST_F(CredentialScreensTest, PreferencesButtonByProfileAndStatus)
{
    auto screen = std::make_shared<PreferencesViewController>();
    ASSERT_TRUE(screen->contentView());
    const struct {
        bool profile;
        int32_t status;
        const char* title;
        bool enabled;
    } cases[] = {
        {false, 2, "Download Profile", true}, {true, -1, "Clear Profile", true},
        {true, 0, "Clear Profile", true},     {true, 1, "Clear Profile", false},
        {true, 2, "Clear Profile", false},    {true, 3, "Clear Profile", false},
        {true, 4, "Clear Profile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.profile ? " profile" : ""));
        if (c.profile && !store->defaultProfile())
            StoreProfile();
        shared->pinned->status = c.status;
        screen->updateView(shared->applicationState().get());
        EXPECT_EQ(screen->downloadProfileButton->title(), c.title);
        EXPECT_EQ(screen->downloadProfileButton->isEnabled(), c.enabled);
    }
}

TEST_F(CredentialScreensTest, PreferencesButtonDownloadsOrClearsByTheStateAtTheClick)
{
    auto screen = std::make_shared<PreferencesViewController>();
    ASSERT_TRUE(screen->contentView());
    screen->updateView(shared->applicationState().get());
    EXPECT_TRUE(screen->downloadProfileButton->performClick());
    Run();
    EXPECT_EQ(navigator->Calls("push"), std::vector<std::string>{"push LoginViewController -"});
    EXPECT_NE(screensNavigator->Latest<Tavio::LoginViewController>(), nullptr);

    navigator->log.Clear();
    StoreProfile();
    shared->pinned->status = 0;
    EXPECT_TRUE(screen->downloadProfileButton->performClick());
    Run();
    EXPECT_EQ(store->defaultProfile(), nullptr);
    EXPECT_EQ(navigator->Calls("push"),
              std::vector<std::string>{"push VPNConnectionViewController fromRight"});
}

class BannerScreenTest : public CredentialScreensTest {
protected:
    std::shared_ptr<LogonBannerViewController> Banner(const std::string& text, const std::string& address)
    {
        auto attributes = Tavio::NewDictionary();
        Tavio::SetText(attributes.get(), "tavio_banner_message", text);
        auto profile = std::make_shared<Tavio::TavioProfile>(
            std::vector<Tavio::ControllerPtr>{std::make_shared<Tavio::Controller>(address, "", "gw")},
            std::vector<Tavio::AuthProfilePtr>{std::make_shared<Tavio::AuthProfile>("staff", "")},
            attributes.get());
        profile->setDefaultController(profile->controllers()[0]);
        auto input = std::make_shared<Tavio::UIInput>();
        input->profile = profile;
        shared->presentViewController(
            "LogonBannerViewController", input, kCATransitionFromTop,
            [this](CFTypeRef result) { results.push_back(Tavio::IntegerValueOf(result)); });
        Run();
        return screensNavigator->Latest<LogonBannerViewController>();
    }
    std::vector<long long> results;
};

TEST_F(BannerScreenTest, TheBannerLoadsAndOnlyItsOwnAnchorsNavigateInside)
{
    qs_test::RecordingURLOpener browser;
    const auto screen = Banner("<p>Authorised use only. <a href='https://corp.example/policy'>Policy</a></p>",
                               "vpn.example.com");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->webview->loadedHTML(),
              "<p>Authorised use only. <a href='https://corp.example/policy'>Policy</a></p>");
    EXPECT_EQ(screen->webview->baseURL(), "vpn.example.com");
    EXPECT_EQ(screen->webview->policyDelegate(), screen.get());
    const int loads = screen->webview->loadCount();

    const struct {
        const char* url;
        bool performed;
        bool opened;
    } cases[] = {
        {"#policy", true, false},
        {"https://corp.example/policy", false, true},
        {"http://corp.example", false, true},
        {"javascript:alert(1)", false, false},
        {"file:///etc/passwd", false, false},
        {"data:text/html,<b>x</b>", false, false},
        {"https:///nohost", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const size_t performed = screen->webview->performedNavigations().size();
        const size_t opens = browser.Opened().size();
        screen->webview->requestNavigation(c.url);
        EXPECT_EQ(screen->webview->performedNavigations().size(), performed + (c.performed ? 1 : 0));
        EXPECT_EQ(browser.Opened().size(), opens + (c.opened ? 1 : 0));
    }
    EXPECT_TRUE(qs_tavio::Logged("Refused to load url [javascript:alert(1)] in the logon banner"));
    EXPECT_TRUE(qs_tavio::Logged("Opening url [https://corp.example/policy] in default browser"));
    // The banner stays.
    EXPECT_EQ(screen->webview->loadCount(), loads);
    EXPECT_TRUE(navigator->Calls("dismiss").empty());
}

TEST_F(BannerScreenTest, AgreeAndDisagreeDismissWithTheirNumbers)
{
    auto screen = Banner("Be nice", "vpn.example.com");
    ASSERT_NE(screen, nullptr);
    screen->userDidAgree(nullptr);
    screen = Banner("Be nice", "vpn.example.com");
    screen->userDidDisagree(nullptr);
    Run();
    EXPECT_EQ(results, (std::vector<long long>{28, 44}));
    EXPECT_TRUE(qs_tavio::Logged("User accepted logon banner message"));
    EXPECT_TRUE(qs_tavio::Logged("User disagreed logon banner message"));

    // Without a profile nothing loads; the answers still work.
    auto bare = std::make_shared<LogonBannerViewController>();
    ASSERT_TRUE(bare->contentView());
    bare->updateView(nullptr);
    EXPECT_EQ(bare->webview->loadCount(), 0);
    // A profile without controllers or banner text loads an empty banner.
    auto input = std::make_shared<Tavio::UIInput>();
    input->profile = std::make_shared<Tavio::TavioProfile>();
    bare->setInputAttributes(input);
    bare->updateView(nullptr);
    EXPECT_EQ(bare->webview->loadCount(), 1);
    EXPECT_EQ(bare->webview->mainFrameURL(), "about:blank");
    bare->userDidAgree(nullptr);
}

} // namespace
} // namespace tavio_test

namespace tavio_test {
namespace {

TEST_F(CredentialScreensTest, EveryScreenLoadsItsOwnNibAndAMissingNibFailsTheLoad)
{
    ScreenFactory factory;
    const struct {
        const char* name;
        std::function<void()> registerNib;
    } cases[] = {
        {"XAuthViewController", Tavio::XAuthViewController::registerNib},
        {"PreferencesViewController", Tavio::PreferencesViewController::registerNib},
        {"LogonBannerViewController", Tavio::LogonBannerViewController::registerNib},
        {"LoginViewController", Tavio::LoginViewController::registerNib},
        {"WebAuthenticationListViewController", Tavio::WebAuthenticationListViewController::registerNib},
        {"IKEAuthenticationListViewController", Tavio::IKEAuthenticationListViewController::registerNib},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = factory.screens.at(c.name)();
        ASSERT_TRUE(screen->contentView());
        EXPECT_EQ(screen->className(), c.name);
        EXPECT_EQ(screen->nibName(), c.name);
        EXPECT_EQ(screen->description().rfind(std::string(c.name) + " nib \"" + c.name + "\"", 0), 0u)
            << screen->description();
        QSRegisterNib(c.name, nullptr);
        EXPECT_EQ(factory.viewcontrollerOfType(c.name), nullptr);
        c.registerNib();
        EXPECT_NE(factory.viewcontrollerOfType(c.name), nullptr);
    }
}

} // namespace
} // namespace tavio_test
