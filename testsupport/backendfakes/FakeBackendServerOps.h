// A recording CBackendServerOpsIf: every operation is logged as
// "<operation>(<args>)" in call order (client-id bookkeeping and validation
// excepted) and answers what the test scripted. Validation follows the
// core's rule against the client ids given with AddClientId.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "common/Connection/Connection.h"

namespace qs_test {

// Most operations go through Record, which logs the call and looks up its scripted number in one
// locked step; bool operations turn any nonzero number into true. Operations that answer text or
// an evaluation take it from the public fields, which are read without the lock and so have to be
// filled before another thread calls in. Client ids live in a map of their own, and
// ValidateMessageRequest only looks up the id there before the real
// CBackendServerCore::ValidateRequest decides.
class FakeBackendServerOps : public CBackendServerOpsIf {
public:
    // Returns a copy made under the lock, so a test can go through it while other threads still
    // log calls.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Forgets the log only; scripted results and client ids stay in force.
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // The int or bool (0/1) result of an operation from now on (0 unless set).
    void Script(const std::string& operation, int result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The key is the bare operation name, such as "BounceInterface", without parentheses or
        // arguments, so one result holds for every argument. A name that no operation records has
        // no effect.
        m_results[operation] = result;
    }

    // Scripted values of the operations that answer more than a number.
    REZHealthEvaluationResponse evaluation;
    std::string healthStatus;
    std::string sdkType;
    std::string sdkVersion;
    std::string machineType;
    std::string libraryUpdateMessage;
    std::string lastHealthCheckResult;
    // Not owned: the test keeps the object alive for as long as the code under test may use it.
    IZuvURIRemediationCallBack* remediateCallBack = nullptr;

    void NetworkInterfaceChangeNotification() override { Record("NetworkInterfaceChangeNotification"); }
    void HealthStatusChangeNotification() override { Record("HealthStatusChangeNotification"); }
    bool GetLastHealthCheckResult(std::string& result) override
    {
        // The text is handed out even when the scripted result is 0 and the call returns false.
        result = lastHealthCheckResult;
        return Record("GetLastHealthCheckResult") != 0;
    }
    void AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome) override
    {
        std::string texts;
        // Joins the messages with "|" and narrows them character by character, which preserves
        // plain ASCII text only. Success true, healthy false and the messages "a" and "b" are
        // logged as "AutoRemediationStatusNotification(true,false,a|b)".
        for (const std::wstring& m : outcome.messages)
            texts += (texts.empty() ? "" : "|") + std::string(m.begin(), m.end());
        Record("AutoRemediationStatusNotification",
               Flag(outcome.success) + "," + Flag(outcome.healthy) + "," + texts);
    }
    bool StartHealthDataCollection() override { return Record("StartHealthDataCollection") != 0; }
    std::string GetHealthStatus() override
    {
        Record("GetHealthStatus");
        return healthStatus;
    }
    bool IsHealthStateChanged() override { return Record("IsHealthStateChanged") != 0; }
    REZHealthEvaluationResponse ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                      const std::string& language) override
    {
        Record("ProcessHealthResponse", sohr + "," + Flag(remediate) + "," + language);
        return evaluation;
    }
    int BounceInterface(const std::string& name) override { return Record("BounceInterface", name); }
    int ManageInterfaces(const std::list<std::string>& names, const ConnectionSPtr& connection,
                         bool manage) override
    {
        // Names are joined with a space, because the comma separates the arguments: en0 and en1 on
        // connection 3 with manage true give "ManageInterfaces(en0 en1,conn3,true)". An empty list
        // leaves nothing before the first comma.
        std::string list;
        for (const std::string& n : names)
            list += (list.empty() ? "" : " ") + n;
        return Record("ManageInterfaces", list + "," + Conn(connection) + "," + Flag(manage));
    }
    int BounceManaged(const ConnectionSPtr& connection) override
    {
        return Record("BounceManaged", Conn(connection));
    }
    void HandleAuthServerReachable(const std::string& server, bool reachable) override
    {
        Record("HandleAuthServerReachable", server + "," + Flag(reachable));
    }
    bool SetMissingPatchesInstallationResult(bool installed) override
    {
        return Record("SetMissingPatchesInstallationResult", Flag(installed)) != 0;
    }
    int ProcessNetworkDisconnect(const ConnectionSPtr& connection) override
    {
        return Record("ProcessNetworkDisconnect", Conn(connection));
    }
    void SetInterfaceBounceDelay(const int& minutes) override
    {
        Record("SetInterfaceBounceDelay", std::to_string(minutes));
    }
    void GetOesisSDKTypeAndVersion(std::string& type, std::string& version) override
    {
        Record("GetOesisSDKTypeAndVersion");
        type = sdkType;
        version = sdkVersion;
    }
    void GetHostMachineType(std::string& type) override
    {
        Record("GetHostMachineType");
        type = machineType;
    }
    int InstallAgentLibraryUpdate(const std::string& path, const std::string& args,
                                  const std::string& version, std::string& message) override
    {
        // Set whatever the scripted result is, so a failing update can carry a message as well.
        message = libraryUpdateMessage;
        return Record("InstallAgentLibraryUpdate", path + "," + args + "," + version);
    }
    // Answers the pointer directly, with no log entry and no scripted result.
    IZuvURIRemediationCallBack* GetRemediateCallBack() override { return remediateCallBack; }
    int GetNumberOfConnectedClients() override { return Record("GetNumberOfConnectedClients"); }

    void AddClientId(int connectionId, const std::string& clientId) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second id for the same connection replaces the first.
        m_clientIds[connectionId] = clientId;
    }
    void RemoveClientId(int connectionId) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientIds.erase(connectionId);
    }
    bool ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage* request,
                                bool checkTimestamp, int maxAgeSeconds) override
    {
        // Stays empty when the connection has no registered id, and is passed on to
        // ValidateRequest like that.
        std::string registered;
        {
            // The id is copied out and the lock released before validation, so a RemoveClientId on
            // another thread can't pull the string away while it is in use.
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_clientIds.find(connectionId);
            if (it != m_clientIds.end())
                registered = it->second;
        }
        return CBackendServerCore::ValidateRequest(registered, request, checkTimestamp, maxAgeSeconds);
    }

private:
    static std::string Flag(bool value) { return value ? "true" : "false"; }
    // Null is checked first because GetConnId needs a real connection; a null one is logged as
    // "none", connection 3 as "conn3".
    static std::string Conn(const ConnectionSPtr& connection)
    {
        return connection.null() ? "none" : "conn" + std::to_string(connection->GetConnId());
    }
    // Takes m_mutex itself, and that mutex is not recursive, so callers must not hold it. An
    // operation without a scripted result yields 0, which the bool operations report as false.
    int Record(const std::string& operation, const std::string& args = "")
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(operation + "(" + args + ")");
        auto it = m_results.find(operation);
        return it == m_results.end() ? 0 : it->second;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, int> m_results;
    std::map<int, std::string> m_clientIds;
};

} // namespace qs_test
