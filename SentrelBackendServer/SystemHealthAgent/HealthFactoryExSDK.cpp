#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"

#include "common/Logging/Log.h"

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.HealthFactoryEx");
} // namespace

int32_t CHealthFactoryEx::InitializeV4SDK()
{
    // No SDK adapter is linked into the posture service yet.
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"InitializeV4SDK: Failed to create OesisSDKWrapper Object.");
        return -1;
    }
    return 0;
}

int32_t CHealthFactoryEx::DeinitializeV4SDK()
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"DeinitializeV4SDK: OesisSDKWrapper Object not created.");
        return -5;
    }
    return 0;
}
