// Stand-in for networksetup: hardware ports and Wi-Fi power.
//
//   networksetup -listallhardwareports
//       one block per port: "Hardware Port: <name>", "Device: <device>",
//       "Ethernet Address: <mac>", then the (empty) VLAN section
//   networksetup -setairportpower [<device>] on|off
//       sets the Wi-Fi device up or down (without a device: the first Wi-Fi
//       port); exit 1 when the device is no Wi-Fi device or cannot be switched
//
// Ports are the physical Ethernet-type devices of <QS_SYSTEM_ROOT>/sys/class/net
// (wireless devices are "Wi-Fi").
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Settings/Settings.h"
#include "platform/SystemConfiguration/NetworkServices.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: networksetup -listallhardwareports\n"
                         "       networksetup -setairportpower [<device>] on|off\n");
    return 1;
}

int ListPorts()
{
    for (const qs_platform::HardwarePort& p : qs_platform::ListHardwarePorts())
        std::printf("\nHardware Port: %s\nDevice: %s\nEthernet Address: %s\n", p.name.c_str(),
                    p.device.c_str(), p.macAddress.empty() ? "N/A" : p.macAddress.c_str());
    std::printf("\nVLAN Configurations\n===================\n");
    return 0;
}

int SetAirportPower(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return Usage();
    const std::string power = args.back();
    if (power != "on" && power != "off")
        return Usage();
    std::string device = args.size() == 2 ? args[0] : "";
    bool wireless = false;
    for (const qs_platform::HardwarePort& p : qs_platform::ListHardwarePorts()) {
        if (!p.wireless)
            continue;
        if (device.empty())
            device = p.device;
        if (p.device == device) {
            wireless = true;
            break;
        }
    }
    if (!wireless) {
        if (device.empty())
            std::printf("** Error: No Wi-Fi interface found.\n");
        else
            std::printf("%s is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n",
                        device.c_str());
        return 1;
    }
    std::string error;
    if (!qs_platform::SetLinkUp(device, power == "on", error)) {
        std::printf("** Error: Unable to set Wi-Fi power on %s: %s\n", device.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "-listallhardwareports" && args.empty())
        return ListPorts();
    if (command == "-setairportpower")
        return SetAirportPower(args);
    return Usage();
}
