// The command and notice messages of the headless agent service link
// (127.0.0.1:25428), all encrypted:
//   72 CAgentDiagnosticLogMessage  service -> plug-in: one diagnostic log line
//   74 CAgentUpdateAgentSettings   service -> plug-in: an interface's settings
//   75 CAgentServiceMessage        service -> plug-in: type 4, interface down
//   76 CAgentUpdateStatusMessage   service -> plug-in: one status line
//   77 CSentrelStartReconnect      plug-in -> service: reconnect an interface
// Wide texts travel as arrays of signed bytes of their UTF-8 form, the empty
// text as null. Members of a wrong type are logged and keep their defaults.
#pragma once

#include <cstdint>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"

namespace JSON_WRAPPER {

class CAgentServiceMessage : public CEncryptedMessage {
public:
    static constexpr std::int32_t kInterfaceDown = 4;

    CAgentServiceMessage();
    explicit CAgentServiceMessage(const MessageType& type);
    // Copies the interface name only: envelope and service message type stay.
    CAgentServiceMessage(const CAgentServiceMessage& other);
    CAgentServiceMessage& operator=(const CAgentServiceMessage& other);
    ~CAgentServiceMessage() override;

    // Writes "ifName", and "serviceMessageType" when it is 0 or more.
    int Serialize(int id) override;
    // 1 only when the encrypted base fails.
    int Deserialize(MessageObj& content) override;

    // Whether the last Deserialize deciphered and parsed the body; the
    // derived messages report success even when it did not.
    bool IsBodyDecoded() const { return m_bBodyDecoded; }

    std::wstring m_sIfName;
    std::int32_t m_iServiceMessageType = -1;

protected:
    void WriteServiceFields();
    // The base's result; the interface fields are read only on success.
    int ReadServiceFields(MessageObj& content);

private:
    bool m_bBodyDecoded = false;
};

class CAgentUpdateAgentSettings : public CAgentServiceMessage {
public:
    CAgentUpdateAgentSettings();
    CAgentUpdateAgentSettings(const CAgentUpdateAgentSettings& other);
    CAgentUpdateAgentSettings& operator=(const CAgentUpdateAgentSettings& other);
    ~CAgentUpdateAgentSettings() override;

    void Reset();
    std::wstring ToString() const;
    int Serialize(int id) override;
    // Always 0; the settings read replace the record as a whole.
    int Deserialize(MessageObj& content) override;

    tagAgentSettings m_settings;
};

class CAgentDiagnosticLogMessage : public CEncryptedMessage {
public:
    CAgentDiagnosticLogMessage();
    CAgentDiagnosticLogMessage(const CAgentDiagnosticLogMessage& other);
    CAgentDiagnosticLogMessage& operator=(const CAgentDiagnosticLogMessage& other);
    ~CAgentDiagnosticLogMessage() override;

    void Reset();
    std::wstring ToString() const;
    int Serialize(int id) override;
    int Deserialize(MessageObj& content) override;

    std::wstring m_sMessage;
    std::int32_t m_iLevel = 0;
};

class CAgentUpdateStatusMessage : public CAgentServiceMessage {
public:
    CAgentUpdateStatusMessage();
    CAgentUpdateStatusMessage(const CAgentUpdateStatusMessage& other);
    CAgentUpdateStatusMessage& operator=(const CAgentUpdateStatusMessage& other);
    ~CAgentUpdateStatusMessage() override;

    std::wstring ToString() const;
    int Serialize(int id) override;
    int Deserialize(MessageObj& content) override;

    std::wstring m_sMessage;
    std::wstring m_sLevel;
};

class CSentrelStartReconnect : public CAgentServiceMessage {
public:
    CSentrelStartReconnect();
    explicit CSentrelStartReconnect(const std::wstring& ifName);
    CSentrelStartReconnect(const CSentrelStartReconnect& other) = default;
    CSentrelStartReconnect& operator=(const CSentrelStartReconnect& other) = default;
    ~CSentrelStartReconnect() override;

    void Reset();
    std::wstring ToString() const;
    int Deserialize(MessageObj& content) override;
};

} // namespace JSON_WRAPPER
