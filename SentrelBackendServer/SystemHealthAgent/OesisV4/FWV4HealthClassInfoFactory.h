// CFirewallV4HealthClassInfoFactory: firewall products found by the SDK
// (category 7) with version, vendor and whether the firewall is on; turns a
// firewall on or off through CFWRemediationHandler when the server asks.
#pragma once

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"

class CFWRemediationHandler;

namespace VELMAR_COMMON {
// Attributes the class reports.
inline constexpr UINT16 FirewallProductVersion = 1;
inline constexpr UINT16 FirewallProductVendor = 2;
inline constexpr UINT16 FirewallStatus = 4;
// Attributes of the server's evaluation.
inline constexpr UINT16 FirewallUpdateStatus = 9;
inline constexpr UINT16 FirewallUpgrade = 16;
inline constexpr UINT16 FirewallInstallProduct = 17;
inline constexpr UINT16 FirewallMissingAttr = 18;
} // namespace VELMAR_COMMON

class CFirewallV4HealthClassInfoFactory : public CSdkHealthClassInfoFactory {
public:
    explicit CFirewallV4HealthClassInfoFactory(CHealthClassInfoConfig* config);
    static const SdkHealthClassTraits kTraits;

    // Id 4: one byte, 1 when the firewall is on.
    int32_t GetProductStatus(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    // 0 absent; the remediation's result when one was asked; -1 otherwise
    // (an empty value is malformed: logged, nothing switched).
    int32_t ProcessStatusAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                              CShaMessages& messages, CFWRemediationHandler* handler, BOOL notify);

    static const VELMAR_COMMON::Logger& logger();

protected:
    void AddClassAttributes(const std::string& productName,
                            VELMAR_COMMON::CApplicationInfo& application) override;
    bool TakeRemediationInterface(CRemediationHandler& handler) override;
    void DropRemediationInterface() override { m_handler = nullptr; }
    bool ProcessClassAttributes(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                CShaMessages& messages, BOOL notify) override;
    std::wstring MissingValueText(int code, const std::wstring& name) const override;

private:
    CFWRemediationHandler* m_handler = nullptr;
};
