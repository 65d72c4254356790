// CAntiVirusV4HealthClassInfoFactory: anti-virus products found by the SDK
// (category 5) with their ids, definition versions, real-time protection and
// last full scan; remediates by scan, definition update and turning real-time
// protection on through CAVRemediationHandler.
#pragma once

#include <list>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"

class CAVRemediationHandler;

namespace VELMAR_COMMON {
// Attributes the class reports.
inline constexpr UINT16 AntiVirusProductVersion = 1;
inline constexpr UINT16 AntiVirusProductVendor = 2;
inline constexpr UINT16 AntiVirusDatFileVersion = 3;
inline constexpr UINT16 AntiVirusDatFileTime = 5;
inline constexpr UINT16 AntiVirusEngineVersion = 6;
inline constexpr UINT16 AntiVirusRTPStatus = 7;
inline constexpr UINT16 AntiVirusLastScanTime = 8;
inline constexpr UINT16 AntiVirusProductId = 17;
inline constexpr UINT16 AntiVirusSignature = 18;
inline constexpr UINT16 AntiVirusVendorId = 19;
// Attributes of the server's evaluation.
inline constexpr UINT16 AntiVirusScan = 9;
inline constexpr UINT16 AntiVirusUpdate = 10;
inline constexpr UINT16 AntiVirusUpgrade = 12;
inline constexpr UINT16 AntiVirusInstallProduct = 13;
inline constexpr UINT16 AntiVirusMissingAttr = 14;
inline constexpr UINT16 AntiVirusSetRTPStatus = 15;
inline constexpr UINT16 AntiVirusEnableUpdateURLDisplay = 16;
} // namespace VELMAR_COMMON

class CAntiVirusV4HealthClassInfoFactory : public CSdkHealthClassInfoFactory {
public:
    explicit CAntiVirusV4HealthClassInfoFactory(CHealthClassInfoConfig* config);
    static const SdkHealthClassTraits kTraits;

    // Ids 17, 18, 19 as far as known; always 0.
    int GetProductIds(const std::string productName, std::list<VELMAR_COMMON::CAttribute>& attributes);
    // Ids 6, 3, 5 of the first definitions entry.
    int32_t GetDefintionVersions(const std::string productName,
                                 std::list<VELMAR_COMMON::CAttribute>& attributes);
    int GetRTPStatus(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    // Empty when the SDK knows no valid time.
    int GetLastScanTime(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    BOOL GetEnableUpdateURLDisplayAttrValue(const VELMAR_COMMON::CApplicationInfo& application) const;

    // 0 absent; the remediation's result when one was asked; -1 otherwise.
    int32_t ProcessScanAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                            CShaMessages& messages, CAVRemediationHandler* handler, BOOL notify);
    int32_t ProcessUpdateAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                              CShaMessages& messages, CAVRemediationHandler* handler, BOOL notify,
                              BOOL showUpdateAddress);
    int32_t ProcessSetRTPStatusAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                    CShaMessages& messages, CAVRemediationHandler* handler, BOOL notify);

    static const VELMAR_COMMON::Logger& logger();

protected:
    void AddClassAttributes(const std::string& productName,
                            VELMAR_COMMON::CApplicationInfo& application) override;
    bool TakeRemediationInterface(CRemediationHandler& handler) override;
    void DropRemediationInterface() override { m_handler = nullptr; }
    void ReadApplicationFlags(const VELMAR_COMMON::CApplicationInfo& application) override;
    bool ProcessClassAttributes(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                CShaMessages& messages, BOOL notify) override;
    std::wstring MissingValueText(int code, const std::wstring& name) const override;

private:
    CAVRemediationHandler* m_handler = nullptr;
    BOOL m_showUpdateAddress = FALSE;
};
