// A decoder of the helper's reply that answers what the test scripts: a
// reply for one exact document, a failure text for any other, or an
// exception. It installs itself and restores the default when destroyed.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/Processes/AgentHelperReply.h"

namespace qs_test {

class FakeAgentHelperReplyDecoder : public IAgentHelperReplyDecoder {
public:
    FakeAgentHelperReplyDecoder() { SetAgentHelperReplyDecoder(this); }
    ~FakeAgentHelperReplyDecoder() override { SetAgentHelperReplyDecoder(nullptr); }
    FakeAgentHelperReplyDecoder(const FakeAgentHelperReplyDecoder&) = delete;
    FakeAgentHelperReplyDecoder& operator=(const FakeAgentHelperReplyDecoder&) = delete;

    void Reply(const std::string& document, bool success, int32_t errorCode)
    {
        m_replies[document] = AgentHelperReply{success, errorCode};
    }
    // Decoding document throws (a decoder that breaks its promise).
    void Throw(const std::string& document) { m_throwing = document; }
    const std::vector<std::string>& Documents() const { return m_documents; }

    bool Decode(const std::string& document, AgentHelperReply& reply, std::string& errorText) override
    {
        m_documents.push_back(document);
        if (document == m_throwing)
            throw std::runtime_error("decoder broke");
        const auto found = m_replies.find(document);
        if (found == m_replies.end()) {
            errorText = "Failed to parse xml data";
            return false;
        }
        reply = found->second;
        return true;
    }

private:
    std::map<std::string, AgentHelperReply> m_replies;
    std::string m_throwing = "\x01never";
    std::vector<std::string> m_documents;
};

} // namespace qs_test
