// Texts of the network types and the detector's result record as the stages
// write it and the main queue reads it.
#pragma once

#include <mutex>
#include <string>

#include "Tavio/common/services/ServiceDelegates.h"

namespace Tavio {

// "Unknown Network Type", "Trusted Network Type", ...; an invalid type logs
// and gives "Unknown Network Type".
std::string GetNetworkTypeString(int type);
// The connection-log status code of an announced type: 8, 6, 7, -17 (8 for
// any other).
int GetNetworkTypeMSG(int type);
// "Controller - ...\nExternal Reachable - %d\nInternal Reachable - %d\nNetwork Type - %d".
std::string DescribeReachabilityDetails(const ReachabilityDetails& details);

// The record under one lock; readers get a copy.
class ReachabilityRecord {
public:
    explicit ReachabilityRecord(ReachabilityDetails initial = {}) : m_details(std::move(initial)) {}

    ReachabilityDetails copy() const;
    NetworkType networkType() const;
    ControllerPtr controller() const;
    void setNetworkType(NetworkType type);
    void setController(ControllerPtr controller);
    void setExternalNetworkReachable(bool reachable);
    void setInternalNetworkReachable(bool reachable);
    void setPortResults(bool externalReachable, bool internalReachable);

private:
    mutable std::mutex m_lock;
    ReachabilityDetails m_details;
};

} // namespace Tavio
