#include "Tavio/taviovpn-bundle/TavioBundle.h"

#include "Tavio/common/appmanager/TavioApplicationManager.h"
#include "Tavio/taviovpn-bundle/SentrelTavioUIFactory.h"
#include "Tavio/taviovpn-bundle/VPNViewController.h"

namespace Tavio {

void StartTavioBundle()
{
    UIFactory::setSharedFactory(&SentrelTavioUIFactory::shared());
    TavioApplicationManager::setNavigatorSource(
        []() -> UINavigatorPtr { return VPNViewController::sharedInstance(); });
}

} // namespace Tavio
