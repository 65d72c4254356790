// CHostInfo: the description of this machine that the agent's client-info
// collector and the posture service's system health collector fill, and the
// control channel registers with. Texts are narrow.
#pragma once

#include <string>

#include "SystemHealthCollector/soh/SSoH.h"

class CHostInfo {
public:
    // Empty texts; inventory numbers 0 and product type 1.
    CHostInfo();
    CHostInfo(const std::string& os, const std::string& arch, const std::string& hostName,
              const std::string& hostId, const std::string& osType, const std::string& fullOSName);
    CHostInfo(const CHostInfo&) = default;
    CHostInfo& operator=(const CHostInfo&) = default;
    virtual ~CHostInfo() = default;

    // "[arch=.., os=.., hostname=.., hostid=.., producttype=1, OS Type=..,
    // FullOSName=.., OSNameVersion=..]"
    std::string ToString() const;

    std::string m_sHostName;
    std::string m_sOS;
    std::string m_sOSType;
    std::string m_sFullOSName;
    std::string m_sArch;
    std::string m_sHostId;
    SYSTEM_HEALTH_AGENT::MachineInventory m_MachineInventory;
    std::string m_sOSNameVersion;
};
