#include "platform/CodeSignature/CodeSigningSettings.h"

#include <cstdlib>
#include <mutex>

// Build defaults (set by the build from its signing settings).
#ifndef QS_CODESIGN_ANCHOR_DEFAULT
#define QS_CODESIGN_ANCHOR_DEFAULT ""
#endif
#ifndef QS_CODESIGN_APPLICATION_IDENTITY_DEFAULT
#define QS_CODESIGN_APPLICATION_IDENTITY_DEFAULT "Developer ID Application: Korvel Networks"
#endif
#ifndef QS_CODESIGN_INSTALLER_IDENTITY_DEFAULT
#define QS_CODESIGN_INSTALLER_IDENTITY_DEFAULT "Developer ID Installer: Korvel Networks"
#endif

namespace qs_platform {

namespace {

struct Setting {
    Setting(const char* envName, const char* defaultValue, bool exportValue)
        : env(envName), buildDefault(defaultValue), exported(exportValue)
    {
    }
    const char* env;
    const char* buildDefault;
    std::string value; // set in this process; empty: not set
    bool exported;     // the value is also given to child processes
    bool savedEnv = false;
    bool hadEnv = false;
    std::string env0; // the environment's own value before the first Set
};

std::mutex g_mutex;
// The stand-in tools check signatures in child processes: they get the anchor.
Setting g_anchor{"QS_CODESIGN_ANCHOR_FILE", QS_CODESIGN_ANCHOR_DEFAULT, true};
Setting g_application{"QS_CODESIGN_APPLICATION_IDENTITY", QS_CODESIGN_APPLICATION_IDENTITY_DEFAULT, false};
Setting g_installer{"QS_CODESIGN_INSTALLER_IDENTITY", QS_CODESIGN_INSTALLER_IDENTITY_DEFAULT, false};

std::string Get(const Setting& s)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!s.value.empty())
            return s.value;
    }
    if (const char* env = std::getenv(s.env))
        if (*env)
            return env;
    return s.buildDefault;
}

void Set(Setting& s, const std::string& value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    s.value = value;
    if (!s.exported)
        return;
    if (!s.savedEnv) {
        const char* env = std::getenv(s.env);
        s.savedEnv = true;
        s.hadEnv = env != nullptr;
        s.env0 = env ? env : "";
    }
    if (!value.empty())
        ::setenv(s.env, value.c_str(), 1);
    else if (s.hadEnv)
        ::setenv(s.env, s.env0.c_str(), 1);
    else
        ::unsetenv(s.env);
}

} // namespace

std::string CodeSigningAnchorFile()
{
    return Get(g_anchor);
}
void CodeSigningSetAnchorFile(const std::string& path)
{
    Set(g_anchor, path);
}
std::string CodeSigningApplicationIdentity()
{
    return Get(g_application);
}
void CodeSigningSetApplicationIdentity(const std::string& identity)
{
    Set(g_application, identity);
}
std::string CodeSigningInstallerIdentity()
{
    return Get(g_installer);
}
void CodeSigningSetInstallerIdentity(const std::string& identity)
{
    Set(g_installer, identity);
}

} // namespace qs_platform
