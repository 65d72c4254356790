// Application functions of the menu-bar application: the kind of its
// process (foreground, background, menu-bar only), bringing an application
// to the front, and the temporary folder.
#pragma once

#include <cstdint>
#include <string>

// Changes the kind of the current process: 1 foreground application, 2
// background application, 4 user-interface element. True on success; a
// refusal other than the parameter error (-50) is logged.
bool TranformAppToState(int32_t state);
// Foreground, then the normal system user-interface mode and activation;
// false (and nothing else done) when the transformation fails.
bool MakeAppForeground();
bool MakeAppBackground();
bool MakeAppUIElement();
// Activates the first running application, in the workspace's order, that
// is no regular one and accepts; false when none did.
bool ActivateAnyAgentApplication();
// "/var/tmp" inside the root folder.
std::string AppTempPath();
