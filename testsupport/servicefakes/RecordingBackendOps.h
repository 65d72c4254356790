// Recording stand-ins of the headless service core's interfaces: the
// service core as its listener sees it (CAgentBackendOpsIf) and the message
// processor as the core sees it. Every call is recorded with its arguments;
// the pushes answer a scripted result.
#pragma once

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include <functional>
#include <string>
#include <vector>

#include "SentrelAgentService/AgentBackendMessageProcessorIf.h"
#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

// The eight pushes of Base, recorded.
template <typename Base> class RecordingPushes : public Base {
public:
    // Runs onHealthPush, as the sender that reads the record back does.
    void SendHealthCheckResultNotification() override
    {
        // The call is recorded before the hook runs, so a hook that reads calls already finds this
        // push there.
        calls.Record("SendHealthCheckResultNotification");
        if (onHealthPush)
            onHealthPush();
    }
    bool SendAgentUpgradeInfoNotification(const std::wstring& ifName, const std::string& version,
                                          const std::string& action, const std::string& url) override
    {
        return Push("SendAgentUpgradeInfoNotification", {Arg(ifName), version, action, url});
    }
    bool SendAgentNotifyNotification(const std::wstring& ifName, const std::wstring& message,
                                     const std::wstring& url) override
    {
        return Push("SendAgentNotifyNotification", {Arg(ifName), Arg(message), Arg(url)});
    }
    bool SendDiagnosticLogMsgNotification(int level, const std::wstring& message) override
    {
        return Push("SendDiagnosticLogMsgNotification", {Arg(level), Arg(message)});
    }
    // The settings argument is unnamed and not recorded: a test can check which interface was
    // addressed, not which values were sent.
    bool SendUpdateAgentSettingsNotification(const std::wstring& ifName, const tagAgentSettings&) override
    {
        return Push("SendUpdateAgentSettingsNotification", {Arg(ifName)});
    }
    bool SendAgentButtonsStateNotification(const std::wstring& ifName, int bits) override
    {
        return Push("SendAgentButtonsStateNotification", {Arg(ifName), Arg(bits)});
    }
    bool SendInterfaceDownNotification(const std::wstring& ifName) override
    {
        return Push("SendInterfaceDownNotification", {Arg(ifName)});
    }
    bool SendUpdateStatusNotification(const std::wstring& level, const std::wstring& status) override
    {
        return Push("SendUpdateStatusNotification", {Arg(level), Arg(status)});
    }

    CallRecorder calls;
    // The answer of every bool push, true to start with. One script serves them all, so a scripted
    // false is not tied to a method name.
    Scripted<bool> pushResult{true};
    // Empty by default, and then the health push is only recorded. It runs inside the push, on the
    // caller's thread, so its work is done before the push returns.
    std::function<void()> onHealthPush;

protected:
    // Records first and draws the answer second, so a push that is answered false still leaves its
    // entry. Arguments are listed in parameter order, already turned into text by the caller.
    bool Push(const std::string& name, std::vector<std::string> args)
    {
        calls.Record(name, std::move(args));
        return pushResult.Get();
    }
};

// Clients are not modelled: AddClientId and RemoveClientId only leave entries, and
// GetNumberOfConnectedClients stays 0 whatever was added.
class RecordingBackendOps : public RecordingPushes<CAgentBackendOpsIf> {
public:
    int GetNumberOfConnectedClients() override
    {
        calls.Record("GetNumberOfConnectedClients");
        return 0;
    }
    // The message pointer is neither filled nor recorded, and the false is fixed, not taken from
    // pushResult. GetAgentHealthStatusMsg behaves the same way.
    bool GetAgentServiceStatusMsg(MessageSPtr) override
    {
        calls.Record("GetAgentServiceStatusMsg");
        return false;
    }
    bool GetAgentHealthStatusMsg(MessageSPtr) override
    {
        calls.Record("GetAgentHealthStatusMsg");
        return false;
    }
    bool StartReconnect(const std::wstring& ifName) override { return Push("StartReconnect", {Arg(ifName)}); }
    void AddClientId(int connectionId, const std::string& clientId) override
    {
        calls.Record("AddClientId", {Arg(connectionId), clientId});
    }
    void RemoveClientId(int connectionId) override { calls.Record("RemoveClientId", {Arg(connectionId)}); }
    // Nothing is validated and the message is not looked at. The answer comes from pushResult, so
    // a test that scripts a refusal here shares that script with the pushes and StartReconnect.
    bool ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage*, bool checkTimeStamp,
                                int maxAgeSeconds) override
    {
        return Push("ValidateMessageRequest", {Arg(connectionId), Arg(checkTimeStamp), Arg(maxAgeSeconds)});
    }
};

class RecordingMessageProcessor : public RecordingPushes<IAgentBackendMessageProcessor> {
public:
    bool Start() override
    {
        calls.Record("Start");
        return true;
    }
    bool Stop() override
    {
        calls.Record("Stop");
        return true;
    }
    // Leaves no entry in calls, unlike the method of the same name in RecordingBackendOps. The
    // answer is scripted through connectedClients and is 0 until a test changes it.
    int GetNumberOfConnectedClients() override { return connectedClients.Get(); }

    Scripted<int> connectedClients{0};
};

} // namespace qs_test
