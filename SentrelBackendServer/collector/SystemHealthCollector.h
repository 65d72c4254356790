// CSystemHealthCollector: the machine-level facts the posture service reports
// about itself: the host description (with the fixed machine-inventory
// numbers of the statement of health) and the network interfaces as the
// agents' interface records. No state; every operation is static.
#pragma once

#include <string>
#include <vector>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SystemHealthCollector/HostInfo.h"

namespace VELMAR_COMMON {
class Logger;
}

class CSystemHealthCollector {
public:
    CSystemHealthCollector() = default;
    virtual ~CSystemHealthCollector();

    // One record per enumerated interface, in the enumeration's order (IPv4
    // records first, then the " (IPv6)" ones). A record whose MAC cannot be
    // normalised is left out with a log line.
    static std::vector<CClientNetworkInterface> GetNetworkInterfaces();
    // Host name, OS texts, host id, and the inventory: OS major 1, product
    // type 1, every other number 0, whatever the real OS version is.
    static CHostInfo GetHostInfo();
    static std::string GetLocalHostName();
    static const VELMAR_COMMON::Logger& logger();
};
