#include "SentrelAgentService/NoServerMessageProcessor.h"

#include <memory>

#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendMessageProcessor");

} // namespace

MessageProcessorFactory CNoServerMessageProcessor::Factory()
{
    return
        [](CAgentBackendOpsIf*, const std::string&, int) -> std::shared_ptr<IAgentBackendMessageProcessor> {
            return std::make_shared<CNoServerMessageProcessor>();
        };
}

bool CNoServerMessageProcessor::Start()
{
    QS_LOG_INFO(s_log, L"Start: No local server in this build; plug-ins cannot connect.");
    return true;
}

bool CNoServerMessageProcessor::Stop()
{
    return true;
}
