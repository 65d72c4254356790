/*
 * Looks a screen up by class name and otherwise loads a new one through the virtual methods,
 * keeping it only when caching is on.
 */
#include "Tavio/common/appmanager/UINavigator.h"

namespace Tavio {

UIControllerPtr UIFactory::viewcontrollerOfType(const std::string& className)
{
    {
        std::lock_guard<std::mutex> lock(m_uiSetLock);
        const auto it = m_uiSet.find(className);
        if (it != m_uiSet.end())
            return it->second;
    }
    // The lock is not held while a screen is loaded, so loading may ask the factory for another
    // screen. A null result is not stored, and the next call tries again.
    UIControllerPtr controller = createNewViewcontrollerOfType(className);
    if (controller && enableViewControllerCaching()) {
        std::lock_guard<std::mutex> lock(m_uiSetLock);
        m_uiSet[className] = controller;
    }
    return controller;
}

UIControllerPtr UIFactory::createNewViewcontrollerOfType(const std::string& className)
{
    return loadViewControllerOfType(className);
}

UIControllerPtr UIFactory::loadViewControllerOfType(const std::string&)
{
    return nullptr;
}

void UIFactory::cleanup()
{
    std::lock_guard<std::mutex> lock(m_uiSetLock);
    m_uiSet.clear();
}

} // namespace Tavio
