/*
 * Makes a screen controller by class name, but only for names in the list given at construction;
 * the base factory does the making and the result is handed on without being kept.
 */
#include "Tavio/taviovpn-bundle/SentrelTavioUIFactory.h"

#include <algorithm>

#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

std::vector<std::string> SentrelTavioUIFactory::supportedViewControllerClasses()
{
    return {"WebAuthenticationListViewController", "LoginViewController", "XAuthViewController",
            "IKEAuthenticationListViewController", "LogonBannerViewController"};
}

SentrelTavioUIFactory& SentrelTavioUIFactory::shared()
{
    // Allocated once and never deleted, so references to it stay valid until the process ends.
    static auto* factory = new SentrelTavioUIFactory();
    return *factory;
}

SentrelTavioUIFactory::SentrelTavioUIFactory(std::vector<std::string> supported)
    : m_supported(std::move(supported))
{
}

UIControllerPtr SentrelTavioUIFactory::viewcontrollerOfType(const std::string& className)
{
    // An exact, case-sensitive match: "PreferencesViewController" is not in the default list, so
    // it gives null here before the base class is asked.
    if (std::find(m_supported.begin(), m_supported.end(), className) == m_supported.end())
        return nullptr;
    UIControllerPtr controller = MacUIFactory::viewcontrollerOfType(className);
    TAVIO_LOG(kTavioLogTrace, "Created view controller - %s(%p)", className.c_str(),
              static_cast<void*>(controller.get()));
    return controller;
}

} // namespace Tavio
