#include <gtest/gtest.h>

#include "Base/App/AppDelegate.h"
#include "Base/App/PowerObserver.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/MacAppUtil.h"
#include "Base/tests/UITestSupport.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/FakeNetworkEventSources.h"

namespace {

using qs_base_test::Logged;

// A component that records what the delegate asks of it.
class RecordingComponent : public ComponentBaseViewController {
public:
    RecordingComponent(std::string name, NSSize size, std::vector<std::string>* log)
        : ComponentBaseViewController("", nullptr), m_name(std::move(name)), m_log(log)
    {
        setView(std::make_shared<NSView>(NSRect{NSPoint(), size}));
    }
    bool startActivity(const std::shared_ptr<QSServiceDelegate>&) override
    {
        m_log->push_back("start " + m_name);
        return true;
    }
    bool stopActivity() override
    {
        m_log->push_back("stop " + m_name);
        return true;
    }
    bool setMenuExtraTray(const std::shared_ptr<NSStatusItem>& item) override
    {
        m_log->push_back("tray " + m_name + (item ? "" : " none"));
        return true;
    }
    void updateLegacyStatusItemImage(int32_t state) override
    {
        m_log->push_back("legacy " + m_name + " " + std::to_string(state));
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class AppDelegateTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        AppDelegate::resetTrayStates();
        Resource("trayIcon.png");
        menu = std::make_shared<KNTrayMenuExtra>("Tray");
        menu->addItem(std::make_shared<NSMenuItem>("About", nullptr, ""));
        menu->addItem(NSMenuItem::separatorItem());
        quit = std::make_shared<NSMenuItem>("Quit", nullptr, "q");
        menu->addItem(quit);
    }
    void TearDown() override
    {
        if (delegate && delegate->statusItem()) {
            NSStatusBar::systemStatusBar().removeStatusItem(delegate->statusItem());
        }
        delegate.reset();
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        UITest::TearDown();
    }

    void Launch(int32_t mode)
    {
        AppDelegate::Hooks hooks;
        hooks.applicationMode = [mode] { return mode; };
        hooks.loadBundle = [this](const std::string& name, const std::string& nib,
                                  const std::shared_ptr<NSWindow>&) -> AppDelegate::Component {
            calls.push_back("load " + name + " " + nib);
            return std::make_shared<RecordingComponent>("agent", NSMakeSize(300, 200), &calls);
        };
        hooks.makeDiagnostics = [this] {
            return std::make_shared<RecordingComponent>("diagnostics", NSMakeSize(420, 79), &calls);
        };
        hooks.terminate = [this] { ++terminations; };
        delegate = std::make_shared<AppDelegate>(menu, quit, nullptr, std::vector<std::string>(), hooks);
        delegate->applicationDidFinishLaunching(nullptr);
    }

    void Tray(const char* type, int64_t state)
    {
        KNOCMessage message(type);
        message.setNumberItem(state, type);
        QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("AppDelegate", message, "test");
    }
    void Send(const char* type)
    {
        QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("AppDelegate", KNOCMessage(type),
                                                                       "test");
    }
    std::string ShownImage() const
    {
        const auto item = delegate->statusItem();
        if (item->view()) {
            return "spinner";
        }
        const std::string path = item->image() ? item->image()->path() : "";
        return path.substr(path.rfind('/') + 1);
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const auto& item : menu->itemArray()) {
            titles.push_back(item->isSeparatorItem() ? "-" : item->title());
        }
        return titles;
    }

    std::shared_ptr<KNTrayMenuExtra> menu;
    std::shared_ptr<NSMenuItem> quit;
    std::shared_ptr<AppDelegate> delegate;
    std::vector<std::string> calls;
    int terminations = 0;
};

TEST_F(AppDelegateTest, ModesChooseTheComponentsAgentFirst)
{
    struct Case {
        int32_t mode;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"tray diagnostics", "start diagnostics"}},
        {2,
         {"load Sentrel.bundle SentrelView", "tray agent", "start agent", "tray diagnostics",
          "start diagnostics"}},
        {3,
         {"load Sentrel.bundle SentrelView", "tray agent", "start agent", "tray diagnostics",
          "start diagnostics"}},
        {0, {"tray diagnostics", "start diagnostics"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        calls.clear();
        qs_base_test::ClearLoggedLines();
        Launch(c.mode);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Logged("Not loading Tavio bundle."), c.mode == 1 || c.mode == 3);
        NSStatusBar::systemStatusBar().removeStatusItem(delegate->statusItem());
    }
}

TEST_F(AppDelegateTest, ModeOneHandsTheVpnStateToTheComponents)
{
    Launch(1);
    calls.clear();
    Tray("MSG_UPDATE_TAVIO_STATUS_ITEM", 2);
    Tray("MSG_UPDATE_SENTREL_STATUS_ITEM", 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"legacy diagnostics 2", "legacy diagnostics 2"}));
    Tray("MSG_UPDATE_TAVIO_STATUS_ITEM", 4);
    EXPECT_EQ(ShownImage(), "spinner");
}

TEST_F(AppDelegateTest, TrayStatesPickTheUnifiedPictureOrTheSpinner)
{
    Resource("state_v_p_o_h.png");
    Resource("state_v_c_o_h.png");
    Launch(2);
    EXPECT_EQ(ShownImage(), "trayIcon.png");
    Tray("MSG_UPDATE_SENTREL_STATUS_ITEM", 1);
    EXPECT_EQ(ShownImage(), "state_v_p_o_h.png");
    Tray("MSG_UPDATE_TAVIO_STATUS_ITEM", 4);
    EXPECT_EQ(ShownImage(), "spinner");
    Tray("MSG_UPDATE_SENTREL_STATUS_ITEM", 4);
    Tray("MSG_UPDATE_TAVIO_STATUS_ITEM", 1);
    EXPECT_EQ(ShownImage(), "spinner");
    Tray("MSG_UPDATE_SENTREL_STATUS_ITEM", 1);
    EXPECT_EQ(ShownImage(), "state_v_c_o_h.png");

    // A picture that is missing is logged; the item keeps the one it shows.
    Tray("MSG_UPDATE_SENTREL_STATUS_ITEM", 2);
    EXPECT_TRUE(Logged("AppDelegate: Status image not found - state_v_c_o_n"));
    EXPECT_EQ(ShownImage(), "state_v_c_o_h.png");

    // A state that is not a number changes nothing.
    KNOCMessage bad("MSG_UPDATE_SENTREL_STATUS_ITEM");
    bad.setItem(KNItem::Text("1"), "MSG_UPDATE_SENTREL_STATUS_ITEM");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("AppDelegate", bad, "test");
    EXPECT_EQ(AppDelegate::agentTrayState(), 2);
}

TEST_F(AppDelegateTest, QuitItemFollowsTheStoredOptionAndTheBus)
{
    // Launch without the option: the quit item comes back after a separator.
    Launch(2);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"About", "-", "Quit"}));
    EXPECT_FALSE(quit->isHidden());

    // Hidden by the bus: the item and the separator before it go, and it is stored.
    KNOCMessage hide("HideQuitOption");
    hide.setNumberItem(1, "HideQuitOption");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("AppDelegate", hide, "test");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"About"}));
    NSStatusBar::systemStatusBar().removeStatusItem(delegate->statusItem());

    // A new launch with the stored YES keeps it out; the description's
    // trailing separator is removed.
    menu = std::make_shared<KNTrayMenuExtra>("Tray");
    menu->addItem(std::make_shared<NSMenuItem>("About", nullptr, ""));
    menu->addItem(NSMenuItem::separatorItem());
    quit = std::make_shared<NSMenuItem>("Quit", nullptr, "q");
    menu->addItem(quit);
    Launch(2);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"About"}));
    EXPECT_TRUE(quit->isHidden());

    // Shown again: a separator first.
    delegate->updateTrayQuitOption(false);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"About", "-", "Quit"}));
}

TEST_F(AppDelegateTest, TerminationWaitsForTheFlagThenStopsInLoadOrder)
{
    for (const char* how : {"UIPrepareForRelaunch", "power-off", "UITerminate"}) {
        SCOPED_TRACE(how);
        NSApplication::sharedApplication().reset();
        terminations = 0;
        Launch(2);
        calls.clear();
        EXPECT_EQ(delegate->applicationShouldTerminate(nullptr), NSTerminateCancel);
        EXPECT_EQ(NSApplication::sharedApplication().processKind(), kProcessTransformToUIElementApplication);
        EXPECT_TRUE(calls.empty());

        if (std::string(how) == "power-off") {
            PowerObserver::Deliver(*delegate, qs_platform::PowerEvent::WillPowerOff);
        } else {
            Send(how);
        }
        if (std::string(how) != "UITerminate") {
            EXPECT_EQ(terminations, 0);
            EXPECT_EQ(delegate->applicationShouldTerminate(nullptr), NSTerminateNow);
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"stop agent", "stop diagnostics"}));
        EXPECT_TRUE(delegate->components().empty());
        if (std::string(how) == "UITerminate") {
            EXPECT_EQ(terminations, 1);
        }
        NSStatusBar::systemStatusBar().removeStatusItem(delegate->statusItem());
    }
}

TEST_F(AppDelegateTest, ReopenBringsTheWindowForwardAfterHalfASecond)
{
    Launch(2);
    MakeAppUIElement();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(nullptr, false));
    Advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(delegate->window()->isKeyWindow());
    Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(NSApplication::sharedApplication().processKind(), kProcessTransformToForegroundApplication);
    EXPECT_TRUE(NSApplication::sharedApplication().isActive());
}

TEST_F(AppDelegateTest, WindowStacksTheViewsKeepingItsTopEdge)
{
    Launch(2);
    const auto window = delegate->window();
    EXPECT_EQ(window->frame().size, NSMakeSize(420, 279));
    EXPECT_EQ(window->contentView()->subviews().size(), 2u);
    EXPECT_FALSE(window->isVisible());

    const NSRect before = window->frame();
    delegate->resizeWindowForContentSize(NSMakeSize(500, 100));
    EXPECT_EQ(window->frame(), NSMakeRect(before.origin.x, before.origin.y + 179, 500, 100));
}

TEST_F(AppDelegateTest, PowerEventsReachThePluginUnderTheirNames)
{
    struct Receiver : KNMessageHandler {
        std::vector<std::string> states;
        KNItem MessageHandler(const char* sender, const KNOCMessage& m, bool) override
        {
            states.push_back(std::string(sender) + " " + m.messageType() + " " +
                             m.item("SystemPowerState").text().value_or(""));
            return KNItem();
        }
    };
    auto receiver = std::make_shared<Receiver>();
    QSServiceDelegate::getServiceDelegate()->registerMessageHandler("SentrelPluginUI", receiver);
    Launch(2);
    PowerObserver::Deliver(*delegate, qs_platform::PowerEvent::WillSleep);
    PowerObserver::Deliver(*delegate, qs_platform::PowerEvent::HasPoweredOn);
    EXPECT_EQ(receiver->states,
              (std::vector<std::string>{"AppDelegate SystemPowerChange NSWorkspaceWillSleepNotification",
                                        "AppDelegate SystemPowerChange NSWorkspaceDidWakeNotification"}));
    EXPECT_FALSE(delegate->shouldTerminateApplication());
}

TEST_F(AppDelegateTest, ThePowerSourceReachesTheDelegateOnTheMainLoop)
{
    qs_test::FakeNetworkEventSources sources;
    Launch(2);
    PowerObserver observer(delegate);
    ASSERT_TRUE(observer.Start());
    sources.FirePower(qs_platform::PowerEvent::WillSleep);
    EXPECT_EQ(sources.SleepsAllowed(), 1);
    EXPECT_FALSE(Logged("systemPowerChange"));
    QSMainLoopRunDue();
    EXPECT_TRUE(
        Logged("AppDelegate::systemPowerChange - Notification Received - NSWorkspaceWillSleepNotification"));
    sources.FirePower(qs_platform::PowerEvent::WillPowerOff);
    EXPECT_FALSE(delegate->shouldTerminateApplication());
    QSMainLoopRunDue();
    EXPECT_TRUE(delegate->shouldTerminateApplication());
    observer.Stop();
}

} // namespace
