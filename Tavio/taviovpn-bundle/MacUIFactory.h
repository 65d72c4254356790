// The factory that loads screens: a new instance of the class registered
// under the name, owner of the nib of the same name, its views localised.
// It caches what it makes.
#pragma once

#include <string>

#include "Tavio/common/appmanager/UINavigator.h"

namespace Tavio {

class MacUIFactory : public UIFactory {
public:
    // Null for an unknown class or a nib that does not load.
    UIControllerPtr loadViewControllerOfType(const std::string& className) override;
    bool enableViewControllerCaching() const override { return true; }
};

} // namespace Tavio
