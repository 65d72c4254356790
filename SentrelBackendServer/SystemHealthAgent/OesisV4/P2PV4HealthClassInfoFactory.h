// CP2PV4HealthClassInfoFactory: peer-to-peer products found by the SDK
// (category 1) with version, vendor and whether they run; terminates a
// product through the SDK facade itself when the server asks (no
// remediation interface is needed).
#pragma once

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"

namespace VELMAR_COMMON {
inline constexpr UINT16 P2PProductVersion = 1;
inline constexpr UINT16 P2PProductVendor = 2;
inline constexpr UINT16 P2PProductStatus = 3;
// Of the server's evaluation: its presence asks for termination.
inline constexpr UINT16 P2PAppTerminate = 4;
} // namespace VELMAR_COMMON

class CP2PV4HealthClassInfoFactory : public CSdkHealthClassInfoFactory {
public:
    explicit CP2PV4HealthClassInfoFactory(CHealthClassInfoConfig* config);
    static const SdkHealthClassTraits kTraits;

    // Id 3: one byte, 1 while the product runs.
    int32_t GetProductStatus(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    // 0 absent; the SDK's result when terminated; negative otherwise.
    int32_t ProcessTerminateAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                 CShaMessages& messages);

    static const VELMAR_COMMON::Logger& logger();

protected:
    void AddClassAttributes(const std::string& productName,
                            VELMAR_COMMON::CApplicationInfo& application) override;
    bool TakeRemediationInterface(CRemediationHandler&) override { return true; }
    void DropRemediationInterface() override {}
    bool ProcessClassAttributes(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                CShaMessages& messages, BOOL notify) override;
    std::wstring MissingValueText(int, const std::wstring&) const override { return std::wstring(); }
};
