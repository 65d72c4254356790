// vpnkeeperd's start-up: the self-check of its own signature, then the named
// connection "com.korvelnetworks.VPNkeeperd.<suffix>" with the provider as
// root object, then the plug-in VPN type enabled; it then serves for ever.
#pragma once

#include <memory>

#include "VPNkeeperd/RemoteVPNServiceProvider.h"
#include "platform/NamedConnection/NamedConnection.h"

namespace vpnkeeperd {

class VPNkeeperd {
public:
    static VPNkeeperd& sharedService();
    static bool startService();
    // False (logged) when the name cannot be registered.
    bool start();

private:
    std::shared_ptr<RemoteVPNServiceProvider> m_provider;
    std::unique_ptr<qs_platform::named::Server> m_connection;
};

// The exit status of a failed self-check: the status, or 1 when the low byte
// the system keeps of it is 0.
int SelfCheckExitStatus(int status);

// The daemon: 0 when the name is taken, the self-check's exit status when it
// fails; otherwise it never returns.
int RunVPNkeeperd();

} // namespace vpnkeeperd
