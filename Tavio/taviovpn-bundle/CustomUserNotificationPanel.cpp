#include "Tavio/taviovpn-bundle/CustomUserNotificationPanel.h"

#include "platform/AppKit/NSApplication.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

const CGFloat kPanelWidth = 340;
const CGFloat kPanelHeight = 70;
const int kFirstSlot = 30;
const CGFloat kRightEdgeDistance = 350;
const int64_t kHideDelay = 4 * NSEC_PER_SEC;

// Touched on the main thread only.
int s_nextSlot = kFirstSlot;

} // namespace

bool CustomUserNotification::loadView()
{
    contentView = std::make_shared<NSView>(NSRect{{0, 0}, {kPanelWidth, kPanelHeight}});
    imageView = std::make_shared<NSImageView>(NSRect{{10, 10}, {50, 50}});
    titleLabel = std::make_shared<NSTextField>(NSRect{{70, 40}, {260, 20}});
    informativeTextLabel = std::make_shared<NSTextField>(NSRect{{70, 8}, {260, 30}});
    for (const auto& label : {titleLabel, informativeTextLabel}) {
        label->setEditable(false);
        label->setBordered(false);
        label->setDrawsBackground(false);
    }
    contentView->addSubview(imageView);
    contentView->addSubview(titleLabel);
    contentView->addSubview(informativeTextLabel);
    return true;
}

CustomUserNotificationPanel::CustomUserNotificationPanel(NSRect contentRect, NSWindowStyleMask,
                                                         NSBackingStoreType, bool)
    : NSWindow(contentRect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false)
{
    setBackgroundColor(NSColor::colorWithRGBA(0, 0, 0, 0));
    setOpaque(false);
    setHasShadow(true);
    setLevel(CGWindowLevelForKey(kCGStatusWindowLevelKey));
}

std::shared_ptr<CustomUserNotificationPanel>
CustomUserNotificationPanel::createPanelWithImage(std::shared_ptr<NSImage> image, const std::string& title,
                                                  const std::string& informativeText,
                                                  CFDictionaryRef userInfo)
{
    const NSRect rect{{196, 240}, {kPanelWidth, kPanelHeight}};
    auto panel = std::make_shared<CustomUserNotificationPanel>(rect, NSWindowStyleMaskNonactivatingPanel,
                                                               NSBackingStoreBuffered, false);
    panel->setUserInfo(userInfo);
    panel->m_owner = std::make_shared<CustomUserNotification>();
    if (panel->m_owner->loadView()) {
        CustomUserNotification& owner = *panel->m_owner;
        owner.imageView->setImage(image ? image : NSImage::imageNamed("AppIcon"));
        owner.titleLabel->setStringValue(title);
        owner.informativeTextLabel->setStringValue(informativeText);
        panel->setContentView(owner.contentView);
    }
    int32_t slot = 0;
    const NSPoint origin = getNewLocation(&slot, rect);
    panel->setFrame(NSRect{origin, {kPanelWidth, kPanelHeight}}, true, true);
    panel->m_panelY = slot;
    panel->setAnimationBehavior(NSWindowAnimationBehaviorDocumentWindow);

    panel->m_hidePending = std::make_shared<bool>(true);
    std::weak_ptr<CustomUserNotificationPanel> weak = panel;
    std::weak_ptr<bool> pending = panel->m_hidePending;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, kHideDelay), dispatch_get_main_queue(), [weak, pending] {
        const auto flag = pending.lock();
        const auto live = weak.lock();
        if (flag && *flag && live)
            live->hidePanel();
    });
    return panel;
}

NSPoint CustomUserNotificationPanel::getNewLocation(int32_t* slot, NSRect panelRect)
{
    const auto screen = NSScreen::mainScreen();
    const NSRect frame = screen ? screen->frame() : NSRect();
    const CGFloat height = panelRect.size.height;
    if (s_nextSlot + height > frame.size.height)
        s_nextSlot = kFirstSlot;
    const NSPoint origin{frame.size.width - kRightEdgeDistance, frame.size.height - (s_nextSlot + height)};
    if (slot)
        *slot = s_nextSlot;
    s_nextSlot = static_cast<int>(s_nextSlot + height + kFirstSlot);
    return origin;
}

void CustomUserNotificationPanel::resetPlacement()
{
    s_nextSlot = kFirstSlot;
}

int CustomUserNotificationPanel::nextSlot()
{
    return s_nextSlot;
}

void CustomUserNotificationPanel::showPanel()
{
    orderFrontRegardless();
    setLevel(CGWindowLevelForKey(kCGStatusWindowLevelKey));
    if (contentView())
        contentView()->display();
}

void CustomUserNotificationPanel::hidePanel()
{
    if (m_hidePending)
        *m_hidePending = false;
    if (s_nextSlot >= m_panelY)
        s_nextSlot = m_panelY;
    close();
}

} // namespace Tavio
