// CFWRemediationHandlerImpl: turns the firewall of a detected firewall
// product (SDK category 7) on or off. Keeps no state; every call detects
// afresh.
#pragma once

#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"

class CFWRemediationHandlerImpl : public CFWRemediationHandler {
public:
    // The SDK's result (0 or more: done); -3 empty name, 0x80000003 no
    // detected product of that name, -1 no facade, else the SDK's failure.
    int32_t SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable) override;

    static OesisProductInfo GetProductInfoV4(const std::wstring& productName, int category);
    static const VELMAR_COMMON::Logger& logger();
};
