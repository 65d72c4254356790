// vpnkeeperd: the root daemon that changes the system VPN configurations for
// the VPN client.
#include "Tavio/common/logger/KNLogger.h"
#include "VPNkeeperd/ServiceLogHelper.h"
#include "VPNkeeperd/VPNkeeperd.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

int main()
{
    qs_platform::ProtectThisProcess();
    // Logging first, before anything else runs.
    qs_settings::ReadInheritedSettings();
    TavioLogStart();
    vpnkeeperd::ServiceLogHelper::enableLogger();
    return vpnkeeperd::RunVPNkeeperd();
}
