#include <gtest/gtest.h>

#include "Base/UI/CustomSpinner.h"
#include "Base/UI/KNTrayMenuExtra.h"
#include "Base/tests/UITestSupport.h"

namespace {

class TrayMenuTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        trayIcon = Resource("trayIcon.png");
        item = NSStatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
        menu = std::make_shared<KNTrayMenuExtra>("Tray");
        menu->loadMenuExtra(item);
    }
    void TearDown() override
    {
        NSStatusBar::systemStatusBar().removeStatusItem(item);
        UITest::TearDown();
    }

    std::string trayIcon;
    std::shared_ptr<NSStatusItem> item;
    std::shared_ptr<KNTrayMenuExtra> menu;
};

TEST_F(TrayMenuTest, LoadingAttachesTheMenuAndShowsTheTrayIcon)
{
    EXPECT_EQ(menu->statusItem(), item);
    EXPECT_EQ(item->menu(), menu);
    ASSERT_NE(item->image(), nullptr);
    EXPECT_EQ(item->image()->path(), trayIcon);
    EXPECT_TRUE(item->highlightMode());
    EXPECT_FALSE(menu->autoenablesItems());
}

TEST_F(TrayMenuTest, TwoStartsMakeOneSmallSpinningIndicator)
{
    menu->startAnimationStatus();
    const auto spinner = std::dynamic_pointer_cast<CustomSpinner>(item->view());
    ASSERT_NE(spinner, nullptr);
    menu->startAnimationStatus();
    EXPECT_EQ(item->view(), spinner);
    EXPECT_EQ(spinner->style(), NSProgressIndicatorStyleSpinning);
    EXPECT_EQ(spinner->controlSize(), NSControlSizeSmall);
    EXPECT_TRUE(spinner->isBezeled());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->frame().size, NSMakeSize(16, 16));

    menu->stopAnimationStatus();
    EXPECT_EQ(item->view(), nullptr);
    EXPECT_EQ(item->image()->path(), trayIcon);
}

TEST_F(TrayMenuTest, StopWithoutSpinnerChangesNothing)
{
    const std::string before = item->description();
    menu->stopAnimationStatus();
    EXPECT_EQ(item->description(), before);
}

TEST_F(TrayMenuTest, AnImageReplacesTheSpinnerAndNullIsRefused)
{
    menu->startAnimationStatus();
    const auto state = NSImage::initByReferencingFile(Resource("state_v_1.png"));
    menu->updateStatusMenuImage(state);
    EXPECT_EQ(item->view(), nullptr);
    EXPECT_EQ(item->image(), state);

    menu->startAnimationStatus();
    menu->updateStatusMenuImage(nullptr);
    EXPECT_EQ(item->view(), nullptr);
    EXPECT_EQ(item->image(), state);
    EXPECT_TRUE(qs_base_test::Logged("Status menu item image is nil"));
}

} // namespace
