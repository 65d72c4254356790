#include "SentrelBackendServer/ZuvURIRemediate/NetConnRemediationHandlerImpl.h"

#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::NetworkIfHelper;

namespace {

constexpr uint32_t kMissingHelper = 0x80000002u;
constexpr uint32_t kInvalidArgument = 0x80000003u;
constexpr uint32_t kFail = 0x80000008u;

} // namespace

const VELMAR_COMMON::Logger& CNetConnRemediationHandlerImpl::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURIRemediate.NetConnRemediationHandlerImpl");
    return s_logger;
}

uint32_t CNetConnRemediationHandlerImpl::DisconnectNetworkConnections(BOOL notify,
                                                                      std::list<std::wstring> connections,
                                                                      std::wstring& disconnected,
                                                                      std::wstring& notDisconnected)
{
    VELMAR_COMMON::LogLvlUtil quiet(logger(), notify);
    CNetConnHelper* helper = CNetConnHelper::GetInstance();
    if (helper == nullptr) {
        QS_LOG_ERROR(logger(), L"DisableNetworkConnections: Unable to create object of NetConn Helper class");
        return kMissingHelper;
    }
    if (connections.empty()) {
        QS_LOG_ERROR(logger(),
                     L"DisableNetworkConnections: List of Network Connections to disconnect is empty ");
        return kInvalidArgument;
    }
    disconnected.clear();
    notDisconnected.clear();
    std::list<std::wstring> remaining = connections;
    bool any = false;
    for (const std::wstring& name : connections) {
        const std::string narrow = StringUtils::convertWideStringToString(name);
        VELMAR_COMMON::NwIfInfo record;
        if (!NetworkIfHelper::GetNetworkInterfaceInfo(narrow, record)) {
            QS_LOG_ERROR(logger(), L"DisconnectNetworkConnections: Interface not found - " << name);
            continue;
        }
        VELMAR_COMMON::SCNetworkIfInfo service;
        if (!NetworkIfHelper::GetNetworkInterfaceInfo(narrow, service) || service.m_szIfName.empty()) {
            QS_LOG_ERROR(logger(),
                         L"DisconnectNetworkConnections: Interface not found in System Config - " << name);
            continue;
        }
        if (!helper->ChangeNetworkInterfaceStatus(record, service, false)) {
            QS_LOG_ERROR(logger(),
                         L"DisconnectNetworkConnections: Failed to disconnect the Network interface "
                             << name);
            continue;
        }
        if (!disconnected.empty())
            disconnected += L", ";
        disconnected += name;
        remaining.remove(name);
        any = true;
    }
    notDisconnected = StringUtils::convertListToString(remaining, true);
    if (!any)
        return kFail;
    return remaining.empty() ? 0u : 1u;
}
