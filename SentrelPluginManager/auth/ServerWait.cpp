#include "SentrelPluginManager/auth/ServerWait.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

namespace server_wait {

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AuthSession");

} // namespace

int64_t CapSecs()
{
    const unsigned long long cap = qs_settings::GetNumber("ServerDelayCapSecs", 300);
    return cap > 86400ULL * 365 ? 86400LL * 365 : static_cast<int64_t>(cap);
}

bool Sleep(int64_t seconds, const wchar_t* caller)
{
    if (seconds <= 0)
        return true;
    const int64_t cap = CapSecs();
    if (seconds > cap) {
        QS_LOG_ERROR(s_log, caller << L": Refused a wait of " << seconds << L" seconds from the server; the "
                                   << L"longest accepted is " << cap << L" seconds.");
        return false;
    }
    VELMAR_COMMON::SystemUtils::SleepFor(boost::posix_time::seconds(static_cast<long>(seconds)));
    return true;
}

} // namespace server_wait
