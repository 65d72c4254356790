#include "JSONWrapper/messaging/control/RestartSessionRequest.h"

#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.RestartSessionRequest");

const ControlRequestTexts s_texts = {
    L"CRestartSessionRequest",
    "RestartSession",
    L"RestartSession Request does not contain message",
    L"Invalid RestartSession Request message data type = ",
    L"RestartSession Request does not contain info url",
    L"Invalid RestartSession Request info url data type = ",
    L"Invalid RestartSession Request content data type = ",
};

} // namespace

CRestartSessionRequest::CRestartSessionRequest()
    : CControlServerRequest(MT_RESTART_SESSION, s_texts, s_log, std::string(), std::string())
{
}

CRestartSessionRequest::CRestartSessionRequest(const std::string& message, const std::string& infoUrl)
    : CControlServerRequest(MT_RESTART_SESSION, s_texts, s_log, message, infoUrl)
{
}

CRestartSessionRequest::~CRestartSessionRequest() = default;

} // namespace JSON_WRAPPER
