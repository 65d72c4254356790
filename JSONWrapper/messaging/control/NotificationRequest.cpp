#include "JSONWrapper/messaging/control/NotificationRequest.h"

#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.NotificationRequest");

const ControlRequestTexts s_texts = {
    L"CNotificationRequest",
    "Notification",
    L"Notification Request does not contain message",
    L"Invalid Notification Request message data type = ",
    L"Notification Request does not contain info url",
    L"Invalid Notification Request info url data type = ",
    L"Invalid Notification Request content data type = ",
};

} // namespace

CNotificationRequest::CNotificationRequest()
    : CControlServerRequest(MT_NOTIFICATION, s_texts, s_log, std::string(), std::string())
{
}

CNotificationRequest::CNotificationRequest(const std::string& message, const std::string& infoUrl)
    : CControlServerRequest(MT_NOTIFICATION, s_texts, s_log, message, infoUrl)
{
}

CNotificationRequest::~CNotificationRequest() = default;

} // namespace JSON_WRAPPER
