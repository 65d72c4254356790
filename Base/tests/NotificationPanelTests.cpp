#include <gtest/gtest.h>

#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/CustomSpinner.h"
#include "Base/UI/KNDynamicNotificationPanel.h"
#include "Base/tests/UITestSupport.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSMenu.h"
#include "platform/Settings/Settings.h"

namespace {

using Panel = KNDynamicNotificationPanel;

class PanelTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        qs_settings::Set("ScreenSize", "1440x900");
        Panel::setNextSlot(Panel::kFirstSlot);
    }

    static std::shared_ptr<Panel> Show(const char* title = "Title", const char* detail = "Detail")
    {
        const NSAttributedString text(detail != nullptr ? detail : "");
        return Panel::createDynamicNotificationPanel(nullptr,
                                                     title ? std::optional<std::string>(title) : std::nullopt,
                                                     detail != nullptr ? &text : nullptr);
    }
};

TEST_F(PanelTest, PanelsStackDownwardsFromTheTopRightCorner)
{
    const auto first = Show();
    EXPECT_EQ(first->panelY_(), 30);
    EXPECT_EQ(first->frame(), NSMakeRect(1090, 792, 343, 78));
    EXPECT_EQ(Panel::nextSlot(), 138);

    const auto second = Show();
    EXPECT_EQ(second->panelY_(), 138);
    EXPECT_EQ(second->frame().origin.y, 900 - (138 + 78));
    EXPECT_EQ(Panel::nextSlot(), 246);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(PanelTest, SlotsAreReusedAndRestartAtTheTop)
{
    Show()->hidePanel();
    EXPECT_EQ(Show()->panelY_(), 30); // the freed place

    Panel::setNextSlot(850); // 850 + 78 would pass the bottom of the screen
    EXPECT_EQ(Show()->panelY_(), 30);
    EXPECT_EQ(Panel::nextSlot(), 138);
}

TEST_F(PanelTest, HidingTheFirstOfThreeHandsOutItsSlotThenTheSecondsAgain)
{
    const auto a = Show();
    const auto b = Show();
    const auto c = Show();
    ASSERT_EQ(c->panelY_(), 246);
    a->hidePanel();
    EXPECT_EQ(Show()->panelY_(), 30);
    EXPECT_EQ(Show()->panelY_(), 138); // over the second, still shown
    EXPECT_TRUE(b->isVisible());
}

TEST_F(PanelTest, TallTextGrowsThePanelAndMovesTheFields)
{
    QSSetTextMeasurer([](const NSAttributedString& text, NSSize) {
        return NSMakeSize(100, text.string() == "long detail" ? 80 : 17);
    });
    const auto image = NSImage::initByReferencingFile(Resource("qsicon.png"));
    const NSAttributedString detail("long detail");
    const auto panel = Panel::createDynamicNotificationPanel(image, std::string("Title"), &detail);

    EXPECT_EQ(panel->frame().size, NSMakeSize(343, 112));
    EXPECT_EQ(panel->frame().origin.y, 900 - (30 + 112));
    EXPECT_EQ(Panel::nextSlot(), 30 + 112 + 30);
    const auto& views = panel->contentView()->subviews();
    ASSERT_EQ(views.size(), 3u); // image, title, detail
    EXPECT_EQ(views[2]->frame(), NSMakeRect(73, 5, 260, 80));
    EXPECT_EQ(views[1]->frame().origin.y, 90);
    EXPECT_EQ(views[1]->frame().size.height, 17);
    EXPECT_EQ(views[0]->frame(), NSMakeRect(15, 112 / 2.0 - 55 / 2.0, 45, 55));
}

TEST_F(PanelTest, ShortTextKeepsTheLayout)
{
    const auto panel = Show("Done", "All set.");
    EXPECT_EQ(panel->frame().size, NSMakeSize(343, 78));
    const auto& views = panel->contentView()->subviews();
    ASSERT_EQ(views.size(), 2u); // no image given: its place stays empty
    EXPECT_EQ(views[0]->frame().origin, NSMakePoint(108, 61));
    EXPECT_EQ(views[0]->frame().size.height, 17);
    EXPECT_EQ(views[1]->frame(), NSMakeRect(73, 9, 260, 44));
    const auto* title = dynamic_cast<NSTextField*>(views[0].get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->stringValue(), "Done");
    EXPECT_EQ(title->alignment(), NSTextAlignmentCenter);
    EXPECT_FALSE(title->isEditable());
}

TEST_F(PanelTest, WithoutTitleAndDetailOnlyTheImageShows)
{
    const auto panel = Panel::createDynamicNotificationPanel(
        NSImage::initByReferencingFile(Resource("qsicon.png")), std::nullopt, nullptr);
    const auto& views = panel->contentView()->subviews();
    ASSERT_EQ(views.size(), 1u);
    auto* image = dynamic_cast<NSImageView*>(views[0].get());
    ASSERT_NE(image, nullptr);
    image->display();
    EXPECT_EQ(image->drawnImagePath(), scratch / "App.app/Contents/Resources/qsicon.png");
    EXPECT_EQ(panel->frame().size.height, 78);
}

TEST_F(PanelTest, PanelFloatsAboveEverythingOnABlackBackground)
{
    const auto panel = Show();
    EXPECT_EQ(panel->styleMask(), NSWindowStyleMaskNonactivatingPanel);
    EXPECT_EQ(panel->level(), CGWindowLevelForKey(kCGMaximumWindowLevelKey));
    EXPECT_EQ(panel->backgroundColor(), NSColor::colorWithRGBA(0, 0, 0, 1));
    EXPECT_TRUE(panel->isFloatingPanel());
    EXPECT_FALSE(panel->becomesKeyOnlyIfNeeded());
    EXPECT_EQ(panel->animationBehavior(), NSWindowAnimationBehaviorDocumentWindow);
    EXPECT_FALSE(NSApplication::sharedApplication().isActive());
}

TEST_F(PanelTest, PanelHidesAfterTenSeconds)
{
    const auto panel = Show();
    Advance(std::chrono::milliseconds(9999));
    EXPECT_TRUE(panel->isVisible());
    Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(Panel::nextSlot(), 30);
}

TEST_F(PanelTest, ClicksAndKeysHideAtOnceAndTheScheduledHidingNeverRuns)
{
    const struct {
        NSEventType type;
        bool hides;
    } cases[] = {
        {NSEventTypeLeftMouseDown, true}, {NSEventTypeRightMouseDown, true}, {NSEventTypeKeyDown, true},
        {NSEventTypeMouseMoved, false},   {NSEventTypeLeftMouseUp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto panel = Show();
        panel->sendEvent(NSEvent{c.type, {}, ""});
        EXPECT_EQ(panel->isVisible(), !c.hides);
        panel->orderFront(nullptr);
        Advance(std::chrono::seconds(10));
        EXPECT_EQ(panel->isVisible(), c.hides); // a cancelled hiding leaves the panel shown
    }
}

TEST_F(PanelTest, ShowNotificationOnTheBusMakesAPanelWithTheIcon)
{
    Resource("qsicon.png");
    auto bus = std::make_shared<QSServiceDelegate>();
    ASSERT_TRUE(Panel::registerReceiver(bus));
    KNOCMessage message("ShowNotification");
    message.setItem(KNItem::Text("Login"), "NotificationTitle");
    message.setItem(KNItem(NSAttributedString("You are logged in.")), "NotificationDetail");

    EXPECT_FALSE(bus->sendMessageToCompnent("CommonNotificationManager", message, "SentrelPluginUI"));
    EXPECT_FALSE(bus->sendMessageToCompnent("CommonNotificationManager", KNOCMessage("Other"), nullptr));

    const auto windows = NSApplication::sharedApplication().windows();
    ASSERT_EQ(windows.size(), 1u);
    const auto& views = windows[0]->contentView()->subviews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(dynamic_cast<NSImageView&>(*views[0]).image()->path(),
              scratch / "App.app/Contents/Resources/qsicon.png");
    EXPECT_EQ(dynamic_cast<NSTextField&>(*views[1]).stringValue(), "Login");
    EXPECT_EQ(dynamic_cast<NSTextField&>(*views[2]).stringValue(), "You are logged in.");
    EXPECT_EQ(Panel::nextSlot(), 138);
}

TEST_F(PanelTest, SpinnerOpensTheItemsMenuHighlighted)
{
    for (const char* version : {"2299", "1342"}) {
        SCOPED_TRACE(version);
        qs_settings::Set("AppKitVersionNumber", version);
        auto item = NSStatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
        auto menu = std::make_shared<NSMenu>("Tray");
        item->setMenu(menu);
        auto spinner = std::make_shared<CustomSpinner>(item);
        item->setView(spinner);
        EXPECT_FALSE(spinner->isHighlighted());

        spinner->mouseDown(NSEvent{NSEventTypeLeftMouseDown, {}, ""});
        EXPECT_TRUE(spinner->isHighlighted());
        EXPECT_EQ(item->lastOpenedMenu(), menu);
        EXPECT_EQ(item->menuOpenCount(), 1);
        // Older releases draw only the menu bar's background, highlighted.
        const bool old = std::string(version) == "1342";
        EXPECT_EQ(item->backgroundDrawCount(), old ? 1 : 0);
        EXPECT_EQ(item->backgroundHighlighted(), old);

        spinner->mouseUp(NSEvent{NSEventTypeLeftMouseUp, {}, ""});
        EXPECT_FALSE(spinner->isHighlighted());
        EXPECT_FALSE(item->backgroundHighlighted());
        NSStatusBar::systemStatusBar().removeStatusItem(item);
    }
    qs_settings::Set("AppKitVersionNumber", "");
}

} // namespace
