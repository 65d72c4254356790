#include "Tavio/taviovpn-bundle/BaseViewController.h"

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
    const Callback callback = m_callback;
    const CFRef<CFTypeRef> kept = CFRef<CFTypeRef>::Retain(result);
    dispatch_async(dispatch_get_main_queue(), [callback, kept] { callback(kept.get()); });
    return true;
}

} // namespace Tavio
