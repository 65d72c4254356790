#include "SentrelBackendServer/collector/SystemHealthCollector.h"

#include "SentrelBackendServer/server/NetworkIfInfoStatus.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/NetworkUtils/NetworkIfHelper.h"

using VELMAR_COMMON::HostInfoUtil;
using VELMAR_COMMON::Logging::Widen;

const VELMAR_COMMON::Logger& CSystemHealthCollector::logger()
{
    static const VELMAR_COMMON::Logger s_log("MacREZ.SystemHealthCollector");
    return s_log;
}

CSystemHealthCollector::~CSystemHealthCollector()
{
    QS_LOG_DEBUG(logger(), L"~CSystemHealthCollector: Deleting object.");
}

std::vector<CClientNetworkInterface> CSystemHealthCollector::GetNetworkInterfaces()
{
    return NetworkIfInfoStatus::ConvertToClientNetworkInterfaceList(
        VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(true, true));
}

CHostInfo CSystemHealthCollector::GetHostInfo()
{
    CHostInfo info;
    info.m_sOS = HostInfoUtil::GetOSname();
    info.m_sOSType = HostInfoUtil::GetOSType();
    info.m_sFullOSName = HostInfoUtil::GetFullOSName();
    info.m_sArch = HostInfoUtil::GetOSarch();
    info.m_sHostName = GetLocalHostName();
    info.m_sHostId = HostInfoUtil::GetHostID();
    SYSTEM_HEALTH_AGENT::MachineInventory& inventory = info.m_MachineInventory;
    inventory.m_uiOsVersionMajor = 1;
    inventory.m_uiOsVersionBuild = 0;
    inventory.m_uiOsVersionMinor = 0;
    inventory.m_uiProcessorArchitecture = 0;
    inventory.m_uiServicePackMajor = 0;
    inventory.m_uiServicePackMinor = 0;
    return info;
}

std::string CSystemHealthCollector::GetLocalHostName()
{
    const std::string name = HostInfoUtil::GetHostname();
    QS_LOG_INFO(logger(), L"GetLocalHostName: Hostname=" << Widen(name));
    return name;
}
