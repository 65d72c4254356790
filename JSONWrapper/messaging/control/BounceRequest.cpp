#include "JSONWrapper/messaging/control/BounceRequest.h"

#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.BounceRequest");

const ControlRequestTexts s_texts = {
    L"CBounceRequest",
    "Bounce",
    L"Bounce Request does not contain message",
    L"Invalid Bounce Request message data type = ",
    L"Bounce Request does not containg info url",
    L"Invalid Bounce Request info url data type = ",
    L"Invalid Bounce Request content data type = ",
};

} // namespace

CBounceRequest::CBounceRequest()
    : CControlServerRequest(MT_BOUNCE, s_texts, s_log, std::string(), std::string())
{
}

CBounceRequest::CBounceRequest(const std::string& message, const std::string& infoUrl)
    : CControlServerRequest(MT_BOUNCE, s_texts, s_log, message, infoUrl)
{
}

CBounceRequest::~CBounceRequest() = default;

} // namespace JSON_WRAPPER
