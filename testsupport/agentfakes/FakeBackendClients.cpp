/*
 * Replaces the posture-service client and its collector with fakes that record a call and then
 * answer from scripted values, so no service is contacted. Methods with output parameters copy a
 * whole scripted answer and fill the outputs only when that answer counts as a success, except for
 * the failure flag of the interface list, which is written either way. The component fake hands
 * out the collector and keeps the control and listener pointers it is given, which lets a test
 * send events back through them. Secrets are recorded only as present or empty.
 */
#include "testsupport/agentfakes/FakeBackendClients.h"

#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "testsupport/agentfakes/FakeAgentCore.h"

namespace qs_test {

// --- FakeConnectionListener

void FakeConnectionListener::ConnectionClosed(BackendClientType type, const std::string& clientName)
{
    // The type is recorded as its number and the name as given, in the same layout as
    // ConnectionEstablished, so a test can compare the two records.
    calls.Record("ConnectionClosed", {Arg(static_cast<int>(type)), clientName});
}

void FakeConnectionListener::ConnectionEstablished(BackendClientType type, const std::string& clientName)
{
    calls.Record("ConnectionEstablished", {Arg(static_cast<int>(type)), clientName});
}

// --- FakeClientInfoStatusListener

void FakeClientInfoStatusListener::UpdateStatus(const tagStatusUpdateInfo& info)
{
    // Three of the values are recorded: both ids and the message text. The level text is left out,
    // so the message text is at index 2 here but at index 3 in FakeAgentControl's
    // AgentUpdateStatus.
    calls.Record("UpdateStatus",
                 {Arg(info.m_iLevelTextId), Arg(info.m_iMessageTextId), Arg(info.m_wsMessageText)});
}

// --- FakeClientInfoCollector

bool FakeClientInfoCollector::BounceInterface(const std::wstring& ifName)
{
    calls.Record("BounceInterface", {Arg(ifName)});
    return bounceInterfaceResult.Get();
}

void FakeClientInfoCollector::BounceManaged(bool now, int logoutBounceDelay)
{
    calls.Record("BounceManaged", {Arg(now), Arg(logoutBounceDelay)});
}

bool FakeClientInfoCollector::CollectHealthData(IClientInfoStatusListener* listener)
{
    // Only the presence of a listener is recorded. The fake does not call it, so no status updates
    // arrive during the collection.
    calls.Record("CollectHealthData", {Arg(listener != nullptr)});
    return collectHealthDataResult.Get();
}

std::string FakeClientInfoCollector::GetHealthStatus(std::string& sdkType, std::string& sdkVersion,
                                                     std::string& machineType)
{
    calls.Record("GetHealthStatus");
    const HealthStatusAnswer answer = healthStatus.Get();
    // An empty soh stands for no health data: the three outputs then keep what the caller had in
    // them, even if the scripted answer has values for them.
    if (!answer.soh.empty()) {
        sdkType = answer.sdkType;
        sdkVersion = answer.sdkVersion;
        machineType = answer.machineType;
    }
    return answer.soh;
}

CHostInfo FakeClientInfoCollector::GetHostInfo()
{
    calls.Record("GetHostInfo");
    return hostInfo.Get();
}

std::vector<CClientNetworkInterface> FakeClientInfoCollector::GetNetworkInterfaceList(bool& requestFailed)
{
    calls.Record("GetNetworkInterfaceList");
    // The flag is written in both cases, so a caller's old value does not survive. On failure the
    // scripted list is held back and an empty one returned, which lets a test switch the failure
    // on and off without setting the list again.
    requestFailed = networkInterfaceRequestFails.Get();
    return requestFailed ? std::vector<CClientNetworkInterface>() : networkInterfaces.Get();
}

void FakeClientInfoCollector::Init(bool healthChecks, bool autoRemediation)
{
    calls.Record("Init", {Arg(healthChecks), Arg(autoRemediation)});
}

bool FakeClientInfoCollector::IsHealthStateChanged()
{
    calls.Record("IsHealthStateChanged");
    // Reading does not reset the value: once scripted true, it is true for repeated polls until
    // the test sets it back.
    return healthStateChanged.Get();
}

CHealthEvaluationResponseSPtr FakeClientInfoCollector::ProcessHealthResponse(const std::string& sohr,
                                                                             bool remediate,
                                                                             const std::string& language,
                                                                             bool softReauth)
{
    calls.Record("ProcessHealthResponse", {sohr, Arg(remediate), language, Arg(softReauth)});
    // The answer does not depend on sohr or the flags; they can be checked only through the
    // record.
    return healthResponse.Get();
}

void FakeClientInfoCollector::SetAuthServerReachable(const std::wstring& ifName, const std::string& ifType,
                                                     bool reachable)
{
    calls.Record("SetAuthServerReachable", {Arg(ifName), ifType, Arg(reachable)});
}

bool FakeClientInfoCollector::StartManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay)
{
    // The names are joined into one argument, so the delay is at index 1 however many interfaces
    // are passed.
    calls.Record("StartManaged", {Arg(ifNames), Arg(logoutBounceDelay)});
    return startManagedResult.Get();
}

bool FakeClientInfoCollector::StopManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay)
{
    calls.Record("StopManaged", {Arg(ifNames), Arg(logoutBounceDelay)});
    return stopManagedResult.Get();
}

bool FakeClientInfoCollector::UpdateAgentConf(const std::string& conf)
{
    calls.Record("UpdateAgentConf", {conf});
    return updateAgentConfResult.Get();
}

void FakeClientInfoCollector::UpdateAuthStatus(const std::wstring& ifName, bool success,
                                               VELMAR_COMMON::tagHealthState state)
{
    calls.Record("UpdateAuthStatus", {Arg(ifName), Arg(success), Arg(static_cast<int>(state))});
}

bool FakeClientInfoCollector::StartReconnnect(const std::wstring& ifName)
{
    // The recorded name has the method's spelling with three n's; a lookup with the usual spelling
    // finds nothing.
    calls.Record("StartReconnnect", {Arg(ifName)});
    return startReconnectResult.Get();
}

bool FakeClientInfoCollector::UpdateSentrelCredentials(const std::string& user, const std::string& password,
                                                       const std::string& hash)
{
    // The password and hash are reduced to whether they are empty, so neither value ends up in a
    // test's output. The user name is recorded in full.
    calls.Record("UpdateSentrelCredentials", {user, password.empty() ? "password empty" : "password set",
                                              hash.empty() ? "hash empty" : "hash set"});
    return updateCredentialsResult.Get();
}

bool FakeClientInfoCollector::ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeoutMs,
                                                  bool& success, uint64_t& exitCode, std::string& output)
{
    calls.Record("ExecuteCustomScript", {request.m_scriptName, Arg(timeoutMs)});
    // One copy is taken up front, so the outputs and the result belong to the same answer even if
    // a test sets a new one meanwhile.
    const ScriptAnswer answer = scriptAnswer.Get();
    // The result says whether the script was run, success how it went. With result false, the
    // caller's success, exitCode and output stay untouched; with result true and success false,
    // all three are filled in.
    if (answer.result) {
        success = answer.success;
        exitCode = answer.exitCode;
        output = answer.output;
    }
    return answer.result;
}

bool FakeClientInfoCollector::InstallAgentLibraryUpdate(const std::string& path, const std::string& version,
                                                        const std::string& commandArgs, int timeoutMs,
                                                        bool& success)
{
    calls.Record("InstallAgentLibraryUpdate", {path, version, commandArgs, Arg(timeoutMs)});
    const LibraryUpdateAnswer answer = libraryUpdateAnswer.Get();
    // As for scripts, success is written only when the call itself is answered with true.
    if (answer.result)
        success = answer.success;
    return answer.result;
}

// --- FakeBackendAgentComponent

int FakeBackendAgentComponent::Init()
{
    calls.Record("Init");
    return 0;
}

int FakeBackendAgentComponent::Close()
{
    calls.Record("Close");
    return 0;
}

IClientInfoCollector* FakeBackendAgentComponent::GetClientInfoCollector()
{
    calls.Record("GetClientInfoCollector");
    // The pointer is looked up on each call, so a test can change the collector between two calls.
    return collector.Get();
}

bool FakeBackendAgentComponent::IsActive()
{
    calls.Record("IsActive");
    // Init and Close do not change this, so a test sets the active state itself.
    return active.Get();
}

void FakeBackendAgentComponent::SetAgentControl(IAgentControl* control)
{
    calls.Record("SetAgentControl", {Arg(control != nullptr)});
    // Kept as a plain pointer without ownership; the control must live as long as a test uses it
    // from here.
    agentControl.Set(control);
}

void FakeBackendAgentComponent::SetConnectionListener(IConnectionListener* listener)
{
    calls.Record("SetConnectionListener", {Arg(listener != nullptr)});
    // None of the methods here calls the listener. A test fetches it from connectionListener to
    // report a connection as established or closed.
    connectionListener.Set(listener);
}

} // namespace qs_test
