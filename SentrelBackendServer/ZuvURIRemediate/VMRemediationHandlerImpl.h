// CVirtualMachineRemediationHandlerImpl: stops or pauses every running guest
// virtual machine, through the per-user helper first and through the SDK when
// the helper is not run, prints nothing or prints no reply document. The
// output string names the guests left running, joined by ", ".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"

namespace VELMAR_COMMON {
class Logger;
}

class CVirtualMachineV4Helper;

class CVirtualMachineRemediationHandlerImpl : public CVirtualMachineRemediationHandler {
public:
    static constexpr HRESULT kMissingHelper = static_cast<HRESULT>(0x80000002u);
    static constexpr HRESULT kMissingInterface = static_cast<HRESULT>(0x80000005u);
    static constexpr HRESULT kFailure = static_cast<HRESULT>(0x80000008u);

    CVirtualMachineRemediationHandlerImpl();
    ~CVirtualMachineRemediationHandlerImpl() override;
    CVirtualMachineRemediationHandlerImpl(const CVirtualMachineRemediationHandlerImpl&) = delete;
    CVirtualMachineRemediationHandlerImpl& operator=(const CVirtualMachineRemediationHandlerImpl&) = delete;

    // 0 every guest stopped (or none), 1 some left running (named in output),
    // 0x80000002 without the SDK helper, other negative values failures.
    uint32_t StopGuestVirtualMachinesV4(BOOL notify, std::wstring& output) override;
    uint32_t PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& output) override;

    // 0 with a guest, 1 without, 0x80000005 without the SDK helper,
    // 0x80000008 when the SDK listing fails.
    HRESULT GetGuestVirtualMachineInfoListV4(BOOL, std::vector<OesisVirtualMachineInfo>& guests);

    static const VELMAR_COMMON::Logger& logger();

private:
    struct Action;
    HRESULT Change(const Action& action, BOOL notify, std::wstring& output);

    std::unique_ptr<CVirtualMachineV4Helper> m_vmHelper;
};
