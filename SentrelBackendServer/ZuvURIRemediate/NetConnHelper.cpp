#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"

#include <atomic>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"

using VELMAR_COMMON::NetworkIfHelper;
using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("ZuvURIRemediate.NetConnHelper");
std::atomic<CNetConnHelper*> g_installed{nullptr};
} // namespace

CNetConnHelper* CNetConnHelper::GetInstance()
{
    if (CNetConnHelper* helper = g_installed.load())
        return helper;
    static CNetConnHelper own;
    return &own;
}

void CNetConnHelper::SetInstance(CNetConnHelper* helper)
{
    g_installed.store(helper);
}

bool CNetConnHelper::ChangeNetworkInterfaceStatus(const VELMAR_COMMON::NwIfInfo& record,
                                                  const VELMAR_COMMON::SCNetworkIfInfo& service, bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (record.m_szIfName.empty()) {
        QS_LOG_ERROR(s_log, L"ChangeNetworkInterfaceStatus: Empty interface name");
        return false;
    }
    if (record.m_szType == NetworkIfHelper::AT_VPN) {
        QS_LOG_ERROR(s_log, L"ChangeNetworkInterfaceStatus: VPN service " << Widen(service.m_szServiceId)
                                                                          << L" is not supported");
        return false;
    }
    return NetworkIfHelper::ChangeNetworkIfStatus(record, enable);
}
