// CBackendClientInfoCollector: the agent core's requests to the local
// services. Each operation builds one request, stamps it with the client id
// of the service it addresses, sends it over the backend client's connection
// and, for most, waits for the answer on the caller's thread. A failure never
// reads as success: no answer, an answer that does not decode, or a request
// that was not sent gives the failure result.
#pragma once

#include <memory>

#include "SentrelPluginManager/client/backend/BackendClient.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/messaging/MessageRequestDispatcher.h"

namespace JSON_WRAPPER {
class CEncryptedMessage;
}

// "NOTSET", "HEALTHY", "PENDING", "QUARANTINE", else "UNKNOWN".
std::string GetHealthStateAsString(VELMAR_COMMON::tagHealthState state);

class CBackendClientInfoCollector : public IClientInfoCollector, public CMessageRequestDispatcher {
public:
    // serviceMode: the headless agent service's build (controller type 2).
    explicit CBackendClientInfoCollector(const std::shared_ptr<CBackendClient>& client,
                                         bool serviceMode = false);
    ~CBackendClientInfoCollector() override;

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
    bool UpdateSentrelCredentials(const std::string& user, const std::string& password,
                                  const std::string& hash) override;
    bool ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeoutMs, bool& success,
                             uint64_t& exitCode, std::string& output) override;
    bool InstallAgentLibraryUpdate(const std::string& path, const std::string& version,
                                   const std::string& commandArgs, int timeoutMs, bool& success) override;

    ConnectionSPtr GetConnection() override;
    void UpdateClientId(JSON_WRAPPER::CEncryptedMessage* message, bool toPostureService);

    // The time-out a request uses: its own, unless the override setting is set.
    static int RequestTimeoutMs(int specified);

private:
    // Sends and waits; the answer decoded into T, or null when none arrived,
    // it was of another type or it does not decode. ClientException passes.
    template <class T> std::unique_ptr<T> Ask(const MessageSPtr& request, int expectedType, int timeoutMs);
    // A status answer's "status" (true for 1); false without an answer.
    template <class T>
    bool AskStatus(const MessageSPtr& request, int expectedType, int timeoutMs, const wchar_t* emptyLine,
                   const wchar_t* statusLine, bool* answered);

    std::shared_ptr<CBackendClient> m_pClient;
    bool m_bServiceMode;
};
