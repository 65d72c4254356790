// Recording fakes of the local-service clients' interfaces: the connection
// listener, the posture-service request collector with scripted results, its
// status listener and the client component.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "SentrelPluginManager/client/backend/BackendAgentComponent.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/ConnectionListener.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

class FakeConnectionListener : public IConnectionListener {
public:
    void ConnectionClosed(BackendClientType type, const std::string& clientName) override;
    void ConnectionEstablished(BackendClientType type, const std::string& clientName) override;

    CallRecorder calls;
};

class FakeClientInfoStatusListener : public IClientInfoStatusListener {
public:
    void UpdateStatus(const tagStatusUpdateInfo& info) override;

    CallRecorder calls;
};

class FakeClientInfoCollector : public IClientInfoCollector {
public:
    // Outputs of the request operations that have them.
    struct HealthStatusAnswer {
        std::string soh;
        std::string sdkType;
        std::string sdkVersion;
        std::string machineType;
    };
    struct ScriptAnswer {
        bool result = true;
        bool success = true;
        uint64_t exitCode = 0;
        std::string output;
    };
    struct LibraryUpdateAnswer {
        bool result = true;
        bool success = true;
    };

    bool BounceInterface(const std::wstring& ifName) override;
    void BounceManaged(bool now, int logoutBounceDelay) override;
    bool CollectHealthData(IClientInfoStatusListener* listener) override;
    std::string GetHealthStatus(std::string& sdkType, std::string& sdkVersion,
                                std::string& machineType) override;
    CHostInfo GetHostInfo() override;
    std::vector<CClientNetworkInterface> GetNetworkInterfaceList(bool& requestFailed) override;
    void Init(bool healthChecks, bool autoRemediation) override;
    bool IsHealthStateChanged() override;
    CHealthEvaluationResponseSPtr ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                        const std::string& language,
                                                        bool softReauth) override;
    void SetAuthServerReachable(const std::wstring& ifName, const std::string& ifType,
                                bool reachable) override;
    bool StartManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay) override;
    bool StopManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay) override;
    bool UpdateAgentConf(const std::string& conf) override;
    void UpdateAuthStatus(const std::wstring& ifName, bool success,
                          VELMAR_COMMON::tagHealthState state) override;
    bool StartReconnnect(const std::wstring& ifName) override;
    // Records the user name and whether a password and hash were given.
    bool UpdateSentrelCredentials(const std::string& user, const std::string& password,
                                  const std::string& hash) override;
    bool ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeoutMs, bool& success,
                             uint64_t& exitCode, std::string& output) override;
    bool InstallAgentLibraryUpdate(const std::string& path, const std::string& version,
                                   const std::string& commandArgs, int timeoutMs, bool& success) override;

    CallRecorder calls;
    Scripted<bool> bounceInterfaceResult{true};
    Scripted<bool> collectHealthDataResult{true};
    Scripted<HealthStatusAnswer> healthStatus;
    Scripted<CHostInfo> hostInfo;
    Scripted<std::vector<CClientNetworkInterface>> networkInterfaces;
    Scripted<bool> networkInterfaceRequestFails{false};
    Scripted<bool> healthStateChanged{false};
    Scripted<CHealthEvaluationResponseSPtr> healthResponse;
    Scripted<bool> startManagedResult{true};
    Scripted<bool> stopManagedResult{true};
    Scripted<bool> updateAgentConfResult{true};
    Scripted<bool> startReconnectResult{true};
    Scripted<bool> updateCredentialsResult{true};
    Scripted<ScriptAnswer> scriptAnswer;
    Scripted<LibraryUpdateAnswer> libraryUpdateAnswer;
};

class FakeBackendAgentComponent : public CBackendAgentComponent {
public:
    int Init() override;
    int Close() override;
    IClientInfoCollector* GetClientInfoCollector() override;
    bool IsActive() override;
    void SetAgentControl(IAgentControl* control) override;
    void SetConnectionListener(IConnectionListener* listener) override;

    CallRecorder calls;
    Scripted<bool> active{false};
    // The collector answered; the component's own fake by default.
    Scripted<IClientInfoCollector*> collector{&ownCollector};
    Scripted<IAgentControl*> agentControl{nullptr};
    Scripted<IConnectionListener*> connectionListener{nullptr};
    FakeClientInfoCollector ownCollector;
};

} // namespace qs_test
