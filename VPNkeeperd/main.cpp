// vpnkeeperd: the root daemon that changes the system VPN configurations for
// the VPN client.
#include "Tavio/common/logger/KNLogger.h"
#include "VPNkeeperd/ServiceLogHelper.h"
#include "VPNkeeperd/VPNkeeperd.h"
#include "common/CommandLine/CommandLine.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "vpnkeeperd",
    "",
    "The VPN client's root daemon: it checks its own signature, then serves the VPN\n"
    "service channel, through which the VPN client creates, changes, starts and stops\n"
    "the system VPN configurations, until it is ended. Its logging is configured by\n"
    "Contents/Resources/tavio_service_log.xml of its bundle; the level of its lines is\n"
    "the user default LogLevel (1 to 6, 5 when missing). Settings come from the\n"
    "environment.",
    {},
    false,
    false};

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    // Logging first, before anything else runs.
    qs_settings::ReadInheritedSettings();
    TavioLogStart();
    vpnkeeperd::ServiceLogHelper::enableLogger();
    return vpnkeeperd::RunVPNkeeperd();
}
