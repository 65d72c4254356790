// CVMOesisV4Impl: the SDK module of the virtual-machine category: whether
// the Mac itself is virtual, the guests a hypervisor product knows, a
// guest's state and a change of it (the action text is passed through). It
// keeps no state, so calls may run on several threads.
#pragma once

#include <string>

#include "OesisSDKWrapper/OesisBase/OesisModule.h"
#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"

class CVMOesisV4Impl : public COesisModule {
public:
    static constexpr int32_t kInterfaceId = 14;

    CVMOesisV4Impl();
    ~CVMOesisV4Impl() override;

    int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) override;

    // Each returns the reply's code, or a negative status with the caller's
    // record left as it was.
    virtual int IsMachineVirtual(OesisVirtualMachineHostInfo& host);
    // Replaces the list with the reply's signature and guests.
    virtual int GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list);
    // Sets the machine's state text as received and its state from it.
    virtual int GetVirtualMachineState(OesisProductInfo product, OesisVirtualMachineInfo& machine);
    // The machine is named by the signature and id of an earlier list.
    virtual int ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action, bool synchronize);
};
