// CBackendServerOpsIf: the posture service core's operations, handed to the
// processors, the loopback server and every request handler.
#pragma once

#include <list>
#include <string>

#include "SentrelBackendServer/server/REZHealthEvaluationResponse.h"
#include "common/Connection/ConnectionFwd.h"

namespace JSON_WRAPPER {
class CEncryptedMessage;
}
class IZuvURIRemediationCallBack;

class CBackendServerOpsIf {
public:
    virtual ~CBackendServerOpsIf() {}
    virtual void NetworkInterfaceChangeNotification() = 0;
    virtual void HealthStatusChangeNotification() = 0;
    virtual bool GetLastHealthCheckResult(std::string& result) = 0;
    virtual void AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome) = 0;
    virtual bool StartHealthDataCollection() = 0;
    virtual std::string GetHealthStatus() = 0;
    virtual bool IsHealthStateChanged() = 0;
    virtual REZHealthEvaluationResponse ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                              const std::string& language) = 0;
    virtual int BounceInterface(const std::string& interfaceName) = 0;
    virtual int ManageInterfaces(const std::list<std::string>& interfaceNames,
                                 const ConnectionSPtr& connection, bool manage) = 0;
    virtual int BounceManaged(const ConnectionSPtr& connection) = 0;
    virtual void HandleAuthServerReachable(const std::string& server, bool reachable) = 0;
    virtual bool SetMissingPatchesInstallationResult(bool installed) = 0;
    virtual int ProcessNetworkDisconnect(const ConnectionSPtr& connection) = 0;
    virtual void SetInterfaceBounceDelay(const int& minutes) = 0;
    virtual void GetOesisSDKTypeAndVersion(std::string& type, std::string& version) = 0;
    virtual void GetHostMachineType(std::string& type) = 0;
    virtual int InstallAgentLibraryUpdate(const std::string& packagePath, const std::string& commandArgs,
                                          const std::string& libraryVersion, std::string& message) = 0;
    virtual IZuvURIRemediationCallBack* GetRemediateCallBack() = 0;
    virtual int GetNumberOfConnectedClients() = 0;
    virtual void AddClientId(int connectionId, const std::string& clientId) = 0;
    virtual void RemoveClientId(int connectionId) = 0;
    // The request's client id must equal the one recorded for the
    // connection (neither empty) and, when checked, its time stamp must be
    // 0 to maxAgeSeconds old.
    virtual bool ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage* request,
                                        bool checkTimestamp, int maxAgeSeconds) = 0;
};
