#include "Tavio/common/services/ReachabilityDetails.h"

#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

std::string GetNetworkTypeString(int type)
{
    switch (type) {
    case NetworkTypeUnknown:
        return "Unknown Network Type";
    case NetworkTypeTrusted:
        return "Trusted Network Type";
    case NetworkTypeUntrusted:
        return "Untrusted Network Type";
    case NetworkTypeCaptivePortal:
        return "Captive Portal Network Type";
    default:
        TAVIO_LOG(kTavioLogTrace, "Failed to get string type. Invalid network type - %d", type);
        return "Unknown Network Type";
    }
}

int GetNetworkTypeMSG(int type)
{
    switch (type) {
    case NetworkTypeTrusted:
        return 6;
    case NetworkTypeUntrusted:
        return 7;
    case NetworkTypeCaptivePortal:
        return -17;
    default:
        return 8;
    }
}

std::string DescribeReachabilityDetails(const ReachabilityDetails& details)
{
    return "Controller - " +
           (details.controller ? details.controller->description() : std::string("(null)")) +
           "\nExternal Reachable - " + std::to_string(details.externalNetworkReachable ? 1 : 0) +
           "\nInternal Reachable - " + std::to_string(details.internalNetworkReachable ? 1 : 0) +
           "\nNetwork Type - " + std::to_string(static_cast<int>(details.networkType));
}

ReachabilityDetails ReachabilityRecord::copy() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_details;
}

NetworkType ReachabilityRecord::networkType() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_details.networkType;
}

ControllerPtr ReachabilityRecord::controller() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_details.controller;
}

void ReachabilityRecord::setNetworkType(NetworkType type)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_details.networkType = type;
}

void ReachabilityRecord::setController(ControllerPtr controller)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_details.controller = std::move(controller);
}

void ReachabilityRecord::setExternalNetworkReachable(bool reachable)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_details.externalNetworkReachable = reachable;
}

void ReachabilityRecord::setInternalNetworkReachable(bool reachable)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_details.internalNetworkReachable = reachable;
}

void ReachabilityRecord::setPortResults(bool externalReachable, bool internalReachable)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_details.externalNetworkReachable = externalReachable;
    m_details.internalNetworkReachable = internalReachable;
}

} // namespace Tavio
