// CFWOesisV4Impl: the SDK module of the firewall category: reads whether a
// firewall product is on and switches it on or off. It keeps no state, so
// calls may run on several threads.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisModule.h"

class CFWOesisV4Impl : public COesisModule {
public:
    static constexpr int32_t kInterfaceId = 7;

    CFWOesisV4Impl();
    ~CFWOesisV4Impl() override;

    int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) override;

    // The reply's code, or a negative status with status left as it was.
    virtual int GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status);
    virtual int SetFirewallStatus(OesisProductInfo product, bool enable);
};
