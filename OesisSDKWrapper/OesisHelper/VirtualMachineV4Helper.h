// CVirtualMachineV4Helper: the virtual-machine probe over the SDK facade:
// whether the Mac itself is virtual, the installed virtualisation products,
// their guests, and stopping or pausing the running guests. It keeps only
// the facade pointer taken at construction and takes no lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"

class COesisSDKWrapper;

class CVirtualMachineV4Helper {
public:
    static constexpr int32_t kNoFacade = static_cast<int32_t>(0x80000008);
    // Results of a state change: every guest in the present state changed
    // (or none was), or at least one did not.
    static constexpr int32_t kAllChanged = 1;
    static constexpr int32_t kSomeNotChanged = 3;

    CVirtualMachineV4Helper();

    // The facade's result.
    int32_t IsMachineVirtual(OesisVirtualMachineHostInfo& host);
    // 0 when a product was detected, else the facade's result.
    int32_t GetVirtualMachineAppList(std::vector<OesisProductInfo>& products);
    // Replaces guests with those of every product whose list could be read;
    // 0, or -1 without a facade.
    int32_t GetGuestVMInfoList(std::vector<OesisVirtualMachineInfo>& guests);
    // Running guests to shut down (stop) or suspended (pause).
    int32_t StopGuestVirtualMachines(std::vector<OesisVirtualMachineInfo> guests,
                                     std::list<std::wstring>& notChanged);
    int32_t PauseGuestVirtualMachines(std::vector<OesisVirtualMachineInfo> guests,
                                      std::list<std::wstring>& notChanged);
    // Guests in presentState are asked to change to targetState (1 to 3);
    // notChanged gets "name (product)" for each refusal. -1 for a target
    // outside 1 to 3, without an SDK call.
    int32_t ChangeGuestVirtualMachinesState(std::vector<OesisVirtualMachineInfo> guests, int32_t presentState,
                                            int32_t targetState, std::list<std::wstring>& notChanged);

private:
    // Running guests to targetState, with the outcome logged under operation.
    int32_t ChangeRunningGuests(std::vector<OesisVirtualMachineInfo> guests, int32_t targetState,
                                std::list<std::wstring>& notChanged, const wchar_t* operation,
                                const wchar_t* verb, const wchar_t* done);

    std::shared_ptr<COesisSDKWrapper> m_pOesisSDKWrapper;
};
