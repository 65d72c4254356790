// A remediation handler that implements every per-class interface without
// touching the machine: each call is logged as "<operation>(<args>)" and
// answers the scripted result of its operation (0 unless set).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/SystemUtils/StringUtils.h"

namespace qs_test {

// Each override flattens its arguments into one comma-separated string and passes it with its own
// name to the private Call, which does the logging and the lookup under a single lock. The
// operation name is therefore both the log prefix and the key that Script must use, spelled
// exactly like the method.
class RecordingRemediationHandler : public CAVRemediationHandler,
                                    public CFWRemediationHandler,
                                    public CUSBDevicesRemediationHandler,
                                    public CVirtualMachineRemediationHandler,
                                    public CNetConnRemediationHandler {
public:
    // Result and out-text that operation answers from now on.
    void Script(const std::string& operation, int64_t result, std::wstring outText = L"")
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces the whole entry, so scripting a result without a text also drops a text set
        // earlier. An entry is not used up by a call; it answers until it is scripted again.
        m_results[operation] = {result, std::move(outText)};
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    int32_t VirusDefinitionFileUpdateV4(std::string product, BOOL notify) override
    {
        return static_cast<int32_t>(Call("VirusDefinitionFileUpdateV4", product + "," + Flag(notify)));
    }
    int32_t FullSystemScanV4(std::string product, BOOL notify) override
    {
        return static_cast<int32_t>(Call("FullSystemScanV4", product + "," + Flag(notify)));
    }
    int32_t SetRTPStatusV4(std::string product, BOOL notify, BOOL enable) override
    {
        return static_cast<int32_t>(
            Call("SetRTPStatusV4", product + "," + Flag(notify) + "," + Flag(enable)));
    }
    int32_t SetFirewallStatusV4(std::string product, BOOL notify, BOOL enable) override
    {
        return static_cast<int32_t>(
            Call("SetFirewallStatusV4", product + "," + Flag(notify) + "," + Flag(enable)));
    }
    uint32_t EjectUSBMassStorageDevices(BOOL notify, std::wstring& message) override
    {
        // The caller's message is overwritten on each call, with an empty string if no text was
        // scripted. The cast to unsigned turns a scripted -1 into 4294967295.
        return static_cast<uint32_t>(Call("EjectUSBMassStorageDevices", Flag(notify), &message));
    }
    uint32_t StopGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override
    {
        return static_cast<uint32_t>(Call("StopGuestVirtualMachinesV4", Flag(notify), &message));
    }
    uint32_t PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override
    {
        return static_cast<uint32_t>(Call("PauseGuestVirtualMachinesV4", Flag(notify), &message));
    }
    uint32_t DisconnectNetworkConnections(BOOL notify, std::list<std::wstring> connections,
                                          std::wstring& disconnected, std::wstring& failed) override
    {
        std::string names;
        // Each name brings its own leading comma, so two connections "a" and "b" with notify set
        // are logged as "DisconnectNetworkConnections(1,a,b)", and an empty list as
        // "DisconnectNetworkConnections(1)".
        for (const std::wstring& name : connections)
            names += "," + StringUtils::convertWideStringToString(name);
        // The scripted text goes to disconnected only; failed comes back empty whatever was
        // scripted.
        failed.clear();
        return static_cast<uint32_t>(
            Call("DisconnectNetworkConnections", Flag(notify) + names, &disconnected));
    }

private:
    struct Scripted {
        int64_t result = 0;
        std::wstring outText;
    };
    static std::string Flag(BOOL value) { return value ? "1" : "0"; }
    int64_t Call(const std::string& operation, const std::string& args, std::wstring* out = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(operation + "(" + args + ")");
        // Looking up an operation that was never scripted inserts a default entry, which yields
        // result 0 and an empty text.
        const Scripted scripted = m_results[operation];
        // Operations without an out-text pass no pointer, so a text scripted for them has no
        // effect.
        if (out != nullptr)
            *out = scripted.outText;
        return scripted.result;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, Scripted> m_results;
    std::vector<std::string> m_calls;
};

} // namespace qs_test
