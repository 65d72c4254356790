#include "SentrelBackendServer/SystemHealthAgent/Processes/AgentHelperReply.h"

#include <atomic>

#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"

namespace {

class CodecDecoder final : public IAgentHelperReplyDecoder {
public:
    bool Decode(const std::string& document, AgentHelperReply& reply, std::string& errorText) override
    {
        try {
            CWebServiceFactory factory;
            CAgentHelperResponse response;
            factory.Unmarshal(document, response);
            reply.success = response.m_bSuccess;
            reply.errorCode = response.m_nErrorCode;
            return true;
        } catch (const char* text) {
            errorText = text;
        } catch (const std::exception& e) {
            errorText = e.what();
        }
        return false;
    }
};

CodecDecoder s_codec;
std::atomic<IAgentHelperReplyDecoder*> s_decoder{nullptr};

} // namespace

IAgentHelperReplyDecoder& GetAgentHelperReplyDecoder()
{
    IAgentHelperReplyDecoder* decoder = s_decoder.load();
    return decoder != nullptr ? *decoder : s_codec;
}

void SetAgentHelperReplyDecoder(IAgentHelperReplyDecoder* decoder)
{
    s_decoder.store(decoder);
}
