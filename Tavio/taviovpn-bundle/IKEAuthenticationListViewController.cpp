#include "Tavio/taviovpn-bundle/IKEAuthenticationListViewController.h"

#include <mutex>

#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/taviovpn-bundle/ScreenSupport.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

constexpr int64_t kChangeDelay = 600 * NSEC_PER_MSEC;

} // namespace

void IKEAuthenticationListViewController::registerNib()
{
    QSRegisterNib(kNibName, [](NSObject& owner) { return buildNib(kNibName, owner); });
}

IKEAuthenticationListViewController::IKEAuthenticationListViewController()
    : WebAuthenticationListViewController(kNibName)
{
    static std::once_flag registered;
    std::call_once(registered, registerNib);
}

void IKEAuthenticationListViewController::dismissViewWithResult(CFTypeRef result)
{
    WebAuthenticationListViewController::dismissViewWithResult(result);
    const AuthProfilePtr chosen = AuthProfileOfResult(result);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, kChangeDelay), dispatch_get_main_queue(), [chosen] {
        if (ApplicationManager* manager = ScreenManager("default auth profile change"))
            manager->handleDefaultAuthProfileChange(chosen);
    });
}

} // namespace Tavio
