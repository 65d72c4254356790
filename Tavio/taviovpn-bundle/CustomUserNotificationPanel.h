// The VPN client's own notification panel, for systems without the user
// notification centre: a borderless 340 by 70 panel at the status level,
// stacked down from 30 points below the top of the screen, 30 points apart,
// that hides itself after 4 seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

class CustomUserNotificationPanel;

class CustomUserNotificationDelegate {
public:
    virtual ~CustomUserNotificationDelegate() = default;
    virtual bool customUserNotificationShouldPresent(CustomUserNotificationPanel& panel) = 0;
    virtual void customUserNotificationDidDelivered(CustomUserNotificationPanel& panel) = 0;
    virtual void customUserNotificationDidActivate(CustomUserNotificationPanel& panel) = 0;
    virtual void customUserNotificationDidHide(CustomUserNotificationPanel& panel) = 0;
};

// Owner of the panel's view "CustomUserNotificationView".
class CustomUserNotification {
public:
    // Fills the outlets with the view's content; false when there is none.
    bool loadView();

    std::shared_ptr<NSImageView> imageView;
    std::shared_ptr<NSTextField> titleLabel;
    std::shared_ptr<NSTextField> informativeTextLabel;
    std::shared_ptr<NSView> contentView;
};

class CustomUserNotificationPanel : public NSWindow {
public:
    // Always a borderless, buffered window that is not deferred, whatever the
    // style asked for; clear, not opaque, with shadow, at the status level.
    CustomUserNotificationPanel(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing,
                                bool defer);
    std::string className() const override { return "CustomUserNotificationPanel"; }

    // A new panel, placed and due to hide 4 seconds later on the main loop.
    static std::shared_ptr<CustomUserNotificationPanel>
    createPanelWithImage(std::shared_ptr<NSImage> image, const std::string& title,
                         const std::string& informativeText, CFDictionaryRef userInfo);
    // The origin of the next panel of the rectangle's height; its slot (the
    // distance from the top of the screen to its top edge) through slot.
    static NSPoint getNewLocation(int32_t* slot, NSRect panelRect);
    // Stand-in only: the placement starts again at slot 30.
    static void resetPlacement();
    static int nextSlot();

    void showPanel();
    // Cancels the pending hide, gives its slot back when it is the lowest
    // one taken, and closes.
    void hidePanel();
    bool canBecomeKeyWindow() const { return true; }

    int32_t panelY() const { return m_panelY; }
    CFDictionaryRef userInfo() const { return m_userInfo.get(); }
    void setUserInfo(CFDictionaryRef info) { m_userInfo = CFRef<CFDictionaryRef>::Retain(info); }
    std::shared_ptr<CustomUserNotification> notificationViewObject() const { return m_owner; }

private:
    int32_t m_panelY = 0;
    CFRef<CFDictionaryRef> m_userInfo;
    std::shared_ptr<CustomUserNotification> m_owner;
    // Shared with the scheduled hide; false once it is cancelled.
    std::shared_ptr<bool> m_hidePending;
};

} // namespace Tavio
