// A message processor without a local server: no plug-in can connect, so
// there is nobody to push to and every push answers false. The service runs
// its agent core over it where no local server is built in.
#pragma once

#include "SentrelAgentService/AgentBackendMessageProcessorIf.h"

class CNoServerMessageProcessor : public IAgentBackendMessageProcessor {
public:
    static MessageProcessorFactory Factory();

    bool Start() override;
    bool Stop() override;
    int GetNumberOfConnectedClients() override { return 0; }
    void SendHealthCheckResultNotification() override {}
    bool SendAgentUpgradeInfoNotification(const std::wstring&, const std::string&, const std::string&,
                                          const std::string&) override
    {
        return false;
    }
    bool SendAgentNotifyNotification(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return false;
    }
    bool SendDiagnosticLogMsgNotification(int, const std::wstring&) override { return false; }
    bool SendUpdateAgentSettingsNotification(const std::wstring&, const tagAgentSettings&) override
    {
        return false;
    }
    bool SendAgentButtonsStateNotification(const std::wstring&, int) override { return false; }
    bool SendInterfaceDownNotification(const std::wstring&) override { return false; }
    bool SendUpdateStatusNotification(const std::wstring&, const std::wstring&) override { return false; }
};
