/*
 * Gives screens their link to the shared application manager and to whoever presented them.
 * Navigation requests are logged and forwarded, and are dropped when there is no manager. A result
 * travels separately, through a callback queued on the main queue.
 */
#include "Tavio/taviovpn-bundle/BaseViewController.h"

#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/ApplicationStateInfo.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

BaseViewController::BaseViewController(std::string nibName, CFBundleRef bundle)
    : NSViewController(std::move(nibName), bundle)
{
}

bool BaseViewController::scheduleCallbackWithResult(CFTypeRef result)
{
    if (!m_callback) {
        return false;
    }
    // The block owns copies of the callback and a retained result, so it doesn't depend on this
    // controller still existing or keeping the same callback when it runs.
    const Callback callback = m_callback;
    const CFRef<CFTypeRef> kept = CFRef<CFTypeRef>::Retain(result);
    dispatch_async(dispatch_get_main_queue(), [callback, kept] { callback(kept.get()); });
    return true;
}

ApplicationStateInfo* BaseViewController::appState()
{
    // The pointer returned below carries no ownership, so callers must not delete it.
    ApplicationManager* manager = ApplicationManager::sharedManager();
    return manager ? manager->applicationState().get() : nullptr;
}

void BaseViewController::pushViewController(const std::string& className, UIInputPtr input,
                                            const std::string& transition)
{
    TAVIO_LOG(kTavioLogTrace, "Class type - %s", className.c_str());
    if (ApplicationManager* manager = ApplicationManager::sharedManager())
        manager->pushViewController(className, std::move(input), transition);
}

void BaseViewController::presentViewController(const std::string& className, UIInputPtr input,
                                               const std::string& transition, DismissCallback callback)
{
    TAVIO_LOG(kTavioLogTrace, "Class type - %s", className.c_str());
    // The callback goes to the manager with the request; this controller's own m_callback is not
    // touched.
    if (ApplicationManager* manager = ApplicationManager::sharedManager())
        manager->presentViewController(className, std::move(input), transition, std::move(callback));
}

void BaseViewController::dismissViewControllerWithAnimation(const std::string& transition)
{
    TAVIO_LOG(kTavioLogTrace, "Class type - %s(%p)", className().c_str(), static_cast<void*>(this));
    if (ApplicationManager* manager = ApplicationManager::sharedManager())
        manager->dismissViewControllerWithAnimation(transition);
}

void BaseViewController::dismissViewWithResult(CFTypeRef result)
{
    // Queued before the dismissal, which may release this controller and its callback. The result
    // is ignored, so a screen without a callback is dismissed all the same.
    scheduleCallbackWithResult(result);
    dismissViewControllerWithAnimation(std::string());
}

} // namespace Tavio
