// qs-vpnpost: posts the VPN connect/disconnect request of the posture
// service ("com.korvelnetworks.externaleventmanager.vpn") the way the posture
// service does, for runs of the whole system. It prints "pid <pid>" and
// "posted", then stays until it is stopped (at most a minute): a receiver
// looks at the process that sent it, however late it reads the request.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/NetworkUtils/KNNotificationCenter.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

int main()
{
    qs_platform::ProtectThisProcess();
    qs_settings::ReadInheritedSettings();
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    if (!KNExternalVPNConnectDisconnect("QuillgateSentrel")) {
        std::fprintf(stderr, "qs-vpnpost: the request could not be made\n");
        return 1;
    }
    std::printf("posted\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}
