#include "SystemHealthCollector/HostInfo.h"

namespace {

SYSTEM_HEALTH_AGENT::MachineInventory HostInventory()
{
    SYSTEM_HEALTH_AGENT::MachineInventory inventory;
    inventory.m_uiOsVersionMajor = 0;
    inventory.m_uiProductType = 1;
    return inventory;
}

} // namespace

CHostInfo::CHostInfo() : m_MachineInventory(HostInventory()) {}

CHostInfo::CHostInfo(const std::string& os, const std::string& arch, const std::string& hostName,
                     const std::string& hostId, const std::string& osType, const std::string& fullOSName)
    : m_sHostName(hostName), m_sOS(os), m_sOSType(osType), m_sFullOSName(fullOSName), m_sArch(arch),
      m_sHostId(hostId), m_MachineInventory(HostInventory())
{
}

std::string CHostInfo::ToString() const
{
    return "[arch=" + m_sArch + ", os=" + m_sOS + ", hostname=" + m_sHostName + ", hostid=" + m_sHostId +
           ", producttype=" + std::to_string(m_MachineInventory.m_uiProductType) + ", OS Type=" + m_sOSType +
           ", FullOSName=" + m_sFullOSName + ", OSNameVersion=" + m_sOSNameVersion + "]";
}
