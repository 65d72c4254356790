// Short notifications near the top right corner of the main screen: a dark
// panel with the application icon, a title and a detail text. Panels shown
// at the same time stack downwards in slots counted from the top of the
// screen; each hides after 10 seconds, or at once on a click or key press.
// One receiver object, registered on the component bus under
// "CommonNotificationManager", turns "ShowNotification" messages into
// panels. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Base/Commom/KNMessageHandler.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSTimer.h"
#include "platform/AppKit/NSWindow.h"

class QSServiceDelegate;

class KNDynamicNotificationPanel : public NSPanel, public KNMessageHandler {
public:
    static constexpr const char* kComponentName = "CommonNotificationManager";
    static constexpr int kFirstSlot = 30;
    static constexpr double kHideAfterSeconds = 10;

    KNDynamicNotificationPanel(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing,
                               bool defer);
    std::string className() const override { return "KNDynamicNotificationPanel"; }

    // Registers a receiver on bus (null: the process's bus); true when done.
    static bool registerReceiver(const std::shared_ptr<QSServiceDelegate>& bus = nullptr);

    // "ShowNotification": a panel with the image "qsicon.png", the text item
    // "NotificationTitle" and the formatted item "NotificationDetail".
    // Answers nothing for every message.
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    // Builds, places and shows one panel; any argument may be missing.
    static std::shared_ptr<KNDynamicNotificationPanel>
    createDynamicNotificationPanel(const std::shared_ptr<NSImage>& image,
                                   const std::optional<std::string>& title, const NSAttributedString* detail);
    // The screen origin of a new panel of the rectangle's height; its slot
    // goes to slot.
    static NSPoint getNewLocation(int* slot, NSRect panelRect);
    static std::shared_ptr<NSTextField> createTitleField(const std::string& title);
    static std::shared_ptr<NSTextField> createDetailField(const NSAttributedString& detail);
    static std::shared_ptr<NSImageView> createImageView(const std::shared_ptr<NSImage>& image);
    // Grows the field's height to fit the text (never shrinks it).
    static void adjustTextFieldFrame(NSTextField* field, const NSAttributedString* text);
    // Centres the view vertically in the content view.
    static void centerLayoutView(NSView* view, NSView* contentView);

    // Hides the panel, cancels its scheduled hiding and frees its slot for
    // the next panel when no later slot was handed out past it.
    void hidePanel();
    // Key downs hide the panel and are passed on; mouse downs are passed on
    // and then hide it.
    void sendEvent(const NSEvent& event) override;

    int panelY_() const { return m_panelY; }
    void setPanelY_(int slot) { m_panelY = slot; }

    // The next stacking slot of the process (starts at 30).
    static int nextSlot();
    static void setNextSlot(int slot);

private:
    int m_panelY = 0;
    std::shared_ptr<NSTimer> m_hideTimer;
};
