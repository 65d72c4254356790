#include "SentrelBackendServer/ZuvURIRemediate/FWRemediationHandlerImpl.h"

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/ZuvURIRemediate/ProductLookup.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "common/SystemUtils/StringUtils.h"

namespace {

constexpr int kFirewall = 7;
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80000003u);

} // namespace

const VELMAR_COMMON::Logger& CFWRemediationHandlerImpl::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate.FWRemediationHandlerImpl");
    return s_log;
}

OesisProductInfo CFWRemediationHandlerImpl::GetProductInfoV4(const std::wstring& productName, int category)
{
    return LookUpDetectedProduct(logger(), productName, category);
}

int32_t CFWRemediationHandlerImpl::SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable)
{
    VELMAR_COMMON::LogLvlUtil quiet(logger(), notify);
    const std::wstring name = StringUtils::convertStringToWideString(productName);
    if (name.empty()) {
        QS_LOG_ERROR(logger(), L"SetFirewallStatusV4: Invalid argument - empty product name");
        return -3;
    }
    const OesisProductInfo product = GetProductInfoV4(name, kFirewall);
    if (product.m_signature == -1)
        return kInvalidArgument;
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(), L"SetFirewallStatusV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    const bool on = enable != 0;
    const int32_t result = sdk->SetFirewallStatus(product, on);
    if (result < 0) {
        QS_LOG_INFO(logger(), L"SetFirewallStatusV4: Cannot turn "
                                  << (on ? L"on" : L"off") << L" firewall of " << name << L". Error - "
                                  << result);
    } else {
        QS_LOG_INFO(logger(),
                    L"SetFirewallStatusV4: Turned " << (on ? L"on" : L"off") << L" firewall of " << name);
    }
    return result;
}
