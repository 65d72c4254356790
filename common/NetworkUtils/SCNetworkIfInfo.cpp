#include "common/NetworkUtils/SCNetworkIfInfo.h"

#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

std::string SCNetworkIfInfo::toString() const
{
    return "[Service ID: " + m_szServiceId + ", Interface Name: " + m_szIfName +
           ", Display Name: " + m_szDisplayName + ", Device Name: " + m_szDeviceName + ", Type: " + m_szType +
           ", Sub Type: " + m_szSubType + ", Hardware: " + m_szHardware + ", IP Address List: [" +
           StringUtils::convertListToString(m_lstIpAddressList, true) + "] ]";
}

} // namespace VELMAR_COMMON
