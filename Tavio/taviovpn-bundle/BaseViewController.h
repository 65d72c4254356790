// The common base of the client's screens: a view controller whose nib binds
// outlets and actions by name, with the dismiss callback a presenter gives
// it. The navigation requests of a screen go through the shared application
// manager.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Tavio/common/appmanager/UINavigator.h"
#include "platform/AppKit/NSNib.h"
#include "platform/AppKit/NSViewController.h"
#include "platform/CoreFoundation/CFBase.h"

namespace Tavio {

class BaseViewController : public NSViewController, public QSNibOwner, public UIController {
public:
    // Called with the result a presented screen dismisses itself with.
    using Callback = DismissCallback;

    explicit BaseViewController(std::string nibName, CFBundleRef bundle = nullptr);
    std::string className() const override { return "BaseViewController"; }

    // The view, loaded from the nib on first use.
    std::shared_ptr<NSView> contentView() { return view(); }
    bool viewNeedContiniousRefresh() override { return false; }
    // The shared application manager's state; null without a manager.
    static ApplicationStateInfo* appState();

    // Forwarded to the shared application manager, with a log line.
    void pushViewController(const std::string& className, UIInputPtr input, const std::string& transition);
    void presentViewController(const std::string& className, UIInputPtr input, const std::string& transition,
                               DismissCallback callback);
    void dismissViewControllerWithAnimation(const std::string& transition);
    // Queues the callback, when set, with result; then dismisses this screen.
    void dismissViewWithResult(CFTypeRef result);

    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // Queues the callback, when set, with result (retained until it has run)
    // on the main queue; false without one.
    bool scheduleCallbackWithResult(CFTypeRef result);

private:
    Callback m_callback;
};

} // namespace Tavio
