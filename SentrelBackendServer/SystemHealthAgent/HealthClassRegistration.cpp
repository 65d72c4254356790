#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"

void RegisterHealthClasses(CHealthFactoryEx& engine)
{
    // The native classes join here as they are built; the SDK-backed ones
    // are created by the SDK set-up.
    engine.InitializeV4SDK();
}
