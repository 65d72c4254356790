#include "Base/Utils/MacAppUtil.h"

#include "common/LogBridge/KNLogBridge.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/Settings/Settings.h"

bool TranformAppToState(int32_t state)
{
    const ProcessSerialNumber psn{0, kCurrentProcess};
    const OSStatus status = TransformProcessType(&psn, static_cast<ProcessApplicationTransformState>(state));
    if (status != noErr && status != paramErr) {
        KNLOG(2,
              "TranformAppToState: Unable to transform App state. Error - Error Domain=NSOSStatusErrorDomain "
              "Code=%d",
              static_cast<int>(status));
    }
    return status == noErr;
}

bool MakeAppForeground()
{
    if (!TranformAppToState(kProcessTransformToForegroundApplication)) {
        return false;
    }
    const bool normal = SetSystemUIMode(kUIModeNormal, 0) == noErr;
    NSApplication::sharedApplication().activateIgnoringOtherApps(true);
    return normal;
}

bool MakeAppBackground()
{
    return TranformAppToState(kProcessTransformToBackgroundApplication);
}

bool MakeAppUIElement()
{
    return TranformAppToState(kProcessTransformToUIElementApplication);
}

bool ActivateAnyAgentApplication()
{
    for (const auto& app : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (app->activationPolicy() == NSApplicationActivationPolicyRegular) {
            continue;
        }
        KNLOG(4, "ActivateLastActiveApplication: %s", app->bundleIdentifier().c_str());
        if (app->activateWithOptions(NSApplicationActivateIgnoringOtherApps)) {
            return true;
        }
    }
    return false;
}

std::string AppTempPath()
{
    return qs_settings::RootedPath("/var/tmp");
}
