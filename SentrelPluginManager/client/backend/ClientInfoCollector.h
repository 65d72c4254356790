// IClientInfoCollector: the agent core's requests to the posture service (and,
// for StartReconnnect, to the headless agent service). Each operation sends
// one request and, for most, waits for its answer on the caller's thread.
// The headless service's build keeps the whole interface; its implementation
// of UpdateSentrelCredentials answers false with a log line.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "SentrelPluginManager/auth/StatusUpdateInfo.h"
#include "SentrelPluginManager/client/backend/HostInfo.h"
#include "common/SoHFactory/HealthTypes.h"

namespace JSON_WRAPPER {
class CAgentScriptRequest;
}

class IClientInfoStatusListener {
public:
    virtual void UpdateStatus(const tagStatusUpdateInfo& info) = 0;
    virtual ~IClientInfoStatusListener() = default;
};

class IClientInfoCollector {
public:
    virtual bool BounceInterface(const std::wstring& ifName) = 0;
    virtual void BounceManaged(bool now, int logoutBounceDelay) = 0;
    virtual bool CollectHealthData(IClientInfoStatusListener* listener) = 0;
    // The statement of health; empty when there is no answer.
    virtual std::string GetHealthStatus(std::string& sdkType, std::string& sdkVersion,
                                        std::string& machineType) = 0;
    virtual CHostInfo GetHostInfo() = 0;
    // requestFailed tells a failed request (or an answer without a list) from
    // an answer with an empty list.
    virtual std::vector<CClientNetworkInterface> GetNetworkInterfaceList(bool& requestFailed) = 0;
    virtual void Init(bool healthChecks, bool autoRemediation) = 0;
    virtual bool IsHealthStateChanged() = 0;
    virtual CHealthEvaluationResponseSPtr ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                                const std::string& language,
                                                                bool softReauth) = 0;
    virtual void SetAuthServerReachable(const std::wstring& ifName, const std::string& ifType,
                                        bool reachable) = 0;
    // logoutBounceDelay is in minutes (-1: none); it reaches the posture
    // service unchanged up to InterfaceBounceDelayCapMinutes().
    virtual bool StartManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay) = 0;
    virtual bool StopManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay) = 0;
    virtual bool UpdateAgentConf(const std::string& conf) = 0;
    virtual void UpdateAuthStatus(const std::wstring& ifName, bool success,
                                  VELMAR_COMMON::tagHealthState state) = 0;
    virtual bool StartReconnnect(const std::wstring& ifName) = 0;
    virtual bool UpdateSentrelCredentials(const std::string& user, const std::string& password,
                                          const std::string& hash) = 0;
    virtual bool ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeoutMs, bool& success,
                                     uint64_t& exitCode, std::string& output) = 0;
    virtual bool InstallAgentLibraryUpdate(const std::string& path, const std::string& version,
                                           const std::string& commandArgs, int timeoutMs, bool& success) = 0;
    virtual ~IClientInfoCollector() = default;
};
