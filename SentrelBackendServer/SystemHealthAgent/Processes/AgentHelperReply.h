// The decoder of the per-user helper's reply (one agentHelperResponse XML
// document on its standard output), as the processes class needs it: the
// success flag and the error code. The default decoder is the reply codec
// (CWebServiceFactory); tests may install another.
#pragma once

#include <cstdint>
#include <string>

struct AgentHelperReply {
    bool success = false;
    int32_t errorCode = -1;
};

class IAgentHelperReplyDecoder {
public:
    virtual ~IAgentHelperReplyDecoder() = default;
    // Fills reply from the document; false, with errorText, when the
    // document cannot be decoded. Never throws.
    virtual bool Decode(const std::string& document, AgentHelperReply& reply, std::string& errorText) = 0;
};

IAgentHelperReplyDecoder& GetAgentHelperReplyDecoder();
// nullptr restores the default. The caller keeps ownership and must restore
// before the decoder is destroyed.
void SetAgentHelperReplyDecoder(IAgentHelperReplyDecoder* decoder);
