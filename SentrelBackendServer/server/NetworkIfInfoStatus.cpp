#include "SentrelBackendServer/server/NetworkIfInfoStatus.h"

#include <exception>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.NetworkIfInfoStatus");
} // namespace

CClientNetworkInterface
NetworkIfInfoStatus::ConvertToClientNetworkInterface(const VELMAR_COMMON::NwIfInfo& record)
{
    CClientNetworkInterface client;
    client.m_wsIfName = StringUtils::convertStringToWideString(record.m_szIfName, false);
    client.m_wsDisplayName = StringUtils::convertStringToWideString(record.m_szDisplayName, false);
    client.SetIfType(record.m_szType);
    client.m_sIpAddress = record.m_szIpAddress;
    client.SetMacAddress(record.m_szMacAddress);
    client.m_bIsIPv6 = record.m_bIsIPv6;
    return client;
}

std::vector<CClientNetworkInterface>
NetworkIfInfoStatus::ConvertToClientNetworkInterfaceList(const std::vector<VELMAR_COMMON::NwIfInfo>& records)
{
    std::vector<CClientNetworkInterface> list;
    for (const VELMAR_COMMON::NwIfInfo& record : records) {
        try {
            list.push_back(ConvertToClientNetworkInterface(record));
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"ConvertToClientNetworkInterfaceList: Leaving out interface "
                                    << Widen(record.m_szIfName) << L" - " << Widen(e.what()));
        }
    }
    return list;
}
