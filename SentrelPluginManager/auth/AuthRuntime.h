// Small run-time facts shared by the interface manager and its session: the
// monotonic clock their intervals run on, and which agent runs them.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"

namespace auth_runtime {

inline int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VELMAR_COMMON::GetClock().SteadyNow().time_since_epoch())
        .count();
}

inline int64_t SteadySecs()
{
    return SteadyMs() / 1000;
}

// The headless agent service (controller type 2) sets the service mode at
// start; the plug-in (type 1) never does.
inline bool IsServiceController()
{
    return VELMAR_COMMON::SystemUtils::GetSentrelAgentType() == "SentrelAgentService";
}

} // namespace auth_runtime
