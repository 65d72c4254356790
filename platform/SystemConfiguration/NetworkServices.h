// Network services of this Linux machine as the system configuration presents
// them: one hardware port per physical Ethernet-type device ("Wi-Fi" for
// wireless devices), one configured service per port, and the services of a
// state file for what Linux has no record of (VPN connections).
//
// The state file holds one property a line, "#" starting a comment:
//   <key> <property>=<value>      sets a text property of the key
//   <key> <property>[]=<value>    appends a text to an array property
// for example
//   Setup:/Network/Service/VPN-1 UserDefinedName=Corp VPN
//   Setup:/Network/Service/VPN-1/Interface Type=PPP
//   State:/Network/Service/VPN-1/IPv4 Addresses[]=10.0.0.5
//   Connection:/Network/Service/VPN-1 Addresses[]=10.0.0.5
// "Setup:" and "State:" keys join the dynamic store; "Connection:" keys carry
// the tunnel status that the network-connection tool reports ("Status" and
// "Addresses").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/SystemConfiguration/SCDynamicStore.h"

namespace qs_platform {

// Folder below which Linux facts (/sys, /etc, /proc) are read: the setting
// "SystemFactsRoot" (QS_SYSTEM_ROOT) without trailing slashes, "" for the real root.
std::string SystemFactsRoot();

struct HardwarePort {
    std::string name;       // "Wi-Fi", "Ethernet", "Ethernet 2", ...
    std::string device;     // interface name
    std::string macAddress; // as /sys shows it
    bool wireless = false;
};

// Physical Ethernet-type devices of a /sys/class/net folder (those with a
// "device" link, or wireless, or named in the "WiredDevices" setting), in
// interface-index order. Wired ports are
// "Ethernet", or "Ethernet 1", "Ethernet 2", ... when there are several.
std::vector<HardwarePort> ListHardwarePorts(const std::string& sysClassNet);
std::vector<HardwarePort> ListHardwarePorts();

// IPv4 address texts of every interface, in the kernel's list order.
std::map<std::string, std::vector<std::string>> ReadIPv4Addresses();

// The setting "ServicesStateFile" (QS_SC_STATE_FILE), else
// <root folder>/var/run/systemconfiguration/services.conf.
std::string ServicesStateFilePath();

// Adds the keys of the state text to out. Malformed lines are skipped, each
// with a message in errors (when given).
void ParseServicesState(const std::string& text, std::map<std::string, SCDictionary>& out,
                        std::vector<std::string>* errors);
// False, with out unchanged, when the file cannot be read (a missing file is
// no error: true with nothing added) or is larger than 1 MiB.
bool ReadServicesStateFile(const std::string& path, std::map<std::string, SCDictionary>& out,
                           std::vector<std::string>* errors);

// A service id of the upper-case UUID form, stable for a device name.
std::string ServiceIdForDevice(const std::string& device);

// Keys of the machine's store: the services of the hardware ports (with IPv4
// state for the ports that have addresses and whose link is not down, as a
// service without a link is inactive), then the state file's keys.
std::map<std::string, SCDictionary> BuildMachineStore();

// Sets the interface up or down; false with an error text otherwise.
bool SetLinkUp(const std::string& device, bool up, std::string& error);

} // namespace qs_platform
