#include "Base/Commom/ComponentBaseViewController.h"

#include <algorithm>

#include "platform/AppKit/NSApplication.h"

namespace {

constexpr uint32_t kVerticalBits = NSViewMinYMargin | NSViewHeightSizable | NSViewMaxYMargin;

} // namespace

ComponentBaseViewController::ComponentBaseViewController(const std::string& nibName, CFBundleRef bundle)
    : NSViewController(nibName, bundle)
{
    if (bundle != nullptr) {
        m_bundlePath = QSBundlePath(bundle);
    }
}

ComponentBaseViewController::ComponentBaseViewController(const std::string& nibName, CFBundleRef bundle,
                                                         const std::shared_ptr<NSWindow>&)
    : ComponentBaseViewController(nibName, bundle)
{
}

bool ComponentBaseViewController::startActivity(const std::shared_ptr<QSServiceDelegate>&)
{
    return true;
}

bool ComponentBaseViewController::stopActivity()
{
    return true;
}

bool ComponentBaseViewController::setMenuExtraTray(const std::shared_ptr<NSStatusItem>&)
{
    return true;
}

void ComponentBaseViewController::updateLegacyStatusItemImage(int32_t) {}

std::shared_ptr<NSViewController> ComponentBaseViewController::getPreferenceViewController()
{
    return nullptr;
}

std::shared_ptr<NSImage> ComponentBaseViewController::getImageFromBundle(const std::string& fileName) const
{
    if (!m_bundlePath) {
        return nullptr;
    }
    return NSImage::initByReferencingFile(*m_bundlePath + "/Contents/Resources/" + fileName);
}

void ComponentBaseViewController::disclosureButtonPressed(NSObject*)
{
    const std::shared_ptr<NSView> footer = footerView();
    if (!footer) {
        return;
    }
    const bool wasHidden = footer->isHidden();
    footer->setHidden(!wasHidden);
    const auto height = static_cast<float>(m_footerViewHeight);
    changeWindowHeightBy(wasHidden ? height - 2 : 2 - height);
}

void ComponentBaseViewController::changeWindowHeightBy(float delta)
{
    const std::shared_ptr<NSWindow> window = NSApplication::sharedApplication().keyWindow();
    if (!window) {
        return;
    }
    const std::shared_ptr<NSView> own = view();
    const NSRect ownFrame = own ? own->frame() : NSRect();
    const CGFloat reference = NSMaxY(ownFrame);

    const std::vector<std::shared_ptr<NSView>> windowViews = window->contentView()->subviews();
    std::vector<uint32_t> windowMasks;
    for (const auto& subview : windowViews) {
        windowMasks.push_back(subview->autoresizingMask());
        uint32_t mask = subview->autoresizingMask() & ~kVerticalBits;
        if (subview == own) {
            mask |= NSViewHeightSizable;
        } else if (reference > NSMaxY(subview->frame())) {
            mask |= NSViewMaxYMargin;
        } else {
            mask |= NSViewMinYMargin;
        }
        subview->setAutoresizingMask(mask);
    }
    std::vector<std::shared_ptr<NSView>> ownViews;
    std::vector<uint32_t> ownMasks;
    if (own) {
        ownViews = own->subviews();
        for (const auto& subview : ownViews) {
            ownMasks.push_back(subview->autoresizingMask());
            subview->setAutoresizingMask((subview->autoresizingMask() & ~kVerticalBits) | NSViewMinYMargin);
        }
    }

    NSRect frame = window->frame();
    frame.origin.y -= delta;
    frame.size.height += delta;
    const bool visible = window->isVisible();
    window->setFrame(frame, visible, visible);

    NSSize minSize = window->minSize();
    minSize.height += delta;
    window->setMinSize(minSize);
    NSSize maxSize = window->maxSize();
    if (maxSize.height > 0) {
        maxSize.height += delta;
        window->setMaxSize(maxSize);
    }

    restoreAutoresizeMasks(windowMasks, windowViews);
    restoreAutoresizeMasks(ownMasks, ownViews);
}

void ComponentBaseViewController::restoreAutoresizeMasks(const std::vector<uint32_t>& masks,
                                                         const std::vector<std::shared_ptr<NSView>>& views)
{
    const size_t count = std::min(masks.size(), views.size());
    for (size_t i = 0; i < count; ++i) {
        if (views[i]) {
            views[i]->setAutoresizingMask(masks[i]);
        }
    }
}
