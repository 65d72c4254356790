// qs-vpnpost: posts the VPN connect/disconnect request of the posture
// service ("com.korvelnetworks.externaleventmanager.vpn") the way the posture
// service does, for runs of the whole system. It prints "pid <pid>" and
// "posted", then stays until it is stopped (at most a minute): a receiver
// looks at the process that sent it, however late it reads the request.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/CommandLine/CommandLine.h"
#include "common/NetworkUtils/KNNotificationCenter.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "qs-vpnpost",
    "",
    "Posts the posture service's VPN connect/disconnect request as the posture service\n"
    "does, prints \"pid <pid>\" and \"posted\", then stays until it is stopped (at most a\n"
    "minute).",
    {},
    false,
    false};

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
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
