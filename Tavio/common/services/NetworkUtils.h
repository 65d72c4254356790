// The state of the network interfaces as the dynamic store and the Wi-Fi
// interface show it, and the snapshot of one interface.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemConfiguration/SCDynamicStore.h"

namespace Tavio {

class ApplicationStateQueries;

class NetworkInfo {
public:
    // "Local IP", "Workgroup", "ActiveState" ("1" or "0"), "Signal Strength",
    // "SSID", "Connection Speed", "Connection Type", "OS", "Assigned IP".
    std::map<std::string, std::string> nwInfoAttributes;

    bool activeState() const;
    // "NetworkInfo: { key = value; ... }".
    std::string description() const;
};

// Facts of the system's default Wi-Fi interface.
struct WifiFacts {
    std::string ssid;        // "" when unavailable
    double transmitRate = 0; // Mbps, 0 when unavailable
    int securityMode = -1;   // the Wi-Fi security mode number, -1 when unknown
};

class WifiInfoSource {
public:
    virtual ~WifiInfoSource() = default;
    virtual WifiFacts defaultInterfaceFacts() = 0;
};

// Reads the first wireless interface that /sys/class/net shows (below the
// system facts root); the unavailable values when there is none.
std::shared_ptr<WifiInfoSource> LinuxWifiInfoSource();

class NetworkUtils {
public:
    // The assigned address comes from state (none: "").
    static NetworkInfo getNetworkInfoForPrimaryInterface(ApplicationStateQueries* state);
    static NetworkInfo getNetworkInfoForInterface(const std::string& name, ApplicationStateQueries* state);
    static NetworkInfo getNetworkInfoForInterfaceMac(const std::string& name, ApplicationStateQueries* state);
    static std::optional<std::string> getPrimaryInterfaceName();
    static std::optional<std::string> getPrimaryInterfaceNameMac();
    static std::vector<std::string> getInterfaceList();
    static std::vector<std::string> getInterfaceListMac();
    static std::optional<std::string> getIPv4AddressForInterfaceMac(const std::string& name);
    static std::vector<std::string> getSCNetworkInterfaceList();
    static std::string _getSecurityStringForType(int mode);
    // The dictionary under the state key, when the handle, both keys and the
    // value are there.
    static std::optional<qs_platform::SCDictionary>
    _getValueFromDynamicStore(qs_platform::SCDynamicStore* store, const std::string& stateKey,
                              const std::string& valueKey);
    static const std::string* _getValueFromPropertyList(const qs_platform::SCDictionary* dict,
                                                        const std::string& key);
    // The numbers of the system version (/etc/os-release below the system
    // facts root), at most three: "12" gives {12}, none gives {}.
    static std::vector<int> operatingSystemVersionNumbers();
    // "%d.%d.%d" of the system version, 0 for a missing number.
    static std::string operatingSystemVersion();

    // Replaces the Wi-Fi source; null restores the Linux one.
    static void setWifiInfoSource(std::shared_ptr<WifiInfoSource> source);
};

} // namespace Tavio
