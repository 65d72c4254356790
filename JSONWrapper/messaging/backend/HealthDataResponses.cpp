#include "JSONWrapper/messaging/backend/HealthDataResponses.h"

namespace JSON_WRAPPER {

CCollectHealthDataResponse::CCollectHealthDataResponse() : StatusMessage(MT_COLLECT_HEALTH_DATA_RESPONSE) {}

CCollectHealthDataResponse::~CCollectHealthDataResponse() = default;

CQueryHealthStateChangeResponse::CQueryHealthStateChangeResponse()
    : StatusMessage(MT_QUERY_HEALTH_STATE_CHANGE_RESPONSE)
{
}

CQueryHealthStateChangeResponse::~CQueryHealthStateChangeResponse() = default;

} // namespace JSON_WRAPPER
