// CAgentScriptResponse (type 29): the outcome of one custom-script run.
#pragma once

#include <cstdint>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"

namespace JSON_WRAPPER {

class CAgentScriptResponse : public CEncryptedMessage {
public:
    // Exit code until set; the posture service answers 259 for a request it
    // cannot read or accept.
    static constexpr std::int32_t kExitCodeNotSet = 256;
    static constexpr std::int32_t kExitCodeRequestRejected = 259;

    CAgentScriptResponse();
    ~CAgentScriptResponse() override;

    void SetSuccess(bool success) { m_success = success; }
    void SetExitCode(int exitCode) { m_exitCode = exitCode; }
    void SetMessage(std::string message) { m_message = std::move(message); }
    void SetCommandOutput(std::string output) { m_commandOutput = std::move(output); }
    bool GetSuccess() const { return m_success; }
    int GetExitCode() const { return m_exitCode; }
    std::string GetMessage() const { return m_message; }
    std::string GetCommandOutput() const { return m_commandOutput; }

    int Serialize(int id) override;
    // 1 when the content does not decipher or "Success" or "ExitCode" is
    // missing or of another type.
    int Deserialize(MessageObj& content) override;

    std::string ToString() const;

private:
    bool m_success;
    std::int32_t m_exitCode;
    std::string m_commandOutput; // UTF-8
    std::string m_message;
};

} // namespace JSON_WRAPPER
