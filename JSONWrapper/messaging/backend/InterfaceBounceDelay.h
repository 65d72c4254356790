// The interface bounce delay (minutes) of the manage and bounce requests.
#pragma once

#include "JSONWrapper/messaging/MessageObj.h"

namespace VELMAR_COMMON {
class Logger;
}

namespace JSON_WRAPPER {

// The delay member of content into *out: -1 when it is absent (logged), the
// value when it is a 32-bit integer (logged at debug level after label).
// False, after logging, when it has another type; *out is then unchanged.
bool ReadInterfaceBounceDelay(const MessageObj& content, int* out, const VELMAR_COMMON::Logger& log,
                              const wchar_t* label);

// The longest interface bounce delay in minutes, the same on both ends: the
// agent cuts a longer delay to it before sending, the posture service refuses
// a longer one. The setting "InterfaceBounceDelayCap", at most INT32_MAX.
int InterfaceBounceDelayCapMinutes();

} // namespace JSON_WRAPPER
