#include "SentrelPluginManager/auth/InterfaceSessionHelper.h"

#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.InterfaceSessionHelper");

} // namespace

std::wstring CInterfaceSessionHelper::GenerateSessionExpiryMessage(long seconds)
{
    if (seconds < 1) {
        QS_LOG_INFO(s_log, L"GenerateSessionExpiryMessage: No valid session timeout in response. Timeout="
                               << seconds);
        return std::wstring();
    }
    std::wstring text;
    const long hours = seconds / 3600;
    if (hours >= 1)
        text += std::to_wstring(hours) + (hours >= 2 ? L" hours" : L" hour");
    const long minutes = (seconds % 3600) / 60;
    if (minutes >= 1) {
        if (hours >= 1)
            text += L" and ";
        text += std::to_wstring(minutes) + (minutes >= 2 ? L" minutes" : L" minute");
    }
    return text;
}
