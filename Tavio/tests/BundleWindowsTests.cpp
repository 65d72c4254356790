// The client's windows, sheets and dialog over the AppKit model, the process
// kind and the logon banner's navigation rule.
#include <gtest/gtest.h>

#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/taviovpn-bundle/BannerNavigationRule.h"
#include "Tavio/taviovpn-bundle/BaseWindow.h"
#include "Tavio/taviovpn-bundle/DialogViewController.h"
#include "Tavio/taviovpn-bundle/TranformAppToState.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/RecordingURLOpener.h"
#include "testsupport/ScriptedAlertResponder.h"

namespace {

using Tavio::BaseViewController;
using Tavio::BaseWindow;

// A screen whose nib gives it a view of the given size.
class Screen : public BaseViewController {
public:
    explicit Screen(std::string nib) : BaseViewController(std::move(nib)) {}
    std::string className() const override { return "Screen"; }
};

class BundleWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSMainLoopReset();
        qs_settings::Set("ScreenSize", "1440x900");
        qs_tavio::ClearLoggedLines();
        QSRegisterNib("Wide", [](NSObject& owner) {
            dynamic_cast<NSViewController&>(owner).setView(
                std::make_shared<NSView>(NSMakeRect(0, 0, 300, 120)));
            return true;
        });
    }
    void TearDown() override
    {
        QSRegisterNib("Wide", nullptr);
        QSMainLoopReset();
        NSApplication::sharedApplication().reset();
        qs_settings::Set("ScreenSize", "");
    }
    static std::shared_ptr<BaseWindow> Window()
    {
        return BaseWindow::windowWithDefaultStyleAndViewController(std::make_shared<Screen>("Wide"));
    }
};

TEST_F(BundleWindowsTest, AWindowTakesItsScreensViewAndSizeAndIsCentred)
{
    const auto window = Window();
    ASSERT_NE(window->viewController(), nullptr);
    EXPECT_EQ(window->contentView(), window->viewController()->contentView());
    EXPECT_EQ(window->frame(), NSMakeRect(570, 390, 300, 120));
    EXPECT_EQ(window->styleMask(), NSWindowStyleMaskTitled);
    EXPECT_TRUE(window->isReleasedWhenClosed());
    EXPECT_TRUE(qs_tavio::Logged("for view controller - Screen("));
    EXPECT_TRUE(qs_tavio::Logged("Creating window 0x"));

    // A screen whose nib is missing still gets an (empty) window.
    const auto empty =
        BaseWindow::windowWithDefaultStyleAndViewController(std::make_shared<Screen>("Missing"));
    EXPECT_EQ(empty->frame().size, NSMakeSize(0, 0));
}

TEST_F(BundleWindowsTest, SheetsBeginOnTheMainQueueAndDismissEndsTheOldest)
{
    const auto window = Window();
    const auto first = Window();
    const auto second = Window();
    window->dismissPresentedSheet(); // none: nothing
    window->beginSheetWithDismissCallback(first, nullptr);
    window->beginSheetWithDismissCallback(second, nullptr);
    EXPECT_EQ(window->presentedSheets().size(), 2u);
    EXPECT_EQ(window->attachedSheet(), nullptr); // still queued
    window->dismissPresentedSheet();             // nothing is attached to end yet
    EXPECT_EQ(window->presentedSheets().size(), 2u);

    QSMainLoopRunDue();
    EXPECT_EQ(window->attachedSheet(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    window->dismissPresentedSheet();
    EXPECT_EQ(window->presentedSheets(), std::vector<std::shared_ptr<BaseWindow>>{second});
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(window->attachedSheet(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(qs_tavio::Logged("Sheet dismissed - 0x"));
    EXPECT_TRUE(qs_tavio::Logged(". Sheet count - 1"));
    EXPECT_TRUE(qs_tavio::Logged("Sheet dismiss requested. Sheet count - 0"));
    EXPECT_TRUE(qs_tavio::Logged("Sheet begin for - Screen("));
}

TEST_F(BundleWindowsTest, AContentViewChangeTakesTheViewsSizeInPlace)
{
    const auto window = Window();
    const NSPoint origin = window->frame().origin;
    auto other = std::make_shared<NSView>(NSMakeRect(10, 10, 400, 200));
    window->changeContentViewAtRuntime(other);
    EXPECT_EQ(window->contentView(), other);
    EXPECT_EQ(window->frame(), (NSRect{origin, NSMakeSize(400, 200)}));
    EXPECT_FALSE(window->lastFrameDisplayed());
    EXPECT_TRUE(qs_tavio::Logged("Content view changed at runtime. New view - NSView("));

    window->setFrame(NSRect{origin, NSMakeSize(50, 50)}, true);
    window->changeContentViewAtRuntime(other); // already shown: nothing more
    EXPECT_EQ(window->frame().size, NSMakeSize(50, 50));
}

TEST_F(BundleWindowsTest, TheScreensCallbackRunsOnTheMainQueueWithItsResult)
{
    Screen screen("Wide");
    EXPECT_FALSE(screen.scheduleCallbackWithResult(kCFBooleanTrue));
    std::vector<CFTypeRef> results;
    screen.setCallback([&](CFTypeRef result) { results.push_back(result); });
    EXPECT_TRUE(screen.scheduleCallbackWithResult(kCFBooleanTrue));
    EXPECT_TRUE(screen.scheduleCallbackWithResult(nullptr));
    EXPECT_TRUE(results.empty());
    QSMainLoopRunDue();
    EXPECT_EQ(results, (std::vector<CFTypeRef>{static_cast<CFTypeRef>(kCFBooleanTrue), nullptr}));
}

TEST_F(BundleWindowsTest, TheDialogShowsItsEntriesAndAnswersOnTheMainQueue)
{
    const struct {
        bool buttons;
        const char* answer;
        long response;
        bool callback;
    } cases[] = {
        {true, "Continue", 1, true},
        {true, "Cancel", 0, true},
        {false, "", 1, true} /* the first untitled button is the default one */,
        {true, "Cancel", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        qs_tavio::ClearLoggedLines();
        auto message = Tavio::NewDictionary();
        if (c.buttons) {
            Tavio::SetText(message.get(), "keyInputAttributeDialogButton1String", "Continue");
            Tavio::SetText(message.get(), "keyInputAttributeDialogButton2String", "Cancel");
        }
        Tavio::SetText(message.get(), "NSLocalizedDescription", "<b>Server</b> said no");
        Tavio::SetText(message.get(), "NSLocalizedRecoverySuggestion", "Try again?");
        Tavio::SetText(message.get(), "password", "hunter2");
        qs_test::ScriptedAlertResponder responder;
        responder.Answer(c.answer);
        std::vector<long> answers;
        Tavio::DialogViewController::Callback callback;
        if (c.callback) {
            callback = [&](long response, CFTypeRef context) {
                EXPECT_EQ(context, nullptr);
                answers.push_back(response);
            };
        }
        Tavio::DialogViewController::sharedDialog().showDialogWithTitle("Server certificate error",
                                                                        message.get(), callback);
        const auto shown = responder.Alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, "Server certificate error");
        EXPECT_EQ(shown[0].informative, "<b>Server</b> said no");
        const std::vector<std::string> buttons = c.buttons
                                                     ? std::vector<std::string>{"Continue", "Cancel", ""}
                                                     : std::vector<std::string>{"", "", ""};
        EXPECT_EQ(shown[0].buttons, buttons);
        EXPECT_TRUE(answers.empty()); // until the main queue runs
        QSMainLoopRunDue();
        EXPECT_EQ(answers, c.callback ? std::vector<long>{c.response} : std::vector<long>{});
        EXPECT_EQ(qs_tavio::Logged("User response - "), c.callback);
        EXPECT_TRUE(qs_tavio::Logged("Showing dialog with Title - Server certificate error"));
        EXPECT_FALSE(qs_tavio::Logged("hunter2"));
    }
}

TEST_F(BundleWindowsTest, TheProcessKindChangesAndOnlyUnexpectedFailuresAreLogged)
{
    const struct {
        std::optional<OSStatus> forced;
        bool result;
        const char* logged; // empty: nothing
    } cases[] = {
        {std::nullopt, true, ""},
        {paramErr, false, ""},
        {-600, false,
         "TranformAppToState: Unable to transform App state. Error - Error "
         "Domain=NSOSStatusErrorDomain Code=-600"},
    };
    for (const auto& c : cases) {
        qs_tavio::ClearLoggedLines();
        QSSetTransformProcessTypeResult(c.forced);
        EXPECT_EQ(Tavio::TranformAppToState(kProcessTransformToUIElementApplication), c.result);
        EXPECT_EQ(qs_tavio::Logged("TranformAppToState"), c.logged[0] != '\0');
        if (c.logged[0] != '\0') {
            EXPECT_TRUE(qs_tavio::Logged(c.logged));
        }
    }
    QSSetTransformProcessTypeResult(std::nullopt);
    qs_tavio::ClearLoggedLines();
    EXPECT_EQ(NSApplication::sharedApplication().processKind(), kProcessTransformToUIElementApplication);
    EXPECT_FALSE(Tavio::TranformAppToState(3)); // no such kind: the quiet parameter error
    EXPECT_FALSE(qs_tavio::Logged("TranformAppToState"));
}

TEST(BannerNavigation, OnlyTheBannerAndItsAnchorsLoadAndOnlyWebAddressesOpen)
{
    using Tavio::BannerNavigation;
    const struct {
        const char* url;
        const char* banner;
        BannerNavigation expected;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1", BannerNavigation::Perform},
        {"about:blank", "about:blank", BannerNavigation::Perform},
        {"#terms", "10.0.0.1", BannerNavigation::Perform},
        {"10.0.0.1#terms", "10.0.0.1", BannerNavigation::Perform},
        {"about:blank#top", "about:blank", BannerNavigation::Perform},
        {"https://vendor.example/policy", "10.0.0.1", BannerNavigation::OpenInBrowser},
        {"HTTP://Vendor.Example", "10.0.0.1", BannerNavigation::OpenInBrowser},
        {"https://user@vendor.example:8443/a?b#c", "10.0.0.1", BannerNavigation::OpenInBrowser},
        {"https://[2001:db8::1]/", "10.0.0.1", BannerNavigation::OpenInBrowser},
        {"javascript:alert(1)", "10.0.0.1", BannerNavigation::Refuse},
        {"JavaScript://vendor.example/%0aalert(1)", "10.0.0.1", BannerNavigation::Refuse},
        {"file:///etc/passwd", "10.0.0.1", BannerNavigation::Refuse},
        {"data:text/html,<script>x</script>", "10.0.0.1", BannerNavigation::Refuse},
        {"https:///path", "10.0.0.1", BannerNavigation::Refuse},
        {"https://user@/", "10.0.0.1", BannerNavigation::Refuse},
        {"https://:443/", "10.0.0.1", BannerNavigation::Refuse},
        {"https://[]/", "10.0.0.1", BannerNavigation::Refuse},
        {"http:vendor.example", "10.0.0.1", BannerNavigation::Refuse},
        {"https:\\\\vendor.example", "10.0.0.1", BannerNavigation::Refuse},
        {"//vendor.example/", "10.0.0.1", BannerNavigation::Refuse},
        {"other.html", "10.0.0.1", BannerNavigation::Refuse},
        {"about:blank", "10.0.0.1", BannerNavigation::Refuse},
        {"10.0.0.2#x", "10.0.0.1", BannerNavigation::Refuse},
        {"https://vendor.example/ a", "10.0.0.1", BannerNavigation::Refuse},
        {"https://vendor.example/\n", "10.0.0.1", BannerNavigation::Refuse},
        {"", "", BannerNavigation::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Tavio::BannerNavigationFor(c.url, c.banner), c.expected);
    }
}

// A banner view whose delegate applies the rule.
class BannerPolicy : public WebPolicyDelegate {
public:
    void webViewDecidePolicyForNavigationAction(WebView&, const WebNavigationAction& action,
                                                std::shared_ptr<WebPolicyDecisionListener> listener) override
    {
        Tavio::DecideBannerNavigation(action, *listener, "10.0.0.1");
    }
};

TEST(BannerNavigation, TheBannerStaysAndWebAddressesGoToTheBrowser)
{
    qs_tavio::ClearLoggedLines();
    qs_test::RecordingURLOpener browser;
    auto web = std::make_shared<WebView>();
    web->loadHTMLString("<a href='https://vendor.example/'>policy</a>", "10.0.0.1");
    BannerPolicy policy;
    web->setPolicyDelegate(&policy);
    web->requestNavigation("https://vendor.example/");
    web->requestNavigation("javascript:alert(1)");
    web->requestNavigation("#terms");
    web->requestNavigation("file:///x\nforged line");
    EXPECT_EQ(browser.Opened(), std::vector<std::string>{"https://vendor.example/"});
    EXPECT_EQ(web->performedNavigations(), std::vector<std::string>{"#terms"});
    EXPECT_EQ(web->loadedHTML(), "<a href='https://vendor.example/'>policy</a>");
    EXPECT_TRUE(qs_tavio::Logged("Opening url [https://vendor.example/] in default browser"));
    EXPECT_TRUE(qs_tavio::Logged("Refused to load url [javascript:alert(1)] in the logon banner"));
    EXPECT_TRUE(qs_tavio::Logged("Using default webview listner to load url #terms"));
    EXPECT_TRUE(qs_tavio::Logged("Refused to load url [file:///x?forged line] in the logon banner"));
}

} // namespace
