// Headless stand-ins for the platform's screens, windows and panels. A
// window keeps frame, content view, minimum and maximum size, visibility,
// level and appearance; its content view covers the whole frame (there is
// no title bar). The main screen's size is the setting "ScreenSize".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSAttributedString.h"
#include "platform/AppKit/NSView.h"

class NSScreen : public NSObject {
public:
    explicit NSScreen(NSRect frame) : m_frame(frame) {}
    std::string className() const override { return "NSScreen"; }
    // The screen of the setting "ScreenSize"; null when it names none.
    static std::shared_ptr<NSScreen> mainScreen();
    NSRect frame() const { return m_frame; }

private:
    NSRect m_frame;
};

typedef unsigned long NSWindowStyleMask;
enum : NSWindowStyleMask {
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1,
    NSWindowStyleMaskClosable = 2,
    NSWindowStyleMaskResizable = 8,
    NSWindowStyleMaskNonactivatingPanel = 128,
};

typedef unsigned long NSBackingStoreType;
enum : NSBackingStoreType {
    NSBackingStoreBuffered = 2,
};

typedef long NSWindowAnimationBehavior;
enum : NSWindowAnimationBehavior {
    NSWindowAnimationBehaviorDefault = 0,
    NSWindowAnimationBehaviorNone = 2,
    NSWindowAnimationBehaviorDocumentWindow = 3,
};

// Window levels by key: the keys the callers use and their levels.
typedef int CGWindowLevelKey;
enum : CGWindowLevelKey {
    kCGNormalWindowLevelKey = 4,
    kCGFloatingWindowLevelKey = 5,
    kCGStatusWindowLevelKey = 9,
    kCGMaximumWindowLevelKey = 14,
    kCGUtilityWindowLevelKey = 17,
};
typedef int CGWindowLevel;
// The level of the key; the normal level (0) for a key not listed above.
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);
constexpr long NSNormalWindowLevel = 0;
constexpr long NSFloatingWindowLevel = 3;

// Return codes of ended sheets and modal sessions.
constexpr NSModalResponse NSModalResponseStop = -1000;
constexpr NSModalResponse NSModalResponseAbort = -1001;

class NSWindow : public NSResponder, public std::enable_shared_from_this<NSWindow> {
public:
    NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer);
    ~NSWindow() override;
    std::string className() const override { return "NSWindow"; }

    NSRect frame() const { return m_frame; }
    // The content view takes the new size (its subviews follow their masks).
    void setFrame(NSRect frame, bool display, bool animate = false);
    void setFrameOrigin(NSPoint origin) { m_frame.origin = origin; }
    // Keeps the origin.
    void setContentSize(NSSize size);
    // Centres the window on the main screen; without one it stays.
    void center();
    // The flags of the last setFrame.
    bool lastFrameDisplayed() const { return m_lastDisplay; }
    bool lastFrameAnimated() const { return m_lastAnimate; }

    std::shared_ptr<NSView> contentView() const { return m_content; }
    // A null view is replaced by an empty one.
    void setContentView(std::shared_ptr<NSView> view);

    NSSize minSize() const { return m_minSize; }
    void setMinSize(NSSize size) { m_minSize = size; }
    NSSize maxSize() const { return m_maxSize; }
    void setMaxSize(NSSize size) { m_maxSize = size; }

    NSWindowStyleMask styleMask() const { return m_style; }
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }
    long level() const { return m_level; }
    void setLevel(long level) { m_level = level; }
    NSColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const NSColor& color) { m_background = color; }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool on) { m_opaque = on; }
    bool hasShadow() const { return m_shadow; }
    void setHasShadow(bool on) { m_shadow = on; }
    bool isReleasedWhenClosed() const { return m_releasedWhenClosed; }
    void setReleasedWhenClosed(bool on) { m_releasedWhenClosed = on; }
    NSWindowAnimationBehavior animationBehavior() const { return m_animation; }
    void setAnimationBehavior(NSWindowAnimationBehavior behavior) { m_animation = behavior; }

    bool isVisible() const { return m_visible; }
    void orderFront(NSObject* sender);
    void orderFrontRegardless();
    // Hides the window; a hidden key window stops being key.
    void orderOut(NSObject* sender);
    void makeKeyWindow();
    void makeKeyAndOrderFront(NSObject* sender);
    bool isKeyWindow() const;
    // Hides the window for good.
    void close();
    bool isClosed() const { return m_closed; }

    // Hands an event to the window: mouse events to the content view's
    // mouseDown/mouseUp, key downs to keyDown. Subclasses hook in here.
    virtual void sendEvent(const NSEvent& event);

    // Sheets. One sheet at a time is attached to a window; sheets begun
    // while one is attached wait, oldest first, and attach in turn when the
    // ones before them end. An attached sheet is ordered front. Ending a sheet
    // detaches it and runs its handler with the return code; it leaves the
    // sheet on screen (the handler orders it out).
    using SheetHandler = std::function<void(NSModalResponse returnCode)>;
    // False (and nothing happens) for null, this window, a window that is a
    // sheet already, or one that has sheets of its own.
    bool beginSheet(const std::shared_ptr<NSWindow>& sheet, SheetHandler handler = nullptr);
    // False when sheet is not a sheet of this window.
    bool endSheet(NSWindow* sheet, NSModalResponse returnCode = NSModalResponseStop);
    // The attached sheet; null when none.
    std::shared_ptr<NSWindow> attachedSheet() const;
    // The attached sheet and the waiting ones, oldest first.
    std::vector<std::shared_ptr<NSWindow>> sheets() const;
    // The window this one is a sheet of (attached or waiting); null when none.
    NSWindow* sheetParent() const { return m_sheetParent; }
    bool isSheet() const { return m_sheetParent != nullptr; }

    void describe(std::vector<std::string>& lines, int depth) const override;

protected:
    virtual void describeState(std::vector<std::string>&) const {}

private:
    NSRect m_frame;
    NSWindowStyleMask m_style;
    std::shared_ptr<NSView> m_content;
    NSSize m_minSize;
    NSSize m_maxSize{3.40282e38, 3.40282e38};
    std::string m_title;
    long m_level = NSNormalWindowLevel;
    NSColor m_background = NSColor::colorWithRGBA(0.93, 0.93, 0.93, 1);
    bool m_opaque = true;
    bool m_shadow = true;
    bool m_releasedWhenClosed = true;
    NSWindowAnimationBehavior m_animation = NSWindowAnimationBehaviorDefault;
    bool m_visible = false;
    bool m_closed = false;
    bool m_lastDisplay = false;
    bool m_lastAnimate = false;
    struct Sheet {
        std::shared_ptr<NSWindow> window;
        SheetHandler handler;
    };
    std::vector<Sheet> m_sheets;
    NSWindow* m_sheetParent = nullptr;
};

class NSPanel : public NSWindow {
public:
    using NSWindow::NSWindow;
    std::string className() const override { return "NSPanel"; }
    bool becomesKeyOnlyIfNeeded() const { return m_keyIfNeeded; }
    void setBecomesKeyOnlyIfNeeded(bool on) { m_keyIfNeeded = on; }
    bool isFloatingPanel() const { return m_floating; }
    void setFloatingPanel(bool on);

private:
    bool m_keyIfNeeded = false;
    bool m_floating = false;
};
