#include "SentrelBackendServer/SystemHealthAgent/Processes/AgentHelperReply.h"

#include <atomic>

namespace {

class NoDecoder final : public IAgentHelperReplyDecoder {
public:
    bool Decode(const std::string&, AgentHelperReply&, std::string& errorText) override
    {
        errorText = "No decoder for the helper's reply";
        return false;
    }
};

NoDecoder s_none;
std::atomic<IAgentHelperReplyDecoder*> s_decoder{nullptr};

} // namespace

IAgentHelperReplyDecoder& GetAgentHelperReplyDecoder()
{
    IAgentHelperReplyDecoder* decoder = s_decoder.load();
    return decoder != nullptr ? *decoder : s_none;
}

void SetAgentHelperReplyDecoder(IAgentHelperReplyDecoder* decoder)
{
    s_decoder.store(decoder);
}
