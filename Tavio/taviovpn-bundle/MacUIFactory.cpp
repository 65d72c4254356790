#include "Tavio/taviovpn-bundle/MacUIFactory.h"

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/taviovpn-bundle/ScreenClassRegistry.h"
#include "Tavio/taviovpn-bundle/ViewLocalization.h"

namespace Tavio {

UIControllerPtr MacUIFactory::loadViewControllerOfType(const std::string& className)
{
    const std::shared_ptr<BaseViewController> screen = MakeScreenOfClass(className);
    if (!screen)
        return nullptr;
    if (!QSLoadNib(className, *screen)) {
        TAVIO_LOG(kTavioLogError, "Failed to load nib %s", className.c_str());
        return nullptr;
    }
    // A nib that set no view leaves it to the screen's own nib.
    if (screen->isViewLoaded())
        localizeView(*screen->contentView());
    return screen;
}

} // namespace Tavio
