// RestartSession (type 40): the server asks the agent to restart the interface's session.
#pragma once

#include <memory>
#include <string>

#include "JSONWrapper/messaging/control/ControlServerRequest.h"

namespace JSON_WRAPPER {

class CRestartSessionRequest : public CControlServerRequest {
public:
    CRestartSessionRequest();
    CRestartSessionRequest(const std::string& message, const std::string& infoUrl);
    CRestartSessionRequest(const CRestartSessionRequest&) = default;
    CRestartSessionRequest& operator=(const CRestartSessionRequest&) = default;
    ~CRestartSessionRequest() override;
};

} // namespace JSON_WRAPPER

typedef std::shared_ptr<JSON_WRAPPER::CRestartSessionRequest> CRestartSessionRequestSPtr;
