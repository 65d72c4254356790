// CVirtualMachineV4HealthClassInfoFactory: whether the Mac itself runs in a
// virtual machine (pseudo-application "MacVirtualMachines"), and the running
// guest machines on this Mac, looked for through the per-user helper only
// when the SDK detects a virtualisation product (category 14). On the
// server's evaluation it reports host and guest decisions and asks the
// remediation to stop or pause the running guests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

class COesisSDKWrapper;
class CVirtualMachineV4Helper;
class CVirtualMachineRemediationHandler;

namespace VELMAR_COMMON {
// Attributes the class reports.
inline constexpr UINT16 IsHostVirtualMachine = 1;
inline constexpr UINT16 HostVMProductName = 2;
inline constexpr UINT16 GuestVMName = 3;
inline constexpr UINT16 GuestVMState = 4;
inline constexpr UINT16 GuestVMHyperVisorType = 5;
inline constexpr UINT16 GuestVMPath = 8;
inline constexpr UINT16 GuestVMProductName = 10;
// Attributes of the server's evaluation.
inline constexpr UINT16 AllowHostVirtualMachine = 11;
inline constexpr UINT16 AllowGuestVirtualMachines = 12;
inline constexpr UINT16 GuestVMRemediationAction = 13;
} // namespace VELMAR_COMMON

class CVirtualMachineV4HealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    explicit CVirtualMachineV4HealthClassInfoFactory(CHealthClassInfoConfig* config);
    ~CVirtualMachineV4HealthClassInfoFactory() override;
    CVirtualMachineV4HealthClassInfoFactory(const CVirtualMachineV4HealthClassInfoFactory&) = delete;
    CVirtualMachineV4HealthClassInfoFactory&
    operator=(const CVirtualMachineV4HealthClassInfoFactory&) = delete;

    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& record) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& evaluation, UINT8 sohVersion,
                                  BOOL remediate, CShaMessages& messages,
                                  CRemediationHandler& handler) override;
    // The next GetHealth refreshes and detects.
    void resetCache() override;

    int32_t GetIsHostVirtualMachine(VELMAR_COMMON::CAttribute& isHostVm,
                                    VELMAR_COMMON::CAttribute& hostVmProduct);
    int32_t UpdateVirtualMachineApps();
    // 0 with at least one guest, else 1; never throws.
    HRESULT GetGuestVMList(std::vector<OesisVirtualMachineInfo>& guests);
    int32_t GetGuestVMInfo(OesisVirtualMachineInfo guest, VELMAR_COMMON::CApplicationInfo& application);

    HRESULT ProcessAllowHostVirtualMachineAttr(const VELMAR_COMMON::CApplicationInfo& application,
                                               BOOL allowed, CShaMessages& messages,
                                               CVirtualMachineRemediationHandler* handler, BOOL notify);
    HRESULT ProcessAllowGuestVirtualMachinesAttr(const VELMAR_COMMON::CApplicationInfo& application,
                                                 BOOL allowed, CShaMessages& messages,
                                                 CVirtualMachineRemediationHandler* handler, BOOL notify);
    HRESULT ProcessGuestVMRemediationActionAttr(const VELMAR_COMMON::CApplicationInfo& application,
                                                BOOL allowed, CShaMessages& messages,
                                                CVirtualMachineRemediationHandler* handler, BOOL notify);

    // "name product version", the name of a guest's application.
    static std::string GuestApplicationName(const OesisVirtualMachineInfo& guest);
    static const VELMAR_COMMON::Logger& logger();

    static constexpr int kRefreshAfter = 59; // seconds
    static constexpr int kDetectAfter = 60;

private:
    using Steady = std::chrono::steady_clock;

    std::shared_ptr<COesisSDKWrapper> m_pOesisSDKWrapper;
    const std::wstring m_hostAppName = L"MacVirtualMachines";
    VELMAR_COMMON::CHealthClassInfo m_cachedRecord;
    std::optional<Steady::time_point> m_lastRefresh;
    std::optional<Steady::time_point> m_lastDetection;
    std::map<std::string, OesisProductInfo> m_products;
    std::unique_ptr<CVirtualMachineV4Helper> m_vmHelper;
};
