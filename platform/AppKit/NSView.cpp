/*
 * Implements the view tree and its text printout. Parents own their children through shared
 * pointers, while children point back with a plain pointer that addSubview and removeFromSuperview
 * keep in step. A height change runs down the tree through setFrame and ResizeSubviews, each
 * calling the other.
 */
#include "platform/AppKit/NSView.h"

#include <algorithm>
#include <sstream>

#include "platform/AppKit/NSWindow.h"

namespace {

std::string Number(CGFloat value)
{
    // Default stream formatting drops trailing zeros and keeps six significant digits: 10.0 prints
    // as 10, 0.5 as 0.5.
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

std::string NSStringFromSize(const NSSize& s)
{
    return "{" + Number(s.width) + ", " + Number(s.height) + "}";
}

std::string NSStringFromRect(const NSRect& r)
{
    return "{{" + Number(r.origin.x) + ", " + Number(r.origin.y) + "}, " + NSStringFromSize(r.size) + "}";
}

std::string QSDescribeIndent(int depth)
{
    return std::string(static_cast<size_t>(std::max(depth, 0)) * 2, ' ');
}

bool NSObject::respondsToSelector(const std::string&) const
{
    return false;
}

bool NSObject::performSelector(const std::string&)
{
    return false;
}

std::string NSObject::description() const
{
    std::vector<std::string> lines;
    describe(lines, 0);
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

void NSObject::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + className());
}

NSView::NSView(NSRect frame) : m_frame(frame) {}

void NSView::setFrame(NSRect frame)
{
    // Saved before the overwrite, because the subviews need the difference. A change of width or
    // origin alone leaves them as they are.
    const CGFloat oldHeight = m_frame.size.height;
    m_frame = frame;
    if (oldHeight != frame.size.height) {
        ResizeSubviews(oldHeight);
    }
}

void NSView::setFrameOrigin(NSPoint origin)
{
    m_frame.origin = origin;
}

void NSView::setFrameSize(NSSize size)
{
    setFrame(NSRect{m_frame.origin, size});
}

// Splits the height change equally among the flexible parts. Growing from 100 to 130 with mask 24
// (bottom margin and height) gives each part 15, so a subview at y 10 with height 40 ends at y 25
// with height 55. A flexible top margin takes its share without any change to the frame.
void NSView::ResizeSubviews(CGFloat oldHeight)
{
    const CGFloat delta = m_frame.size.height - oldHeight;
    for (const auto& view : m_subviews) {
        const NSAutoresizingMaskOptions mask = view->m_mask;
        const bool bottom = (mask & NSViewMinYMargin) != 0;
        const bool height = (mask & NSViewHeightSizable) != 0;
        const bool top = (mask & NSViewMaxYMargin) != 0;
        const int parts = int(bottom) + int(height) + int(top);
        if (parts == 0) {
            continue;
        }
        const CGFloat share = delta / parts;
        NSRect frame = view->m_frame;
        if (bottom) {
            frame.origin.y += share;
        }
        if (height) {
            frame.size.height += share;
        }
        view->setFrame(frame);
    }
}

void NSView::addSubview(const std::shared_ptr<NSView>& view)
{
    if (!view || view.get() == this) {
        return;
    }
    // The argument may refer to the entry in the old parent's list that the next call erases; this
    // copy keeps the view alive. Adding a view again to the same parent moves it to the end.
    const std::shared_ptr<NSView> keep = view;
    keep->removeFromSuperview();
    keep->m_superview = this;
    m_subviews.push_back(keep);
}

void NSView::removeFromSuperview()
{
    NSView* parent = m_superview;
    if (parent == nullptr) {
        return;
    }
    // Cleared before the erase, which may drop the last reference and destroy this view.
    m_superview = nullptr;
    auto& list = parent->m_subviews;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
}

NSWindow* NSView::window() const
{
    // Only the root of a window's tree carries the window pointer, so the walk goes to the top.
    const NSView* view = this;
    while (view->m_superview != nullptr) {
        view = view->m_superview;
    }
    return view->m_window;
}

void NSView::display()
{
    drawRect(bounds());
    ++m_displayCount;
    m_needsDisplay = false;
}

void NSView::describe(std::vector<std::string>& lines, int depth) const
{
    const std::string pad = QSDescribeIndent(depth);
    lines.push_back(pad + className() + " frame " + NSStringFromRect(m_frame) + (m_hidden ? " hidden" : "") +
                    " mask " + std::to_string(m_mask));
    if (!m_toolTip.empty()) {
        lines.push_back(pad + "  toolTip " + m_toolTip);
    }
    std::vector<std::string> own;
    describeState(own);
    for (const std::string& line : own) {
        lines.push_back(pad + "  " + line);
    }
    for (const auto& view : m_subviews) {
        view->describe(lines, depth + 1);
    }
}
