// CBackendServerCore: the posture service core. It starts the service's
// workers, implements the operations interface that the server, the request
// handlers and the processors reach each other through, keeps the client id
// of every connected agent and validates each request against it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelBackendServer/server/BackendServerOpsIf.h"

class CMacAgentHealthProcessor;
class CMacAgentMessageProcessor;
class CMacAgentNetworkProcessor;

class CBackendServerCore : public CBackendServerOpsIf {
public:
    static CBackendServerCore* CreateInstance();
    // The instance, null before CreateInstance.
    static CBackendServerCore* GetInstance();
    // Stops and destroys the instance (see Shutdown); a later CreateInstance
    // makes a fresh one.
    static void FreeInstance();
    ~CBackendServerCore() override;

    // Creates and starts the processors and the text catalogue; 0.
    int Initialize();
    // Stops every worker and closes every connection: the loopback server's
    // thread ends, the event worker ends with its queue dropped. Returns when
    // all of them have been joined.
    void Shutdown();

    static void SendReloadSentrelPluginMsg();
    std::string GetClientId(int connectionId);
    bool CollectHealthInfo();
    CMacAgentHealthProcessor* GetHealthProcessor() const { return m_pHealthProcessor.get(); }
    CMacAgentMessageProcessor* GetMessageProcessor() const { return m_pMessageProcessor.get(); }
    CMacAgentNetworkProcessor* GetNetworkProcessor() const { return m_pNetworkProcessor.get(); }

    void NetworkInterfaceChangeNotification() override;
    void HealthStatusChangeNotification() override;
    bool GetLastHealthCheckResult(std::string& result) override;
    void AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome) override;
    bool StartHealthDataCollection() override;
    std::string GetHealthStatus() override;
    bool IsHealthStateChanged() override;
    REZHealthEvaluationResponse ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                      const std::string& language) override;
    int BounceInterface(const std::string& interfaceName) override;
    int ManageInterfaces(const std::list<std::string>& interfaceNames, const ConnectionSPtr& connection,
                         bool manage) override;
    int BounceManaged(const ConnectionSPtr& connection) override;
    void HandleAuthServerReachable(const std::string& server, bool reachable) override;
    bool SetMissingPatchesInstallationResult(bool installed) override;
    int ProcessNetworkDisconnect(const ConnectionSPtr& connection) override;
    void SetInterfaceBounceDelay(const int& minutes) override;
    void GetOesisSDKTypeAndVersion(std::string& type, std::string& version) override;
    void GetHostMachineType(std::string& type) override;
    int InstallAgentLibraryUpdate(const std::string& packagePath, const std::string& commandArgs,
                                  const std::string& libraryVersion, std::string& message) override;
    IZuvURIRemediationCallBack* GetRemediateCallBack() override;
    int GetNumberOfConnectedClients() override;
    void AddClientId(int connectionId, const std::string& clientId) override;
    void RemoveClientId(int connectionId) override;
    bool ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage* request,
                                bool checkTimestamp, int maxAgeSeconds) override;
    // The rule of ValidateMessageRequest against the client id recorded for
    // the request's connection.
    static bool ValidateRequest(const std::string& registered, JSON_WRAPPER::CEncryptedMessage* request,
                                bool checkTimestamp, int maxAgeSeconds);

private:
    CBackendServerCore();

    static CBackendServerCore* m_sBackendServerCore;
    static std::mutex m_sMutex;

    std::shared_ptr<CMacAgentHealthProcessor> m_pHealthProcessor;
    std::shared_ptr<CMacAgentMessageProcessor> m_pMessageProcessor;
    std::shared_ptr<CMacAgentNetworkProcessor> m_pNetworkProcessor;
    std::mutex m_updateMutex;
    std::map<int, std::string> m_clientIds;
    std::mutex m_clientIdMutex;
};
