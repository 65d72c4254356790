// CBackendClientMessageHandler: the message handler of one local-service
// link. Answers (even ids) go to the request client's waiting requests;
// notifications (odd ids) become calls on the agent control, one row per
// message type:
//   posture service        0 Banner, 1 InterfaceUp, 2 InterfaceDown,
//                          3 NotifyHealthStatusChange, 4 DisplayMessage,
//                          6 PingRequest, 7 ReloadSentrelPlugin (not in the
//                          headless agent service's build)
//   headless agent service 0, 6, 67 (parts 68, 71, 70, 69 in that order),
//                          68 to 72, 74, 75, 76
// A type without a row raises MessageException "Unknown message type"; so do
// types 1 to 4 without agent control ("AgentControl Not set") and types 1 and
// 2 with an empty IP address. A body that does not decode is logged and
// ignored. Nothing is ever sent back.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentControl.h"
#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"

namespace JSON_WRAPPER {
class CAgentHealthStatus;
class CAgentButtonsState;
class CAgentUpgradeInfo;
class CAgentNotifyMessage;
} // namespace JSON_WRAPPER

class CBackendClientMessageHandler : public CMessageHandler {
public:
    // serviceBuild: the headless agent service's build (controller type 2).
    explicit CBackendClientMessageHandler(bool serviceBuild = false);
    ~CBackendClientMessageHandler() override;

    // Set before the client starts; not changed while it runs.
    void SetClientInfoCollector(const std::shared_ptr<CBackendClientInfoCollector>& collector);
    // May be set while the client runs; the client's thread reads it atomically.
    void SetAgentControl(IAgentControl* control) { m_pAgentControl.store(control); }
    IAgentControl* GetAgentControl() const { return m_pAgentControl.load(); }

    void ProcessResponse(const MessageSPtr& message) override;
    void ProcessNotificationMessage(const MessageSPtr& message) override;

    // Most characters of a text handed to the agent control (a setting).
    static std::size_t TextCap();
    // Longest wait a reload request may ask for, in seconds (a setting).
    static long long ReloadWaitCap();

private:
    void OnBanner(const MessageSPtr& message, IAgentControl* control);
    void OnInterfaceChange(const MessageSPtr& message, IAgentControl* control, bool up);
    void OnHealthChange(const MessageSPtr& message, IAgentControl* control);
    void OnDisplayMessage(const MessageSPtr& message, IAgentControl* control);
    void OnReload(const MessageSPtr& message, IAgentControl* control);
    void OnServiceStatus(const MessageSPtr& message, IAgentControl* control);
    void OnDiagnosticLog(const MessageSPtr& message, IAgentControl* control);
    void OnAgentSettings(const MessageSPtr& message, IAgentControl* control);
    void OnServiceMessage(const MessageSPtr& message, IAgentControl* control);
    void OnUpdateStatus(const MessageSPtr& message, IAgentControl* control);

    // The parts of 67 and their stand-alone messages 68 to 71; inAggregate
    // selects the aggregate's log texts.
    void HandleHealthStatus(JSON_WRAPPER::CAgentHealthStatus& part, IAgentControl* control, bool inAggregate);
    void HandleButtonsState(const JSON_WRAPPER::CAgentButtonsState& part, IAgentControl* control);
    void HandleUpgradeInfo(const JSON_WRAPPER::CAgentUpgradeInfo& part, IAgentControl* control);
    void HandleNotifyMessage(JSON_WRAPPER::CAgentNotifyMessage& part, IAgentControl* control);

    std::shared_ptr<CBackendClientInfoCollector> m_pCollector;
    std::atomic<IAgentControl*> m_pAgentControl{nullptr};
    bool m_bServiceBuild;
};
