// The common base of the client's screens: a view controller whose nib binds
// outlets and actions by name, with the dismiss callback a presenter gives
// it. The navigation requests of a screen go through the application
// manager and are added with it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/AppKit/NSNib.h"
#include "platform/AppKit/NSViewController.h"
#include "platform/CoreFoundation/CFBase.h"

namespace Tavio {

class BaseViewController : public NSViewController, public QSNibOwner {
public:
    // Called with the result a presented screen dismisses itself with.
    using Callback = std::function<void(CFTypeRef result)>;

    explicit BaseViewController(std::string nibName, CFBundleRef bundle = nullptr);
    std::string className() const override { return "BaseViewController"; }

    // The view, loaded from the nib on first use.
    std::shared_ptr<NSView> contentView() { return view(); }
    virtual std::string viewTitle() const { return std::string(); }
    virtual bool viewNeedContiniousRefresh() const { return false; }

    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // Queues the callback, when set, with result (retained until it has run)
    // on the main queue; false without one.
    bool scheduleCallbackWithResult(CFTypeRef result);

private:
    Callback m_callback;
};

} // namespace Tavio
