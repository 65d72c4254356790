// MAC_AGENT::CMacAgentRemediationHandler: the remediation handler the health
// processor hands to every evaluation with auto-remediation. No remediation
// action is built into the posture service yet: every operation logs that it
// was not done and answers failure. The progress sink given with
// SetRemediationCallback is kept for the actions to report through.
#pragma once

#include <atomic>

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"

class IZuvURIRemediationCallBack;

namespace MAC_AGENT {

class CMacAgentRemediationHandler : public CAVRemediationHandler,
                                    public CFWRemediationHandler,
                                    public CUSBDevicesRemediationHandler,
                                    public CNetConnRemediationHandler,
                                    public CVirtualMachineRemediationHandler {
public:
    CMacAgentRemediationHandler() = default;
    ~CMacAgentRemediationHandler() override = default;

    int32_t VirusDefinitionFileUpdateV4(std::string productName, BOOL notify) override;
    int32_t FullSystemScanV4(std::string productName, BOOL notify) override;
    int32_t SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable) override;
    int32_t SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable) override;
    uint32_t EjectUSBMassStorageDevices(BOOL notify, std::wstring& message) override;
    uint32_t DisconnectNetworkConnections(BOOL notify, std::list<std::wstring> connections,
                                          std::wstring& disconnected, std::wstring& failed) override;
    uint32_t StopGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override;
    uint32_t PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override;

    // Null allowed: no progress is reported.
    void SetRemediationCallback(IZuvURIRemediationCallBack* callback) { m_callback.store(callback); }

protected:
    IZuvURIRemediationCallBack* GetRemediationCallback() const { return m_callback.load(); }

private:
    std::atomic<IZuvURIRemediationCallBack*> m_callback{nullptr};
};

} // namespace MAC_AGENT
