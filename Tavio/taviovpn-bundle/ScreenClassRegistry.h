// Screen classes by name: the factory makes a screen from the class name the
// application manager asks for, so each screen class registers its maker
// under its name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Tavio/taviovpn-bundle/BaseViewController.h"

namespace Tavio {

// Registers make under name, replacing an earlier maker (null removes it).
void RegisterScreenClass(const std::string& name, std::function<std::shared_ptr<BaseViewController>()> make);
// A new instance of the class (plain initialisation, nib not loaded); null
// for an unknown name.
std::shared_ptr<BaseViewController> MakeScreenOfClass(const std::string& name);

} // namespace Tavio
