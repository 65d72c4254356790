// The screen factories and the principal view as the navigator: windows of
// pushed screens, sheets on them or on the main view's window, refreshes and
// the dialog, driven through the shared application manager.
#include <gtest/gtest.h>

#include <sstream>

#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/taviovpn-bundle/MacUIFactory.h"
#include "Tavio/taviovpn-bundle/TranformAppToState.h"
#include "Tavio/tests/VPNViewFixture.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "testsupport/ScriptedAlertResponder.h"

namespace tavio_test {
namespace {

using Tavio::UIControllerPtr;

class ScreenFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_tavio::ClearLoggedLines();
        for (const char* name : {"FactoryScreen", "BrokenScreen", "OutsideScreen"}) {
            const std::string n = name;
            Tavio::RegisterScreenClass(n, [n] { return std::make_shared<TestScreen>(n); });
            QSRegisterNib(n, [this, n](NSObject& owner) {
                ++loads;
                if (n == "BrokenScreen")
                    return false;
                auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 40));
                auto button = std::make_shared<NSButton>();
                button->setTitle("Connect");
                view->addSubview(button);
                dynamic_cast<NSViewController&>(owner).setView(view);
                return true;
            });
        }
    }
    void TearDown() override
    {
        for (const char* name : {"FactoryScreen", "BrokenScreen", "OutsideScreen"}) {
            Tavio::RegisterScreenClass(name, nullptr);
            QSRegisterNib(name, nullptr);
        }
    }
    int loads = 0;
};

TEST_F(ScreenFactoryTest, TheClientsFactoryMakesAFreshLoadedScreenOfItsListOnly)
{
    EXPECT_EQ(Tavio::SentrelTavioUIFactory::supportedViewControllerClasses(),
              (std::vector<std::string>{"WebAuthenticationListViewController", "LoginViewController",
                                        "XAuthViewController", "IKEAuthenticationListViewController",
                                        "LogonBannerViewController"}));
    Tavio::SentrelTavioUIFactory factory({"FactoryScreen", "BrokenScreen", "Unregistered"});
    const struct {
        const char* name;
        bool listed; // through viewcontrollerOfType
        bool made;   // through createNewViewcontrollerOfType
    } cases[] = {
        {"FactoryScreen", true, true},
        {"BrokenScreen", false, false}, // its nib fails
        {"Unregistered", false, false}, // listed, but no such class
        {"OutsideScreen", false, true}, // not listed: only made on its own request
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UIControllerPtr listed = factory.viewcontrollerOfType(c.name);
        EXPECT_EQ(listed != nullptr, c.listed);
        const UIControllerPtr made = factory.createNewViewcontrollerOfType(c.name);
        ASSERT_EQ(made != nullptr, c.made);
        if (made) {
            const auto screen = std::dynamic_pointer_cast<Tavio::BaseViewController>(made);
            ASSERT_TRUE(screen && screen->isViewLoaded());
            EXPECT_EQ(screen->className(), c.name);
        }
    }
    // No caching: every request is a new instance with a nib of its own.
    loads = 0;
    const UIControllerPtr first = factory.viewcontrollerOfType("FactoryScreen");
    const UIControllerPtr second = factory.viewcontrollerOfType("FactoryScreen");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(loads, 2);
    EXPECT_NE(std::dynamic_pointer_cast<Tavio::BaseViewController>(first)->contentView(),
              std::dynamic_pointer_cast<Tavio::BaseViewController>(second)->contentView());
    std::ostringstream address;
    address << "Created view controller - FactoryScreen(" << static_cast<void*>(second.get()) << ")";
    EXPECT_TRUE(qs_tavio::Logged(address.str()));
}

TEST_F(ScreenFactoryTest, TheLoadingFactoryCachesUntilCleanedAndTheBaseMakesNothing)
{
    Tavio::MacUIFactory mac;
    const UIControllerPtr first = mac.viewcontrollerOfType("FactoryScreen");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mac.viewcontrollerOfType("FactoryScreen"), first);
    EXPECT_NE(mac.createNewViewcontrollerOfType("FactoryScreen"), first);
    EXPECT_EQ(mac.viewcontrollerOfType("BrokenScreen"), nullptr);
    mac.cleanup();
    EXPECT_NE(mac.viewcontrollerOfType("FactoryScreen"), first);

    Tavio::UIFactory base;
    EXPECT_FALSE(base.enableViewControllerCaching());
    EXPECT_EQ(base.viewcontrollerOfType("FactoryScreen"), nullptr);
    EXPECT_EQ(base.createNewViewcontrollerOfType("FactoryScreen"), nullptr);
}

class NavigatorTest : public VPNViewTest {
protected:
    void Step(const std::string& step)
    {
        std::istringstream in(step);
        std::string verb, name;
        in >> verb >> name;
        if (verb == "push")
            shared->pushViewController(name, nullptr, kCATransitionFromRight);
        else if (verb == "present")
            shared->presentViewController(name, nullptr, kCATransitionFromTop, nullptr);
        else if (verb == "pop")
            shared->popViewController(nullptr, "");
        else if (verb == "dismiss")
            shared->dismissViewControllerWithAnimation("");
        else if (verb == "drain")
            Run();
        else
            ADD_FAILURE() << "no step " << step;
    }
    static std::string Name(const std::shared_ptr<Tavio::BaseWindow>& window)
    {
        return window && window->viewController() ? window->viewController()->className() : "none";
    }
    static std::string Join(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& n : names)
            text += (text.empty() ? "" : ",") + n;
        return text;
    }
    // "window=<screen> sheets=<screens> main=<screen> <attached|off> visible=<screens>"
    std::string Navigation() const
    {
        std::vector<std::string> sheets;
        if (const auto& window = main->currentWindow())
            for (const auto& sheet : window->presentedSheets())
                sheets.push_back(Name(sheet));
        const auto& sheet = main->currentSheet();
        std::string text =
            "window=" + Name(main->currentWindow()) + " sheets=" + Join(sheets) + " main=" + Name(sheet);
        if (sheet)
            text += host->attachedSheet() == sheet ? " attached" : " off";
        return text + " visible=" + Join(VisibleScreens());
    }
};

TEST_F(NavigatorTest, WindowsAndSheetsFollowTheRequests)
{
    const struct {
        std::vector<std::string> steps;
        const char* expected;
    } cases[] = {
        {{}, "window=none sheets= main=none visible="},
        {{"push ScreenA"}, "window=ScreenA sheets= main=none visible=ScreenA"},
        {{"push ScreenA", "push ScreenB"}, "window=ScreenB sheets= main=none visible=ScreenB"},
        {{"push ScreenA", "pop"}, "window=none sheets= main=none visible="},
        {{"push ScreenA", "present ScreenB", "drain"},
         "window=ScreenA sheets=ScreenB main=none visible=ScreenA,ScreenB"},
        // A pop is refused while a sheet is attached; the next push leaves
        // the refused window on screen.
        {{"push ScreenA", "present ScreenB", "drain", "pop"},
         "window=ScreenA sheets=ScreenB main=none visible=ScreenA,ScreenB"},
        {{"push ScreenA", "present ScreenB", "drain", "pop", "push ScreenC"},
         "window=ScreenC sheets= main=none visible=ScreenA,ScreenB,ScreenC"},
        // One dismiss ends the older of two sheets; the next one attaches.
        {{"push ScreenA", "present ScreenB", "present ScreenC", "drain", "dismiss"},
         "window=ScreenA sheets=ScreenC main=none visible=ScreenA,ScreenC"},
        // A sheet still waiting to begin is not ended.
        {{"push ScreenA", "present ScreenB", "dismiss", "drain"},
         "window=ScreenA sheets=ScreenB main=none visible=ScreenA,ScreenB"},
        // An unknown class, one outside the list or a nib that fails closes
        // what was shown and shows nothing.
        {{"push ScreenA", "push Unknown"}, "window=none sheets= main=none visible="},
        {{"push ScreenA", "push Preferences"}, "window=none sheets= main=none visible="},
        {{"push ScreenA", "push Broken"}, "window=none sheets= main=none visible="},
        {{"present ScreenB", "drain", "push Unknown"}, "window=none sheets= main=ScreenB off visible="},
        {{"push ScreenA", "present Unknown", "drain"}, "window=ScreenA sheets= main=none visible=ScreenA"},
        {{"present Unknown", "drain"}, "window=none sheets= main=none visible="},
        // Sheets on the main view's window.
        {{"present ScreenB", "drain"}, "window=none sheets= main=ScreenB attached visible=ScreenB"},
        {{"present ScreenB", "drain", "dismiss"}, "window=none sheets= main=ScreenB off visible="},
        {{"present ScreenB", "drain", "push ScreenA"},
         "window=ScreenA sheets= main=ScreenB off visible=ScreenA"},
        {{"dismiss", "pop"}, "window=none sheets= main=none visible="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        StartView();
        for (const std::string& step : c.steps)
            Step(step);
        Run();
        EXPECT_EQ(Navigation(), c.expected);
        TearDown();
        SetUp();
    }
}

TEST_F(NavigatorTest, TheTopScreenTheInputAndTheForeground)
{
    StartView();
    EXPECT_EQ(std::dynamic_pointer_cast<Tavio::VPNViewController>(main->topViewController()), main);
    EXPECT_TRUE(main->isApplicationForeground());
    EXPECT_EQ(Tavio::VPNViewController::sharedInstance(), main);
    EXPECT_EQ(shared->uiNavigator(), main);

    const Tavio::TavioProfilePtr profile = StoreProfile();
    auto input = std::make_shared<Tavio::UIInput>();
    input->profile = profile;
    shared->pushViewController("ScreenA", input, kCATransitionFromRight);
    const auto top = std::dynamic_pointer_cast<TestScreen>(main->topViewController());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->inputAttributes(), input);
    EXPECT_TRUE(main->currentWindow()->isKeyWindow());
    EXPECT_EQ(Refreshes(), (std::vector<std::string>{"main", "ScreenA"}));

    host->orderOut(nullptr);
    EXPECT_FALSE(main->isApplicationForeground());
}

TEST_F(NavigatorTest, APresentInTheBackgroundBringsTheApplicationAndTheMainWindowToTheFront)
{
    StartView();
    const struct {
        bool background;
        bool activated;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        if (c.background) {
            host->orderOut(nullptr);
            ASSERT_TRUE(Tavio::TranformAppToState(kProcessTransformToUIElementApplication));
        }
        const int activations = NSApplication::sharedApplication().activationCount();
        shared->presentViewController("ScreenB", nullptr, kCATransitionFromTop, nullptr);
        EXPECT_EQ(NSApplication::sharedApplication().activationCount() - activations, c.activated ? 1 : 0);
        EXPECT_EQ(NSApplication::sharedApplication().processKind(), kProcessTransformToForegroundApplication);
        EXPECT_TRUE(host->isVisible());
        EXPECT_TRUE(host->isKeyWindow());
        Run();
        EXPECT_EQ(Name(main->currentSheet()), "ScreenB");
        EXPECT_EQ(host->attachedSheet(), main->currentSheet());
        shared->dismissViewControllerWithAnimation("");
    }
}

TEST_F(NavigatorTest, ARefreshRunsTheMainViewThenItsSheetThenThePushedWindowAndItsSheets)
{
    StartView();
    for (const char* step :
         {"present ScreenB", "drain", "push ScreenA", "present ScreenC", "present ScreenD", "drain"})
        Step(step);
    Refreshes().clear();
    shared->updateApplicationUI();
    EXPECT_EQ(Refreshes(), (std::vector<std::string>{"main", "ScreenB", "ScreenA", "ScreenC", "ScreenD"}));
}

TEST_F(NavigatorTest, AScreenDismissesItselfWithOrWithoutACallback)
{
    StartView();
    for (bool withCallback : {false, true}) {
        SCOPED_TRACE(withCallback);
        std::vector<CFTypeRef> results;
        Tavio::DismissCallback callback;
        if (withCallback)
            callback = [&](CFTypeRef result) { results.push_back(result); };
        shared->presentViewController("ScreenB", nullptr, kCATransitionFromTop, callback);
        Run();
        const auto sheet = main->currentSheet();
        ASSERT_EQ(host->attachedSheet(), sheet);
        sheet->viewController()->dismissViewWithResult(kCFBooleanTrue);
        EXPECT_EQ(host->attachedSheet(), nullptr);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(results.empty()); // the callback runs on the main queue
        Run();
        EXPECT_EQ(results, withCallback ? std::vector<CFTypeRef>{kCFBooleanTrue} : std::vector<CFTypeRef>{});
    }
}

TEST_F(NavigatorTest, TheDialogIsTheSharedOneWithEmptyTitlesForMissingButtons)
{
    StartView();
    qs_test::ScriptedAlertResponder responder;
    responder.Answer("");
    auto message = Tavio::NewDictionary();
    Tavio::SetText(message.get(), "NSLocalizedDescription", "<i>Gateway</i> refused");
    std::vector<long> answers;
    shared->showDialogWithTitle("Login failed", message.get(),
                                [&](long response, CFTypeRef) { answers.push_back(response); });
    const auto shown = responder.Alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(shown[0].informative, "<i>Gateway</i> refused");
    Run();
    EXPECT_EQ(answers, std::vector<long>{1});
    shared->closeDialog(); // no effect
}

} // namespace
} // namespace tavio_test
