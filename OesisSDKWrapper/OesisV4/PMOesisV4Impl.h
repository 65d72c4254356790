// CPMOesisV4Impl: the SDK module of the patch-management category: whether
// a patch agent is on, the patches it reports missing, switching it on or
// off and asking it to install patches. It keeps no state, so calls may run
// on several threads.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisModule.h"
#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"

class CPMOesisV4Impl : public COesisModule {
public:
    static constexpr int32_t kInterfaceId = 12;

    CPMOesisV4Impl();
    ~CPMOesisV4Impl() override;

    int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) override;

    // Each returns the reply's code, or a negative status with the
    // out-argument left as it was.
    virtual int GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state);
    // On success the list's signature is the reply's, always -1.
    virtual int GetPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList& list);
    virtual int SetPatchAgentState(OesisProductInfo product, bool enable);
    // Sends each patch as its six descriptive members (no identifiers), and
    // "patches" null for an empty list. Success means the installation was
    // started; the module does not wait for it.
    virtual int InstallPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList patches);
};
