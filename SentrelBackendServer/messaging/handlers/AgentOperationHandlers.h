// The request handlers that change the machine for an agent: the agent.conf
// update (22 -> 23), agent scripts (28 -> 29) and the agent library update
// (30 -> 31). Each validates its request (client id of the connection's
// Banner, time stamp at most 240 s old) before it acts, always answers and
// never throws.
#pragma once

#include <string>

#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"

namespace JSON_WRAPPER {
class CAgentScriptRequest;
}

namespace MAC_AGENT {

// Writes the text as "agent.conf" through "agent-backup.conf" (no link
// followed, at most "AgentConfCap" bytes, synced, renamed; 0644, since the
// agents read it). The update may raise ServerCertificateValidation but never
// lower it: a weaker value keeps the current line. Status 1 once the new file
// is in place, 0 otherwise.
class UpdateAgentConfMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
    // The cap, the certificate rule and the replacement of ProcessMessage;
    // true once the new file is in place.
    static bool WriteAgentConf(const std::string& text);
    // The text to write: text itself, or text with its certificate
    // validation line(s) replaced by currentValue when text would weaken it.
    // currentText is the present file, null when it cannot be read.
    static std::string HoldCertValidation(const std::string& text, const std::string* currentText,
                                          bool& held);
};

// Runs one agent script (see AgentScriptRunner.h) and answers with its
// success, exit code, message and output. The server runs it off the event
// worker; the handler keeps no state between requests.
class AgentScriptMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
    bool RunsOffWorker() const override { return true; }
    MessageSPtr ProcessStoppable(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                                 int connectionId, const VELMAR_COMMON::CommandStop& stop) override;
    // Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~".
    static bool UrlEncodeString(const std::string& in, std::string& out);

private:
    MessageSPtr Process(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                        int connectionId, const VELMAR_COMMON::CommandStop* stop);
};

// Installs a verified, newer agent library package (CBackendServerOpsIf::
// InstallAgentLibraryUpdate) and answers whether that succeeded.
class AgentLibraryUpdateMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

} // namespace MAC_AGENT
