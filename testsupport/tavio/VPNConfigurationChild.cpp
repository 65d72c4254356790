// A second process for the cross-process tests of the VPN configuration
// calls:
//
//   qs_vpn_configuration_child <configuration name> <last status>
//
// Finds the configuration by its name, prints "found <id>", sets its
// callbacks and prints "ready", then prints "status <s>" for every status it
// is handed on its main loop until <last status> (exit 0). It gives up after
// 60 seconds (exit 4); a configuration it cannot find or schedule exits 3.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace {

int g_last = 0;
int g_exit = 4;

void OnStatus(VPNConfigurationRef, int status, CFDataRef, void*)
{
    std::printf("status %d\n", status);
    std::fflush(stdout);
    if (status == g_last) {
        g_exit = 0;
        CFRunLoopStop(CFRunLoopGetMain());
    }
}

void OnMessage(VPNConfigurationRef, int type, CFDataRef, void*)
{
    std::printf("message %d\n", type);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !qs_posix::ParseNumber(std::string(argv[2]), g_last)) {
        std::fprintf(stderr, "usage: qs_vpn_configuration_child <configuration name> <last status>\n");
        return 2;
    }
    qs_settings::ReadInheritedSettings();
    CFStringRef name = CFStringCreateWithCString(nullptr, argv[1], kCFStringEncodingUTF8);
    VPNConfigurationRef config = get_tavio_config_byname(name, false);
    CFRelease(name);
    if (!config) {
        std::printf("missing\n");
        return 3;
    }
    std::printf("found %s\n", qs_platform::vpn::ConfigurationId(config).c_str());
    if (!set_vpn_callbacks(config, OnStatus, OnMessage, nullptr)) {
        std::printf("no callbacks\n");
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC), dispatch_get_main_queue(),
                   [] { CFRunLoopStop(CFRunLoopGetMain()); });
    CFRunLoopRun();
    reset_vpn_callbacks(config);
    CFRelease(config);
    return g_exit;
}
