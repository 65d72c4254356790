// The state the headless agent service pushes to the agent plug-in on
// 127.0.0.1:25428, one interface per part, all encrypted:
//   68 CAgentHealthStatus          an interface's last health result
//   69 CAgentButtonsState          which buttons the user interface hides
//   70 CAgentUpgradeInfo           an agent version on offer
//   71 CAgentNotifyMessage         a notice and its information URL
//   67 CAgentServiceStatusMessage  the four parts together, sent on connect
// A part never fails to decode: a member that is missing or of a wrong type
// keeps its value and is logged. The aggregate carries each named part as
// that part's own envelope, so a part is enciphered twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "common/SoHFactory/HealthTypes.h"

namespace JSON_WRAPPER {

class CAgentHealthStatus : public CAgentServiceMessage {
public:
    CAgentHealthStatus();
    CAgentHealthStatus(const CAgentHealthStatus& other);
    CAgentHealthStatus& operator=(const CAgentHealthStatus& other);
    ~CAgentHealthStatus() override;

    void Reset();
    std::wstring ToString() const;
    int Serialize(int id) override;
    int Deserialize(MessageObj& content) override;

    std::vector<std::wstring> m_messages;
    VELMAR_COMMON::tagHealthState m_eHealthState = VELMAR_COMMON::NOTSET;
    std::string m_sRemediationURL;
    bool m_bIsError = false;
    std::wstring m_sErrorMessage;
};

class CAgentButtonsState : public CAgentServiceMessage {
public:
    // Bits of the buttons state: the user interface hides what is set.
    static constexpr std::uint32_t kHideRetry = 1;
    static constexpr std::uint32_t kHideLogout = 2;
    static constexpr std::uint32_t kHideQuit = 4;

    CAgentButtonsState();
    CAgentButtonsState(const CAgentButtonsState& other);
    CAgentButtonsState& operator=(const CAgentButtonsState& other);
    ~CAgentButtonsState() override;

    void Reset();
    std::wstring ToString() const;
    int Serialize(int id) override;
    // "buttonsState" is read only when it fits a signed 32-bit integer.
    int Deserialize(MessageObj& content) override;

    std::uint32_t m_iButtonsState = 0;
};

class CAgentUpgradeInfo : public CAgentServiceMessage {
public:
    CAgentUpgradeInfo();
    CAgentUpgradeInfo(const CAgentUpgradeInfo& other);
    CAgentUpgradeInfo& operator=(const CAgentUpgradeInfo& other);
    ~CAgentUpgradeInfo() override;

    void Reset();
    std::wstring ToString() const;
    int Serialize(int id) override;
    int Deserialize(MessageObj& content) override;

    std::string m_sAgentVersion;
    std::string m_sUpgradeAction; // "DoNothing", "NotifyOnly", "DownloadOnly", "AutoUpdate"
    std::string m_sInstallerURL;
};

class CAgentNotifyMessage : public CAgentServiceMessage {
public:
    CAgentNotifyMessage();
    CAgentNotifyMessage(const CAgentNotifyMessage& other);
    CAgentNotifyMessage& operator=(const CAgentNotifyMessage& other);
    ~CAgentNotifyMessage() override;

    void Reset();
    std::wstring ToString() const;
    int Serialize(int id) override;
    int Deserialize(MessageObj& content) override;

    std::wstring m_sMessage;
    std::string m_sInfoURL;
};

class CAgentServiceStatusMessage : public CEncryptedMessage {
public:
    CAgentServiceStatusMessage();
    ~CAgentServiceStatusMessage() override;

    CAgentHealthStatus GetAgentHealthStatus() const { return m_healthStatus; }
    CAgentUpgradeInfo GetAgentUpgradeInfo() const { return m_upgradeInfo; }
    CAgentNotifyMessage GetAgentNotifyMessage() const { return m_notifyMessage; }
    CAgentButtonsState GetAgentButtonsState() const { return m_buttonsState; }
    void SetAgentHealthStatus(const CAgentHealthStatus& part) { m_healthStatus = part; }
    void SetAgentUpgradeInfo(const CAgentUpgradeInfo& part) { m_upgradeInfo = part; }
    void SetAgentNotifyMessage(const CAgentNotifyMessage& part) { m_notifyMessage = part; }
    void SetAgentButtonsState(const CAgentButtonsState& part) { m_buttonsState = part; }

    std::wstring ToString() const;
    // A part without an interface name is left out.
    int Serialize(int id) override;
    // 1 when the aggregate's own body does not decode; part problems are
    // only logged and leave that part at its defaults.
    int Deserialize(MessageObj& content) override;

private:
    CAgentHealthStatus m_healthStatus;
    CAgentUpgradeInfo m_upgradeInfo;
    CAgentNotifyMessage m_notifyMessage;
    CAgentButtonsState m_buttonsState;
};

} // namespace JSON_WRAPPER
