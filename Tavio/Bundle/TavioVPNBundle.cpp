// The entry of the VPN client's bundle: the factory of its principal class.
// The bundle keeps its own copies of the client's libraries, so it registers
// its own service classes and sets up its own logging, from the file in its
// own resources. Its log sink is the client's (common/utils/LogHelperSink).
// Only the factory is exported.
#include <mutex>

#include "Base/App/BundleLoader.h"
#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/ConnectionManager.h"
#include "Tavio/common/services/RemoteVPNService.h"
#include "Tavio/common/utils/LogHelper.h"
#include "Tavio/taviovpn-bundle/TavioBundle.h"
#include "Tavio/taviovpn-bundle/VPNViewController.h"
#include "platform/Settings/Settings.h"

namespace {

// Once per process, before the first component: what the class load of the
// client does, then its services and screens.
void StartClient(CFBundleRef bundle)
{
    // The host's settings come through the environment.
    qs_settings::ReadInheritedSettings();
    const std::string path = QSBundlePath(bundle);
    if (!path.empty())
        Tavio::AppConfigurationInfo::setTavioBundle(path);
    TavioLogStart();
    Tavio::ApplicationManager::load([] { Tavio::LogHelper::enableLogger(); });
    // The classes the application manager creates by name.
    Tavio::RegisterVPNServiceClass();
    Tavio::RegisterConnectionManagerClass();
    Tavio::StartTavioBundle();
}

} // namespace

// The principal view is made from the bundle's one main nib, whatever nib
// name the host passes.
extern "C" __attribute__((visibility("default"))) ComponentBaseViewController*
QSCreateVPNViewController(const char* /*nibName*/, CFBundleRef bundle,
                          const std::shared_ptr<NSWindow>* window)
{
    try {
        static std::once_flag once;
        std::call_once(once, [bundle] { StartClient(bundle); });
        return new Tavio::VPNViewController(Tavio::VPNViewController::kNibName, bundle,
                                            window != nullptr ? *window : nullptr);
    } catch (...) {
        return nullptr;
    }
}

// The factory matches the loader's type.
static_assert(sizeof(PrincipalFactory(&QSCreateVPNViewController)) > 0, "factory type");
