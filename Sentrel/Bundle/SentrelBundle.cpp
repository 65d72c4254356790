// The entry of the agent bundle: the factory of its principal class and the
// bundle's own log sink. Only the factory is exported.
#include <syslog.h>

#include <mutex>
#include <new>

#include "Base/App/BundleLoader.h"
#include "Sentrel/UIControllers/SentrelViewController.h"
#include "common/LogBridge/KNLogBridge.h"
#include "platform/Settings/Settings.h"

void WriteLogMessage(int level, const char* text)
{
    if (text != nullptr) {
        syslog(level, "%s", text);
    }
}

extern "C" __attribute__((visibility("default"))) ComponentBaseViewController*
QSCreateSentrelViewController(const char* nibName, CFBundleRef bundle,
                              const std::shared_ptr<NSWindow>* window)
{
    try {
        // The bundle keeps settings of its own: the host's come through the
        // environment.
        static std::once_flag once;
        std::call_once(once, [] { qs_settings::ReadInheritedSettings(); });
        return new SentrelViewController(nibName != nullptr ? nibName : SentrelViewController::kNibName,
                                         bundle, window != nullptr ? *window : nullptr);
    } catch (...) {
        return nullptr;
    }
}

// The factory matches the loader's type.
static_assert(sizeof(PrincipalFactory(&QSCreateSentrelViewController)) > 0, "factory type");
