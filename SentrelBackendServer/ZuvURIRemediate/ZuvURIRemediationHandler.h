// CZuvURIRemediationHandler: the one object that implements every remediation
// interface, by forwarding each operation to the implementation object of its
// kind. An implementation that is not there is logged and answered as a
// failure. VELMAR_COMMON::LogLvlUtil makes a logger quiet for one call.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"

class IZuvURIRemediationCallBack;

namespace VELMAR_COMMON {

// With notify false: the logger logs errors only until the scope ends, then
// gets back the level it had of its own (none included).
class LogLvlUtil {
public:
    LogLvlUtil(const Logger& logger, BOOL notify);
    ~LogLvlUtil();
    LogLvlUtil(const LogLvlUtil&) = delete;
    LogLvlUtil& operator=(const LogLvlUtil&) = delete;

private:
    BOOL m_notify;
    std::optional<LogLevel> m_savedLevel;
    const Logger& m_logger;
};

} // namespace VELMAR_COMMON

// The patch installation takes the progress callback as its last argument.
class CPatchMgmtRemediationHandlerImplIf {
public:
    virtual ~CPatchMgmtRemediationHandlerImplIf() = default;
    virtual HRESULT InstallMissingPatchesV4(const std::string& productName, const int32_t& searchCriteria,
                                            const OesisPatchAgentPatchesList& missingPatches,
                                            const int32_t& patchCount, BOOL notify,
                                            IZuvURIRemediationCallBack* callback) = 0;
};

// The implementation objects of a composite, one per kind; null = missing.
struct CRemediationImplementations {
    std::unique_ptr<CAVRemediationHandler> antiVirus;
    std::unique_ptr<CFWRemediationHandler> firewall;
    std::unique_ptr<CUSBDevicesRemediationHandler> usb;
    std::unique_ptr<CNetConnRemediationHandler> netConn;
    std::unique_ptr<CVirtualMachineRemediationHandler> virtualMachine;
    std::unique_ptr<CPatchMgmtRemediationHandlerImplIf> patch;

    // Every implementation this build has.
    static CRemediationImplementations Default();
};

class CZuvURIRemediationHandler : public CAVRemediationHandler,
                                  public CFWRemediationHandler,
                                  public CUSBDevicesRemediationHandler,
                                  public CNetConnRemediationHandler,
                                  public CVirtualMachineRemediationHandler,
                                  public CPatchMgmtRemediationHandler {
public:
    CZuvURIRemediationHandler();
    explicit CZuvURIRemediationHandler(CRemediationImplementations implementations);
    ~CZuvURIRemediationHandler() override;
    CZuvURIRemediationHandler(const CZuvURIRemediationHandler&) = delete;
    CZuvURIRemediationHandler& operator=(const CZuvURIRemediationHandler&) = delete;

    // Waits for an IP address first (up to 30 checks, 32 s of sleep).
    int32_t VirusDefinitionFileUpdateV4(std::string productName, BOOL notify) override;
    int32_t FullSystemScanV4(std::string productName, BOOL notify) override;
    int32_t SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable) override;
    uint32_t EjectUSBMassStorageDevices(BOOL notify, std::wstring& message) override;
    uint32_t DisconnectNetworkConnections(BOOL notify, std::list<std::wstring> connections,
                                          std::wstring& disconnected, std::wstring& failed) override;
    HRESULT InstallMissingPatchesV4(const std::string& productName, const int32_t& searchCriteria,
                                    const OesisPatchAgentPatchesList& missingPatches,
                                    const int32_t& patchCount, BOOL notify) override;
    // Only the first non-null callback is kept.
    virtual void SetRemediationCallback(IZuvURIRemediationCallBack* callback);
    uint32_t StopGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override;
    uint32_t PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override;
    int32_t SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable) override;

    // True at the first interface with an IP address.
    static bool HasIPAddress();

    static const VELMAR_COMMON::Logger& logger();

protected:
    IZuvURIRemediationCallBack* GetRemediationCallback() const { return m_callback.load(); }

private:
    CRemediationImplementations m_impl;
    std::atomic<IZuvURIRemediationCallBack*> m_callback{nullptr};
};
