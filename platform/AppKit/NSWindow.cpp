/*
 * Implements the window's state changes and passes key status and ordering to the shared
 * application. The window keeps its content view at origin zero and at its own size, so every
 * resize goes through the view's setFrame and on to the subviews. Content view and sheets hold
 * plain pointers back to the window, which it clears when it goes away.
 */
#include "platform/AppKit/NSWindow.h"

#include <string>

#include "platform/AppKit/NSApplication.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

std::shared_ptr<NSScreen> NSScreen::mainScreen()
{
    // "<width>x<height>" in whole points; anything else: no screen.
    const std::string text = qs_settings::Get("ScreenSize");
    // For "1440x900" the x is at index 4, giving 1440 and 900. A missing x, an unparsable part or
    // a zero dimension yields no screen.
    const size_t x = text.find('x');
    unsigned width = 0;
    unsigned height = 0;
    if (x == std::string::npos || !qs_posix::ParseNumber(std::string_view(text).substr(0, x), width) ||
        !qs_posix::ParseNumber(std::string_view(text).substr(x + 1), height) || width == 0 || height == 0) {
        return nullptr;
    }
    return std::make_shared<NSScreen>(NSMakeRect(0, 0, width, height));
}

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key)
{
    switch (key) {
    case kCGFloatingWindowLevelKey:
        return 3;
    case kCGStatusWindowLevelKey:
        return 25;
    case kCGMaximumWindowLevelKey:
        return 2147483631;
    case kCGUtilityWindowLevelKey:
        return 19;
    default:
        return 0;
    }
}

NSWindow::NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType, bool)
    : m_frame(contentRect), m_style(style)
{
    // Installs an empty view, so m_content is never null afterwards; the other methods use it
    // without checking.
    setContentView(nullptr);
}

NSWindow::~NSWindow()
{
    if (m_content) {
        // Others may still share the content view or a sheet after this window is gone, so their
        // back pointers must not be left dangling.
        m_content->m_window = nullptr;
    }
    for (const Sheet& sheet : m_sheets) {
        sheet.window->m_sheetParent = nullptr;
    }
}

void NSWindow::setFrame(NSRect frame, bool display, bool animate)
{
    m_frame = frame;
    m_lastDisplay = display;
    m_lastAnimate = animate;
    m_content->setFrame(NSRect{NSPoint(), frame.size});
    // Drawing comes after the resize, so drawRect receives the new bounds.
    if (display) {
        m_content->display();
    }
}

void NSWindow::setContentSize(NSSize size)
{
    m_frame.size = size;
    m_content->setFrame(NSRect{NSPoint(), size});
}

void NSWindow::setContentView(std::shared_ptr<NSView> view)
{
    if (m_content) {
        m_content->m_window = nullptr;
    }
    m_content = view ? std::move(view) : std::make_shared<NSView>();
    // A content view is the root of its tree; NSView::window() finds the window only on a view
    // without a superview.
    m_content->removeFromSuperview();
    m_content->m_window = this;
    m_content->setFrame(NSRect{NSPoint(), m_frame.size});
}

void NSWindow::orderFront(NSObject*)
{
    m_visible = true;
    // Ordering a closed window front again reopens it.
    m_closed = false;
    NSApplication::sharedApplication().AddWindow(weak_from_this());
}

void NSWindow::orderFrontRegardless()
{
    orderFront(nullptr);
}

void NSWindow::orderOut(NSObject*)
{
    m_visible = false;
    NSApplication::sharedApplication().ResignKeyWindow(this);
}

void NSWindow::makeKeyWindow()
{
    // shared_from_this needs a window already owned by a shared_ptr.
    NSApplication::sharedApplication().SetKeyWindow(shared_from_this());
}

void NSWindow::makeKeyAndOrderFront(NSObject* sender)
{
    orderFront(sender);
    makeKeyWindow();
}

bool NSWindow::isKeyWindow() const
{
    return NSApplication::sharedApplication().keyWindow().get() == this;
}

void NSWindow::close()
{
    orderOut(nullptr);
    m_closed = true;
}

void NSWindow::sendEvent(const NSEvent& event)
{
    switch (event.type) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
        // Left and right buttons reach the same handler, which can tell them apart by event.type.
        // Mouse moves and key-ups fall through to the default and are dropped.
        m_content->mouseDown(event);
        break;
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
        m_content->mouseUp(event);
        break;
    case NSEventTypeKeyDown:
        m_content->keyDown(event);
        break;
    default:
        break;
    }
}

void NSWindow::describe(std::vector<std::string>& lines, int depth) const
{
    const std::string pad = QSDescribeIndent(depth);
    lines.push_back(pad + className() + " \"" + m_title + "\" frame " + NSStringFromRect(m_frame) +
                    (m_visible ? " visible" : " hidden") + (isKeyWindow() ? " key" : "") +
                    (m_closed ? " closed" : "") + " level " + std::to_string(m_level));
    lines.push_back(pad + "  min " + NSStringFromSize(m_minSize) + " max " + NSStringFromSize(m_maxSize));
    if (m_sheetParent != nullptr) {
        // A sheet counts as attached only if it is the one its parent currently reports; otherwise
        // it is printed as waiting.
        lines.push_back(pad + "  sheet of \"" + m_sheetParent->title() + "\"" +
                        (m_sheetParent->attachedSheet().get() == this ? " attached" : " waiting"));
    }
    std::vector<std::string> own;
    describeState(own);
    for (const std::string& line : own) {
        lines.push_back(pad + "  " + line);
    }
    m_content->describe(lines, depth + 1);
    for (const Sheet& sheet : m_sheets) {
        sheet.window->describe(lines, depth + 1);
    }
}

void NSPanel::setFloatingPanel(bool on)
{
    m_floating = on;
    // Turning floating off sets the normal level, 0, replacing whatever level was set before.
    setLevel(on ? NSFloatingWindowLevel : NSNormalWindowLevel);
}
