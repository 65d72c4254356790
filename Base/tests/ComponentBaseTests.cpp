/*
 * Checks how a component's view controller resizes the window that hosts it, and what its base
 * operations answer. The fixture registers a loader under a nib name, and the controller built
 * with that name gets its view, footer and label from it. The window tests then press the
 * disclosure button or change the height directly, and compare frames, size limits and resizing
 * masks with fixed numbers. The remaining tests cover image lookup through a bundle and the static
 * helper that puts masks back.
 */
#include <gtest/gtest.h>

#include "Base/Commom/ComponentBaseViewController.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/tests/UITestSupport.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFURL.h"

namespace {

// A main window of 400 x 300 at y 100: a bar at the bottom, the component
// (with a footer at its bottom and a label near its top) and a header.
class ComponentTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // The loader has to be registered before the controller asks for its view. It captures the
        // fixture, because the tests look at the footer and label it creates.
        QSRegisterNib("TestComponent", [this](NSObject& owner) {
            auto* component = dynamic_cast<ComponentBaseViewController*>(&owner);
            auto view = std::make_shared<NSView>(NSMakeRect(0, 40, 400, 200));
            footer = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 79));
            footer->setHidden(true);
            label = std::make_shared<NSView>(NSMakeRect(0, 150, 400, 20));
            label->setAutoresizingMask(NSViewWidthSizable);
            view->addSubview(footer);
            view->addSubview(label);
            component->setView(view);
            component->setFooterView(footer);
            return true;
        });
        window = std::make_shared<NSWindow>(NSMakeRect(0, 100, 400, 300), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false);
        component = std::make_unique<ComponentBaseViewController>("TestComponent", nullptr, window);
        component->setFooterViewHeight(79);
        bottom = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 40));
        header = std::make_shared<NSView>(NSMakeRect(0, 240, 400, 60));
        header->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
        window->contentView()->addSubview(bottom);
        window->contentView()->addSubview(component->getView());
        window->contentView()->addSubview(header);
        window->setMinSize(NSMakeSize(400, 200));
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        // Replaces the loader, which holds a pointer to this fixture and must not be run once the
        // fixture is gone.
        QSRegisterNib("TestComponent", nullptr);
        UITest::TearDown();
    }

    std::shared_ptr<NSWindow> window;
    std::unique_ptr<ComponentBaseViewController> component;
    std::shared_ptr<NSView> footer, label, bottom, header;
};

TEST_F(ComponentTest, FooterGrowsTheWindowDownwardAndViewsKeepTheirEdges)
{
    // The window grows by 77, two less than the footer height of 79. So y goes from 100 to 23, the
    // height from 300 to 377, and the minimum height from 200 to 277.
    component->disclosureButtonPressed(nullptr);

    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(window->frame(), NSMakeRect(0, 23, 400, 377)); // 77 more, top edge at 400 as before
    EXPECT_TRUE(window->lastFrameDisplayed());
    EXPECT_EQ(window->minSize().height, 277);
    EXPECT_EQ(bottom->frame(), NSMakeRect(0, 0, 400, 40));                 // same distance to the bottom
    EXPECT_EQ(component->getView()->frame(), NSMakeRect(0, 40, 400, 277)); // takes the change
    EXPECT_EQ(header->frame(), NSMakeRect(0, 317, 400, 60));               // same distance to the top
    // The label's own mask only lets its width change, which would leave it at y 150. Moving to
    // 227 (150 + 77) takes a different mask while the window is being resized.
    EXPECT_EQ(label->frame(), NSMakeRect(0, 227, 400, 20));                // same distance to its top
    // The masks are put back.
    EXPECT_EQ(header->autoresizingMask(), NSViewWidthSizable | NSViewMinYMargin);
    EXPECT_EQ(label->autoresizingMask(), NSViewWidthSizable);
    EXPECT_EQ(bottom->autoresizingMask(), NSViewNotSizable);

    // The second press takes the same 77 away again, so frames and minimum height must come back
    // exactly.
    component->disclosureButtonPressed(nullptr);

    EXPECT_TRUE(footer->isHidden());
    EXPECT_EQ(window->frame(), NSMakeRect(0, 100, 400, 300));
    EXPECT_EQ(window->minSize().height, 200);
    EXPECT_EQ(header->frame(), NSMakeRect(0, 240, 400, 60));
    EXPECT_EQ(label->frame(), NSMakeRect(0, 150, 400, 20));
}

TEST_F(ComponentTest, MaximumHeightZeroStaysAndAHiddenWindowIsNotDisplayed)
{
    // A maximum height of 0 has to stay 0; adding the change to it would give -20.
    window->setMaxSize(NSMakeSize(0, 0));
    window->orderOut(nullptr);
    // Makes the window key without showing it. The height change needs a key window, while
    // displaying the new frame depends on visibility.
    window->makeKeyWindow();

    component->changeWindowHeightBy(-20);

    EXPECT_EQ(window->maxSize().height, 0);
    EXPECT_EQ(window->minSize().height, 180);
    // Shrinking keeps the top edge as well: y 100 + 20 = 120 and height 300 - 20 = 280 still end
    // at 400.
    EXPECT_EQ(window->frame(), NSMakeRect(0, 120, 400, 280));
    EXPECT_FALSE(window->lastFrameDisplayed());

    window->setMaxSize(NSMakeSize(400, 500));
    component->changeWindowHeightBy(10);
    EXPECT_EQ(window->maxSize().height, 510);
}

TEST_F(ComponentTest, WithoutKeyWindowOrFooterNothingChanges)
{
    // Ordering the window out also ends its key status, so the change of 50 is ignored.
    window->orderOut(nullptr);
    component->changeWindowHeightBy(50);
    EXPECT_EQ(window->frame(), NSMakeRect(0, 100, 400, 300));

    // With a key window again, the absent footer is the only reason left for nothing to happen.
    window->makeKeyWindow();
    component->setFooterView(nullptr);
    component->disclosureButtonPressed(nullptr);
    EXPECT_EQ(window->frame(), NSMakeRect(0, 100, 400, 300));
}

TEST_F(ComponentTest, BaseOperationsDoNothingAndAnswerYes)
{
    auto item = NSStatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
    // The description serves as a snapshot: if a base operation altered the item, the comparison
    // below would differ.
    const std::string before = item->description();

    EXPECT_TRUE(component->startActivity(QSServiceDelegate::getServiceDelegate()));
    EXPECT_TRUE(component->setMenuExtraTray(item));
    component->updateLegacyStatusItemImage(4);
    EXPECT_TRUE(component->stopActivity());

    EXPECT_EQ(item->description(), before);
    EXPECT_EQ(component->getPreferenceViewController(), nullptr);
    EXPECT_FALSE(component->bundlePath()); // a component of the application itself
    EXPECT_EQ(component->getImageFromBundle("a.png"), nullptr);
    // The status bar is shared by the whole process, so the item would otherwise stay for later
    // tests.
    NSStatusBar::systemStatusBar().removeStatusItem(item);
}

TEST_F(ComponentTest, BothInitialisersKeepTheBundlePathForImages)
{
    // Contents/Resources is where a bundle keeps its resources, so a lookup by bare file name can
    // find the image there.
    scratch.Write("Agent.bundle/Contents/Resources/state.png", "png");
    bool ok = true;
    CFStringRef path = C_STLCFAdapter::stringToCFString(scratch / "Agent.bundle", ok);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    ASSERT_NE(bundle, nullptr);

    ComponentBaseViewController plain("TestComponent", bundle);
    ComponentBaseViewController withWindow("TestComponent", bundle, window);
    EXPECT_EQ(plain.bundlePath(), scratch / "Agent.bundle");
    EXPECT_EQ(withWindow.bundlePath(), scratch / "Agent.bundle");
    const auto image = withWindow.getImageFromBundle("state.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->path(), scratch / "Agent.bundle/Contents/Resources/state.png");
    EXPECT_TRUE(image->isValid());
    // With a bundle, a missing file gives an image object that is not valid; without a bundle the
    // result is null.
    EXPECT_FALSE(withWindow.getImageFromBundle("missing.png")->isValid());

    // The test owns these three references and gives them back itself.
    CFRelease(bundle);
    CFRelease(url);
    CFRelease(path);
}

TEST(ComponentBase, RestoreGivesMasksForTheIndexesBothListsHave)
{
    auto a = std::make_shared<NSView>();
    auto b = std::make_shared<NSView>();
    // Three masks meet two views, so 32 is dropped. In the second call one mask meets two views,
    // so only a changes and b keeps 16.
    ComponentBaseViewController::restoreAutoresizeMasks({8, 16, 32}, {a, b});
    EXPECT_EQ(a->autoresizingMask(), 8u);
    EXPECT_EQ(b->autoresizingMask(), 16u);
    ComponentBaseViewController::restoreAutoresizeMasks({2}, {a, b});
    EXPECT_EQ(a->autoresizingMask(), 2u);
    EXPECT_EQ(b->autoresizingMask(), 16u);
}

} // namespace
