// One network service of the system-configuration store.
#pragma once

#include <list>
#include <string>

namespace VELMAR_COMMON {

class SCNetworkIfInfo {
public:
    // "[Service ID: <id>, Interface Name: <name>, Display Name: ..., Device Name: ...,
    //  Type: ..., Sub Type: ..., Hardware: ..., IP Address List: [<a>, <b>] ]"
    std::string toString() const;

    std::string m_szServiceId;
    std::string m_szType;                      // Ethernet, PPP, IPSec, ...
    std::string m_szSubType;                   // L2TP, ... or the outside VPN client's marker
    std::string m_szIfName;                    // BSD name of the interface the service runs on now
    std::string m_szDisplayName;               // user-defined service name
    std::string m_szHardware;                  // Ethernet, AirPort, ...; "" without hardware
    std::string m_szDeviceName;                // BSD name of the configured device
    std::list<std::string> m_lstIpAddressList; // IPv4 addresses in store order
};

} // namespace VELMAR_COMMON
