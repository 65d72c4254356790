// Headless stand-in for the platform's views: a tree of plain objects that
// keep frame, hidden flag, tool tip and autoresizing mask. Nothing draws;
// display() only calls drawRect and counts it. When a view's height changes,
// its subviews follow their vertical mask bits (bottom margin 8, height 16,
// top margin 32; a change shared equally by the flexible parts). Every view
// prints its state as lines (description()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit/NSGeometry.h"

class NSWindow;

// The base of every object of the model: a class name, a state printout and
// the selectors a class answers by name.
class NSObject {
public:
    virtual ~NSObject() = default;
    virtual std::string className() const { return "NSObject"; }
    // True when the object answers the selector (none by default).
    virtual bool respondsToSelector(const std::string& selector) const;
    // Runs the selector; false when the object does not answer it.
    virtual bool performSelector(const std::string& selector);
    // The object's state, one line per property, children indented.
    std::string description() const;
    virtual void describe(std::vector<std::string>& lines, int depth) const;
};

typedef uint64_t NSEventType;
enum : NSEventType {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeKeyDown = 10,
    NSEventTypeKeyUp = 11,
};

// An input event, made by tests.
struct NSEvent {
    NSEventType type = NSEventTypeMouseMoved;
    NSPoint locationInWindow;
    std::string characters;
};

// Receives events.
class NSResponder : public NSObject {
public:
    std::string className() const override { return "NSResponder"; }
    virtual void mouseDown(const NSEvent&) {}
    virtual void mouseUp(const NSEvent&) {}
    virtual void keyDown(const NSEvent&) {}
};

typedef unsigned int NSAutoresizingMaskOptions;
enum : NSAutoresizingMaskOptions {
    NSViewNotSizable = 0,
    NSViewMinXMargin = 1,
    NSViewWidthSizable = 2,
    NSViewMaxXMargin = 4,
    NSViewMinYMargin = 8,
    NSViewHeightSizable = 16,
    NSViewMaxYMargin = 32,
};

class NSView : public NSResponder, public std::enable_shared_from_this<NSView> {
public:
    explicit NSView(NSRect frame = NSRect());
    std::string className() const override { return "NSView"; }

    NSRect frame() const { return m_frame; }
    NSRect bounds() const { return NSRect{NSPoint(), m_frame.size}; }
    // A change of height resizes the subviews by their masks.
    void setFrame(NSRect frame);
    void setFrameOrigin(NSPoint origin);
    void setFrameSize(NSSize size);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    NSAutoresizingMaskOptions autoresizingMask() const { return m_mask; }
    void setAutoresizingMask(NSAutoresizingMaskOptions mask) { m_mask = mask; }
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(const std::string& tip) { m_toolTip = tip; }

    const std::vector<std::shared_ptr<NSView>>& subviews() const { return m_subviews; }
    // Moves view here (out of its earlier superview); null is ignored.
    void addSubview(const std::shared_ptr<NSView>& view);
    void removeFromSuperview();
    NSView* superview() const { return m_superview; }
    // The window whose content view this view is or lies in; null when none.
    NSWindow* window() const;

    // Calls drawRect with the bounds and counts the drawing.
    void display();
    void setNeedsDisplay(bool needs) { m_needsDisplay = needs; }
    bool needsDisplay() const { return m_needsDisplay; }
    int displayCount() const { return m_displayCount; }
    virtual void drawRect(NSRect) {}

    void describe(std::vector<std::string>& lines, int depth) const override;

protected:
    // Lines of the properties of a subclass, after those of the view.
    virtual void describeState(std::vector<std::string>&) const {}

private:
    friend class NSWindow;
    void ResizeSubviews(CGFloat oldHeight);

    NSRect m_frame;
    bool m_hidden = false;
    NSAutoresizingMaskOptions m_mask = NSViewNotSizable;
    std::string m_toolTip;
    std::vector<std::shared_ptr<NSView>> m_subviews;
    NSView* m_superview = nullptr;
    NSWindow* m_window = nullptr; // set on a window's content view
    bool m_needsDisplay = false;
    int m_displayCount = 0;
};

// Indentation of a printout line at depth.
std::string QSDescribeIndent(int depth);
