// The main VPN screen and its status-menu item over the application state:
// the connect button and status text, the controller pop-up, the network
// category with its indicator, the menu item, the connection log, and what
// the button and the item do.
#include <gtest/gtest.h>

#include "Base/UI/KNTrayMenuExtra.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/taviovpn-bundle/ConnectionLogFormat.h"
#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"
#include "Tavio/tests/VPNViewFixture.h"

namespace tavio_test {
namespace {

class MainViewTest : public VPNViewTest {
protected:
    void SetUp() override
    {
        VPNViewTest::SetUp();
        StartView();
        statusItem = std::make_shared<NSStatusItem>(NSVariableStatusItemLength);
        tray = std::make_shared<KNTrayMenuExtra>();
        tray->loadMenuExtra(statusItem);
        EXPECT_TRUE(main->setMenuExtraTray(statusItem));
    }
    void TearDown() override
    {
        // The item and its menu hold each other until the bar lets go.
        statusItem->setMenu(nullptr);
        VPNViewTest::TearDown();
    }
    // The gateway document of controllers gw1 and gw2, edited, as the store's
    // default and the running profile, its default controller the second.
    Tavio::TavioProfilePtr Running(const std::function<void(std::string&)>& edit = {})
    {
        Doc doc;
        doc.controllers = {"gw1", "gw2"};
        std::string text = AtGateway(doc);
        if (edit)
            edit(text);
        const Tavio::TavioProfilePtr profile = StoreProfileText(text);
        if (profile && profile->controllers().size() > 1)
            profile->setDefaultController(profile->controllers()[1]);
        State().running = Tavio::ProfilePtr(profile);
        return profile;
    }
    void Pin(int32_t status, bool detecting = false, Tavio::NetworkType network = Tavio::NetworkTypeUnknown)
    {
        State().status = status;
        State().detecting = detecting;
        State().network = network;
    }

    std::shared_ptr<NSStatusItem> statusItem;
    std::shared_ptr<KNTrayMenuExtra> tray;
};

TEST_F(MainViewTest, ConnectButtonAndStatusText)
{
    const struct {
        bool profile;
        int32_t status;
        bool detecting;
        const char* title; // "prior": unchanged
        bool enabled;
        const char* text;
    } cases[] = {
        {false, 2, false, "Connect", false, "Not Connected"},
        {false, 0, false, "Connect", false, "Not Connected"},
        {true, -1, false, "Connect", true, "VPN Disconnected"},
        {true, 0, false, "Connect", true, "VPN Disconnected"},
        {true, 0, true, "Connect", false, "VPN Disconnected"},
        {true, 1, false, "Cancel", true, "VPN Connecting..."},
        {true, 1, true, "Cancel", true, "VPN Connecting..."},
        {true, 2, false, "Disconnect", true, "VPN Connected"},
        {true, 3, false, "Disconnecting", false, "VPN Disconnecting..."},
        {true, 7, false, "prior", true, "prior"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.profile ? " profile" : " none"));
        if (c.profile && !store->defaultProfile())
            StoreProfile();
        Pin(c.status, c.detecting);
        main->connectButton()->setTitle("prior");
        main->connectButton()->setEnabled(false);
        main->connectionStatus()->setStringValue("prior");
        shared->updateApplicationUI();
        EXPECT_EQ(main->connectButton()->title(), c.title);
        EXPECT_EQ(main->connectButton()->isEnabled(), c.enabled);
        EXPECT_EQ(main->connectionStatus()->stringValue(), c.text);
    }
}

TEST_F(MainViewTest, ControllerPopUp)
{
    const std::string port = gateway->Address().substr(gateway->Address().find(':'));
    const std::string first = "127.0.0.1" + port, second = "127.0.0.2" + port;
    const auto equal = [&](std::string& text) { Replace(text, second, first); };
    const auto markup = [&](std::string& text) { Replace(text, first, "&lt;b&gt;gw&lt;/b&gt;"); };
    const struct {
        const char* what;
        bool profile;
        std::function<void(std::string&)> edit;
        int32_t status;
        std::vector<std::string> titles;
        long selected;
        bool enabled;
    } cases[] = {
        {"none", false, {}, 0, {}, -1, false},
        {"two", true, {}, 0, {first, second}, 1, true},
        {"two", true, {}, -1, {first, second}, 1, true},
        {"two", true, {}, 1, {first, second}, 1, false},
        {"two", true, {}, 2, {first, second}, 1, false},
        {"two", true, {}, 3, {first, second}, 1, false},
        {"two", true, {}, 9, {first, second}, 1, false},
        // Told apart by position: equal addresses select the first.
        {"equal", true, equal, 0, {first, first}, 0, true},
        // Markup from the gateway is plain text.
        {"markup", true, markup, 0, {"<b>gw</b>", second}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.status));
        if (c.profile)
            Running(c.edit);
        Pin(c.status);
        shared->updateApplicationUI();
        EXPECT_EQ(main->profileButton()->itemTitles(), c.titles);
        EXPECT_EQ(main->profileButton()->indexOfSelectedItem(), c.selected);
        EXPECT_EQ(main->profileButton()->isEnabled(), c.enabled);
    }

    // A default controller outside the list selects nothing.
    const Tavio::TavioProfilePtr profile = Running();
    profile->setDefaultController(std::make_shared<Tavio::Controller>("192.0.2.9", "10.9.9.9", "other"));
    shared->updateApplicationUI();
    EXPECT_EQ(main->profileButton()->numberOfItems(), 2);
}

TEST_F(MainViewTest, AControllerChosenInThePopUpBecomesTheDefault)
{
    const struct {
        const char* what;
        bool equal;
        const char* chosen; // the description of the new default controller
    } cases[] = {{"two", false, "gw2"}, {"equal", true, "gw1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Tavio::TavioProfilePtr profile = Running([&](std::string& text) {
            if (c.equal)
                Replace(text, ControllerAddress(1), ControllerAddress(0));
        });
        profile->setDefaultController(profile->controllers()[0]);
        Pin(0);
        shared->updateApplicationUI();
        qs_tavio::ClearLoggedLines();
        ASSERT_TRUE(main->profileButton()->chooseItemAtIndex(1));
        EXPECT_TRUE(qs_tavio::Logged("== User Event: Default controller changed to - "));
        ASSERT_TRUE(store->defaultProfile()->defaultController());
        EXPECT_EQ(store->defaultProfile()->defaultController()->controller_description(), c.chosen);
    }

    // Without a running profile nothing is found.
    State().running = Tavio::ProfilePtr();
    qs_tavio::ClearLoggedLines();
    main->vpnServerChangeButtonAction(nullptr);
    EXPECT_TRUE(qs_tavio::Logged("Exception caught. Failed to find controller - "));
    EXPECT_TRUE(qs_tavio::Logged("Exception - "));
    EXPECT_FALSE(qs_tavio::Logged("Default controller changed"));
}

TEST_F(MainViewTest, NetworkCategoryAndIndicator)
{
    const struct {
        bool profile;
        Tavio::NetworkType network;
        int32_t status;
        const char* text;
        const char* image; // "prior": unchanged
    } cases[] = {
        {false, Tavio::NetworkTypeTrusted, 2, "Network Category Not Determined", "vpn_disconnected.png"},
        {false, Tavio::NetworkType(4), 0, "Network Category Not Determined", "vpn_disconnected.png"},
        {true, Tavio::NetworkTypeTrusted, 0, "Detected Trusted Network", "vpn_disconnected.png"},
        {true, Tavio::NetworkType(2), -1, "Detected Untrusted Network", "vpn_disconnected.png"},
        {true, Tavio::NetworkType(3), 0, "Network Category Not Determined", "vpn_disconnected.png"},
        {true, Tavio::NetworkTypeUnknown, 2, "Network Category Not Determined", "vpn_connected.png"},
        {true, Tavio::NetworkType(4), 0, "Detecting Network Type...", "spinner.gif"},
        {true, Tavio::NetworkType(4), 2, "Detecting Network Type...", "spinner.gif"},
        {true, Tavio::NetworkTypeTrusted, 1, "Detected Trusted Network", "spinner.gif"},
        {true, Tavio::NetworkTypeTrusted, 3, "Detected Trusted Network", "spinner.gif"},
        {true, Tavio::NetworkTypeTrusted, 8, "Detected Trusted Network", "prior"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.network) + " " + std::to_string(c.status));
        if (c.profile && !store->defaultProfile())
            StoreProfile();
        Pin(c.status, c.network == 4, c.network);
        auto prior = std::make_shared<NSImage>("prior");
        prior->setName("prior");
        main->networkDetectionIndicator()->setImage(prior);
        shared->updateApplicationUI();
        EXPECT_EQ(main->networkStatus()->stringValue(), c.text);
        ASSERT_NE(main->networkDetectionIndicator()->image(), nullptr);
        EXPECT_EQ(main->networkDetectionIndicator()->image()->name(), c.image);
        if (std::string(c.image) != "prior") {
            EXPECT_EQ(main->networkDetectionIndicator()->image()->path(),
                      root / "Tavio.bundle/Contents/Resources/" + c.image);
        }
    }
}

TEST_F(MainViewTest, StatusMenuItemInTheHostsMenu)
{
    ASSERT_FALSE(tray->itemArray().empty());
    EXPECT_EQ(tray->itemArray().back(), main->vpnConnectMenuItem());
    EXPECT_EQ(main->vpnConnectMenuItem()->keyEquivalent(), "");
    const struct {
        bool profile;
        int32_t status;
        const char* title;
        bool enabled;
    } cases[] = {
        {false, 2, "VPN Profile Not Available", false},
        {true, -1, "VPN Connect", true},
        {true, 0, "VPN Connect", true},
        {true, 1, "VPN Connecting Cancel", true},
        {true, 2, "VPN Disconnect", true},
        {true, 3, "VPN Disconnecting...", false},
        {true, 4, "VPN Connect", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        if (c.profile && !store->defaultProfile())
            StoreProfile();
        Pin(c.status);
        shared->updateApplicationUI();
        EXPECT_EQ(main->vpnConnectMenuItem()->title(), c.title);
        EXPECT_EQ(main->vpnConnectMenuItem()->isEnabled(), c.enabled);
    }
    // The view prints its state as lines.
    const std::string printed = main->description();
    EXPECT_NE(printed.find("VPNViewController nib \"VPNViewController\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("current window none"), std::string::npos) << printed;
    EXPECT_NE(printed.find("VPN Connect"), std::string::npos) << printed;
}

TEST_F(MainViewTest, TheButtonAndTheMenuItemStartCancelOrStopByStatus)
{
    StoreProfile();
    const struct {
        int32_t status;
        const char* logged; // empty: nothing
    } cases[] = {
        {-1, "Request to start vpn connection with default profile"},
        {0, "Request to start vpn connection with default profile"},
        {1, "Request to stop vpn connection"},
        {2, "Request to stop vpn connection"},
        {3, ""},
        {5, ""},
    };
    for (const auto& c : cases) {
        for (bool menu : {false, true}) {
            SCOPED_TRACE(std::to_string(c.status) + (menu ? " menu" : " button"));
            Pin(c.status);
            shared->updateApplicationUI();
            qs_tavio::ClearLoggedLines();
            if (menu && main->vpnConnectMenuItem()->isEnabled())
                EXPECT_TRUE(main->vpnConnectMenuItem()->performAction());
            else if (!menu && main->connectButton()->isEnabled())
                EXPECT_TRUE(main->connectButton()->performClick());
            else // a disabled control, if reached
                main->vpnConnectButtonAction(nullptr);
            EXPECT_EQ(qs_tavio::Logged("== User Event: Request to st"), c.logged[0] != '\0');
            if (c.logged[0] != '\0') {
                EXPECT_TRUE(qs_tavio::Logged(c.logged));
            }
            Run();
        }
    }
    qs_tavio::ClearLoggedLines();
    EXPECT_TRUE(main->stopActivity());
    EXPECT_TRUE(qs_tavio::Logged("Request to stop vpn connection"));
}

Tavio::CFRef<CFDictionaryRef> Entry(int code, const std::string& text, std::optional<NSColor> colour = {})
{
    auto entry = Tavio::NewDictionary();
    Tavio::SetText(entry.get(), "TavioMessageLocalizedConnectionLogString", text);
    const auto number = Tavio::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &code));
    CFDictionarySetValue(entry.get(), kTavioStatusCodeKey, number.get());
    if (colour)
        CFDictionarySetValue(entry.get(), kTavioConnectionLogColorKey,
                             Tavio::ConnectionLogColorValue(*colour).get());
    return Tavio::CFRef<CFDictionaryRef>::Retain(entry.get());
}

TEST_F(MainViewTest, ConnectionLogLinesTakeTheirColourAndTime)
{
    const struct {
        int code;
        const char* text;
        std::optional<NSColor> colour;
        NSColor shown;
    } cases[] = {
        {-5, "Failed to connect", std::nullopt, NSColor::redColor()},
        {3, "Connecting", std::nullopt, NSColor::blackColor()},
        {-5, "Own colour", NSColor::blueColor(), NSColor::blueColor()},
        {2, "<b>not</b> markup", std::nullopt, NSColor::blackColor()},
    };
    const auto& view = main->connectionLogTextView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t before = view->textStorage().length();
        shared->addConnectionLog(Entry(c.code, c.text, c.colour).get());
        const auto stored = Tavio::ConnectionLogStorage::sharedStorage().allLogs();
        ASSERT_FALSE(stored.empty());
        const std::optional<std::string> time = Tavio::ConnectionLogEntryTime(stored.front().get());
        ASSERT_TRUE(time);
        const std::string all = view->string();
        EXPECT_EQ(all.substr(all.size() - (time->size() + 2 + std::string(c.text).size())),
                  *time + " " + c.text + "\n");
        EXPECT_FALSE(view->textStorage().attributesAtIndex(before).foregroundColor); // the time
        const auto line = view->textStorage().attributesAtIndex(before + time->size() + 1);
        ASSERT_TRUE(line.foregroundColor);
        EXPECT_EQ(*line.foregroundColor, c.shown);
        EXPECT_EQ(view->visibleRange().location, view->textStorage().length());
    }

    // Without a time nothing is formatted or appended; a missing entry adds nothing.
    const std::string text = view->string();
    const size_t count = Tavio::ConnectionLogStorage::sharedStorage().allLogs().size();
    EXPECT_FALSE(main->getFormattedLogMessageString(Entry(-5, "no time").get()));
    main->appendMessageAfter(main->getFormattedLogMessageString(Entry(-5, "no time").get()));
    main->addConnectionLog(nullptr);
    EXPECT_EQ(view->string(), text);
    EXPECT_EQ(Tavio::ConnectionLogStorage::sharedStorage().allLogs().size(), count);

    // The table: a row per entry, newest first, none selectable.
    const auto& table = main->connectionLogTableView();
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), static_cast<long>(count));
    const auto cell = std::dynamic_pointer_cast<Tavio::TwoColumnCellView>(table->viewAt(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->descriptionLabel->stringValue(), "<b>not</b> markup");
    EXPECT_FALSE(table->clickRow(0));
    qs_tavio::ClearLoggedLines();
    EXPECT_EQ(main->tableViewViewForColumn(*table, nullptr, static_cast<long>(count)), nullptr);
    EXPECT_TRUE(qs_tavio::Logged("Table class [NSTableView] row " + std::to_string(count) +
                                 " is out of content array count " + std::to_string(count)));
}

// The client's factory, recording what it is asked to make.
class PreferencesFactory : public Tavio::SentrelTavioUIFactory {
public:
    using SentrelTavioUIFactory::SentrelTavioUIFactory;
    std::vector<std::string> asked;
    Tavio::UIControllerPtr createNewViewcontrollerOfType(const std::string& className) override
    {
        asked.push_back(className);
        return MacUIFactory::createNewViewcontrollerOfType(
            className == "PreferencesViewController" ? "Preferences" : className);
    }
};

TEST_F(MainViewTest, ThePreferencesScreenIsMadeOnceAndRefreshedWithTheView)
{
    PreferencesFactory factory(std::vector<std::string>{});
    Tavio::UIFactory::setSharedFactory(&factory);
    const auto preferences = main->getPreferenceViewController();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(main->getPreferenceViewController(), preferences);
    EXPECT_EQ(factory.asked, std::vector<std::string>{"PreferencesViewController"});
    Refreshes().clear();
    shared->updateApplicationUI();
    EXPECT_EQ(Refreshes(), (std::vector<std::string>{"main", "Preferences"}));

    // Registered on the bus under its name, where nothing is answered.
    EXPECT_FALSE(Tavio::ServiceDelegate::getServiceDelegate().sendMessageToCompnent("VPNViewController",
                                                                                    CFSTR("Ping"), nullptr));
}

} // namespace
} // namespace tavio_test

namespace tavio_test {
namespace {

class LiveViewTest : public VPNViewTest {
protected:
    void TearDown() override
    {
        if (statusItem)
            statusItem->setMenu(nullptr);
        VPNViewTest::TearDown();
    }
    std::shared_ptr<NSStatusItem> statusItem = std::make_shared<NSStatusItem>(NSVariableStatusItemLength);
};

TEST_F(LiveViewTest, TheButtonConnectsAndDisconnectsThroughTheServiceAndThePlugIn)
{
    StoreProfile();
    AgreedEarlier();
    StartView();
    auto tray = std::make_shared<KNTrayMenuExtra>();
    tray->loadMenuExtra(statusItem);
    main->setMenuExtraTray(statusItem);
    Run(std::chrono::milliseconds(100));
    EXPECT_EQ(main->connectButton()->title(), "Connect");
    EXPECT_EQ(main->connectionStatus()->stringValue(), "VPN Disconnected");

    ASSERT_TRUE(main->connectButton()->performClick());
    Run(std::chrono::milliseconds(300));
    EXPECT_EQ(shared->applicationState()->vpnStatus(), 2);
    EXPECT_EQ(main->connectButton()->title(), "Disconnect");
    EXPECT_EQ(main->connectionStatus()->stringValue(), "VPN Connected");
    EXPECT_EQ(main->vpnConnectMenuItem()->title(), "VPN Disconnect");
    EXPECT_EQ(main->profileButton()->itemTitles(), std::vector<std::string>{ControllerAddress(0)});
    EXPECT_FALSE(main->profileButton()->isEnabled());
    EXPECT_EQ(main->networkDetectionIndicator()->image()->name(), "vpn_connected.png");
    EXPECT_FALSE(main->connectionLogTextView()->string().empty());

    ASSERT_TRUE(main->vpnConnectMenuItem()->performAction());
    Run(std::chrono::milliseconds(300));
    EXPECT_EQ(shared->applicationState()->vpnStatus(), 0);
    EXPECT_EQ(main->connectButton()->title(), "Connect");
    EXPECT_EQ(main->vpnConnectMenuItem()->title(), "VPN Connect");
    EXPECT_TRUE(main->profileButton()->isEnabled());
}

} // namespace
} // namespace tavio_test
