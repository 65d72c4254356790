#include "JSONWrapper/messaging/backend/InterfaceBounceDelay.h"

#include <algorithm>
#include <cstdint>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

namespace JSON_WRAPPER {

bool ReadInterfaceBounceDelay(const MessageObj& content, int* out, const VELMAR_COMMON::Logger& log,
                              const wchar_t* label)
{
    const Json::Value* delay = ContentFields::Get(content, MessageConstants::MK_INTERFACE_BOUNCE_DELAY);
    if (delay == nullptr) {
        QS_LOG_ERROR(log, L"Failed to retrieve interface bounce delay in the message contents");
        *out = -1;
    } else if (!ContentFields::IsInt32(*delay)) {
        QS_LOG_ERROR(log, L"Invalid Interface Bounce Delay data type = " << ContentFields::TypeOf(*delay));
        return false;
    } else {
        *out = delay->asInt();
        QS_LOG_DEBUG(log, label << *out);
    }
    return true;
}

int InterfaceBounceDelayCapMinutes()
{
    constexpr unsigned long long kIntMax = INT32_MAX;
    return static_cast<int>(std::min(qs_settings::GetNumber("InterfaceBounceDelayCap", 1440), kIntMax));
}

} // namespace JSON_WRAPPER
