/*
 * Ties the screen classes to their names, then installs the factory and the navigator source that
 * the rest of the client asks for screens.
 */
#include "Tavio/taviovpn-bundle/TavioBundle.h"

#include "Tavio/common/appmanager/TavioApplicationManager.h"
#include "Tavio/taviovpn-bundle/IKEAuthenticationListViewController.h"
#include "Tavio/taviovpn-bundle/LoginViewController.h"
#include "Tavio/taviovpn-bundle/LogonBannerViewController.h"
#include "Tavio/taviovpn-bundle/PreferencesViewController.h"
#include "Tavio/taviovpn-bundle/ScreenClassRegistry.h"
#include "Tavio/taviovpn-bundle/SentrelTavioUIFactory.h"
#include "Tavio/taviovpn-bundle/VPNViewController.h"
#include "Tavio/taviovpn-bundle/WebAuthenticationListViewController.h"
#include "Tavio/taviovpn-bundle/XAuthViewController.h"

namespace Tavio {

namespace {

template <class Screen> void Register(const char* name)
{
    // The name is tied to a maker, not to an instance: each call of the lambda builds a new
    // screen, which therefore needs a default constructor.
    RegisterScreenClass(name, [] { return std::make_shared<Screen>(); });
}

} // namespace

void RegisterTavioScreens()
{
    Register<LoginViewController>("LoginViewController");
    Register<XAuthViewController>("XAuthViewController");
    Register<WebAuthenticationListViewController>("WebAuthenticationListViewController");
    Register<IKEAuthenticationListViewController>("IKEAuthenticationListViewController");
    Register<LogonBannerViewController>("LogonBannerViewController");
    // Registered although the client factory's list leaves it out: VPNViewController requests it
    // through createNewViewcontrollerOfType.
    Register<PreferencesViewController>("PreferencesViewController");
}

void StartTavioBundle()
{
    RegisterTavioScreens();
    UIFactory::setSharedFactory(&SentrelTavioUIFactory::shared());
    // The instance is looked up at each call instead of being captured, so no reference is held
    // here and null comes back while there is none.
    TavioApplicationManager::setNavigatorSource(
        []() -> UINavigatorPtr { return VPNViewController::sharedInstance(); });
}

} // namespace Tavio
