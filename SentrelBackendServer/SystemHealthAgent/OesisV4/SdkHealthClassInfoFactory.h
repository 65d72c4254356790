// CSdkHealthClassInfoFactory: the frame every health class backed by the
// anti-malware SDK shares. It detects the class's products through the SDK
// facade, keeps them by name, collects each product's attributes (the class's
// getters), caches the record it reports, and processes the server's
// evaluation application by application: the quarantine message, the common
// installation, missing-value and upgrade attributes, then the class's own.
// A class gives its constants (SdkHealthClassTraits) and its hooks.
//
// Cache ages are whole seconds of the steady clock. Calls into one object
// must not overlap; the engine serialises them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

class COesisSDKWrapper;

struct SdkHealthClassTraits {
    // Which reported products a refresh leaves out (besides those without
    // attributes): fewer attributes than last time, or that and at most two.
    enum class DropRule { EmptyOnly, Fewer, FewerAndAtMostTwo };

    uint32_t classId;
    const char* jsonClassName;
    int32_t category;
    const wchar_t* className;  // "CAntiVirusV4HealthClassInfoFactory"
    const wchar_t* statusWord; // "AntiVirus": "Status of AntiVirus Health Class"
    // How the collection lines name the class's products.
    const wchar_t* listWord;      // "AntiVirus Application list": "Not updating <it> using V4."
    const wchar_t* detectWord;    // "Antivirus Apps": "Failed to detect installed <it> using V4."
    const wchar_t* addedWord;     // "AntiVirus application": "Adding <it> <name>"
    const wchar_t* ignoredWord;   // "AntiVirus application": "Ignoring <it> <name> due to ..."
    bool addedWithCount;          // "Adding <it> <name>. Number of attributes - <n>"
    bool versionsApart;           // "V4 SDK Version - " and "V4 Resource Version - " on lines of their own
    const wchar_t* interfaceName; // "AVRemediationHandler"; null: none is needed
    int refreshAfter;             // seconds
    int detectAfter;              // seconds
    UINT16 versionId;             // 0: the class has no such attribute
    UINT16 vendorId;
    UINT16 installId;
    UINT16 missingId;
    UINT16 upgradeId;
    int32_t headerText;
    DropRule dropRule;
    bool readsQuarantine;
};

class CSdkHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& record) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& evaluation, UINT8 sohVersion,
                                  BOOL remediate, CShaMessages& messages,
                                  CRemediationHandler& handler) override;
    // The next GetHealth refreshes and detects.
    void resetCache() override;

    // Name, status 0 and the attributes the class's getters give; always 0.
    HRESULT GetApplicationInfo(const std::string productName, VELMAR_COMMON::CApplicationInfo& application);
    // The detected product's texts as they are; -6 for an unknown product.
    int32_t GetProductVersion(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    int32_t GetProductVendor(const std::string productName, VELMAR_COMMON::CAttribute& attribute);

    BOOL GetEnableRemediationAttrValue(const VELMAR_COMMON::CApplicationInfo& application) const;
    BOOL GetEnableNotificationAttrValue(const VELMAR_COMMON::CApplicationInfo& application) const;
    // 0 when the attribute is absent, -1 when it was handled.
    int ProcessInstallProductAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);
    int ProcessMissingAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);
    int ProcessUpgradeAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);

    const SdkHealthClassTraits& traits() const { return m_traits; }

protected:
    CSdkHealthClassInfoFactory(const SdkHealthClassTraits& traits, const VELMAR_COMMON::Logger& log,
                               CHealthClassInfoConfig* config);

    // Applications the class reports before its products (none by default).
    virtual void AddLeadingApplications(VELMAR_COMMON::CHealthClassInfo&) {}
    // The class's attribute getters after version and vendor.
    virtual void AddClassAttributes(const std::string& productName,
                                    VELMAR_COMMON::CApplicationInfo& application) = 0;
    // Takes the class's interface from the handler; false when it has none.
    virtual bool TakeRemediationInterface(CRemediationHandler& handler) = 0;
    virtual void DropRemediationInterface() = 0;
    // Flags the class reads per unhealthy application besides the two common ones.
    virtual void ReadApplicationFlags(const VELMAR_COMMON::CApplicationInfo&) {}
    // The class's own handlers in order; false when one returned a negative value.
    virtual bool ProcessClassAttributes(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                        CShaMessages& messages, BOOL notify) = 0;
    // The text for a missing-value code, with the application name.
    virtual std::wstring MissingValueText(int code, const std::wstring& name) const = 0;

    // The detection GetHealth runs when the product list is old: 0 or more,
    // or the failure GetHealth returns. The frame's logs begin "GetHealth".
    virtual HRESULT Detect();
    // Empties the product map and fills it with the SDK's products of the
    // class's category: the SDK's result, or 0x80000008 without an adapter or
    // when the SDK failed (the map stays empty). Its logs begin with caller.
    HRESULT UpdateProductList(const wchar_t* caller);

    const OesisProductInfo* FindProduct(const std::string& productName) const;
    // A single getter's attribute goes in on a result of 0 or more.
    static void AddOnSuccess(int32_t result, const VELMAR_COMMON::CAttribute& attribute,
                             VELMAR_COMMON::CApplicationInfo& application);
    const VELMAR_COMMON::Logger& log() const { return m_log; }
    // The next GetHealth refreshes (the product list keeps its own age).
    void ExpireRecord() { m_lastRefresh.reset(); }

    std::shared_ptr<COesisSDKWrapper> m_pOesisSDKWrapper;

private:
    using Steady = std::chrono::steady_clock;
    bool Dropped(const std::string& name, size_t count) const;

    const SdkHealthClassTraits& m_traits;
    const VELMAR_COMMON::Logger& m_log;
    VELMAR_COMMON::CHealthClassInfo m_cachedRecord;
    std::optional<Steady::time_point> m_lastRefresh;
    std::optional<Steady::time_point> m_lastDetection;
    std::unordered_map<std::string, OesisProductInfo> m_products;
};
