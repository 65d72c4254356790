// The running application as a login item of the user's session. A login
// item is a desktop-entry file in the user's autostart folder (below the home
// directory, under the root folder) that names the bundle in its Exec key and
// asks to be hidden on launch.
#pragma once

#include <string>
#include <vector>

#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

class MiscConfig {
public:
    MiscConfig() = delete;

    // YES when an item of the session's login items names the main bundle.
    static bool launchOnLogin();
    // Adds the main bundle as the last login item (add) or removes every item
    // that names it. YES when the list was updated; *error (when error is not
    // null) receives the failure, null when there was none.
    static bool setLaunchOnLogin(bool add, TavioErrorPtr* error);

    // The folder of the session's login items.
    static std::string LoginItemsFolder();
};

// The text of a login-item file for the bundle; empty when the path cannot be
// written in one (a line break).
std::string LoginItemText(const std::string& bundlePath);
// The path a login-item file names (its Exec key's first argument); empty
// when it names none.
std::string LoginItemTarget(const std::string& text);

} // namespace Tavio
