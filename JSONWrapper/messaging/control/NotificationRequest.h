// Notification (type 39): a message, with an optional info URL, for the user.
#pragma once

#include <memory>
#include <string>

#include "JSONWrapper/messaging/control/ControlServerRequest.h"

namespace JSON_WRAPPER {

class CNotificationRequest : public CControlServerRequest {
public:
    CNotificationRequest();
    CNotificationRequest(const std::string& message, const std::string& infoUrl);
    CNotificationRequest(const CNotificationRequest&) = default;
    CNotificationRequest& operator=(const CNotificationRequest&) = default;
    ~CNotificationRequest() override;
};

} // namespace JSON_WRAPPER

typedef std::shared_ptr<JSON_WRAPPER::CNotificationRequest> CNotificationRequestSPtr;
