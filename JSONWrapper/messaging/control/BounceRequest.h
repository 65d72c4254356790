// Bounce (type 38): the server asks the agent to bounce the interface that carries the channel.
#pragma once

#include <memory>
#include <string>

#include "JSONWrapper/messaging/control/ControlServerRequest.h"

namespace JSON_WRAPPER {

class CBounceRequest : public CControlServerRequest {
public:
    CBounceRequest();
    CBounceRequest(const std::string& message, const std::string& infoUrl);
    CBounceRequest(const CBounceRequest&) = default;
    CBounceRequest& operator=(const CBounceRequest&) = default;
    ~CBounceRequest() override;
};

} // namespace JSON_WRAPPER

typedef std::shared_ptr<JSON_WRAPPER::CBounceRequest> CBounceRequestSPtr;
