// CHealthFactoryEx: the health check engine, a process-wide singleton. It owns
// the configuration store and one object per health class (native ones, and
// the ones backed by the anti-malware SDK), builds the health request from
// every class, hands each class its verdict, and keeps the result JSON of the
// last evaluation. Collection and evaluation are serialised by the caller and
// never overlap a load or unload of the SDK. The class maps are guarded by
// the SDK lock, which the callers from other threads (a patch result, a cache
// reset) hold across their calls into a class, so an unload waits for them;
// the two stored results carry locks of their own. Lock order: the SDK lock,
// then a class's own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "JSONWrapper/messaging/MessageObj.h"
#include "common/SoHFactory/HealthRecords.h"

class CHealthClassInfoConfig;
class CHealthClassInfoFactory;
class CRemediationHandler;
class CShaMessages;
class COesisSDKWrapper;
using OesisSettingsMap = std::map<std::wstring, JSON_WRAPPER::ValueObj>;

// What the patch-management class offers beyond the class interface.
class CMissingPatchesInstallationResultSink {
public:
    virtual ~CMissingPatchesInstallationResultSink() = default;
    virtual bool SetMissingPatchesInstallationResult(bool installed) = 0;
};

class CHealthFactoryEx {
public:
    using ClassMap = std::map<VELMAR_COMMON::tagHealthClassType, CHealthClassInfoFactory*>;
    // Creates and registers the health classes of a new engine.
    using ClassRegistrar = void (*)(CHealthFactoryEx& engine);
    // One SDK-backed class the SDK set-up creates: its name for the log and
    // its constructor over the configuration store.
    struct SdkClassFactory {
        const wchar_t* name;
        CHealthClassInfoFactory* (*create)(CHealthClassInfoConfig* config);
    };

    static constexpr UINT32 kSystemHealthId = 0x635302;
    static constexpr UINT32 kProductVersion = 0x01000000;
    static constexpr UINT8 kSoHVersion = 1;
    static constexpr const char* kProductName = "DAZA";

    // Null when construction failed (logged); the next call tries again.
    static CHealthFactoryEx* GetInstance();
    static void FreeInstance();
    // Replaces the registration run by the constructor (tests); returns the
    // one it replaces.
    static ClassRegistrar SetClassRegistrar(ClassRegistrar registrar);

    ~CHealthFactoryEx();
    CHealthFactoryEx(const CHealthFactoryEx&) = delete;
    CHealthFactoryEx& operator=(const CHealthFactoryEx&) = delete;

    HRESULT GetHealthRequest(VELMAR_COMMON::CHealthReq& request);
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthRes& response, BOOL remediate, CShaMessages& messages,
                                  CRemediationHandler& handler);
    // Every class, native first: on one id the native class wins.
    ClassMap GetHealthClassInfoFactoryMap() const;
    void setHealthClassInfoConfig(CHealthClassInfoConfig* config);
    CHealthClassInfoConfig* getHealthClassInfoConfig() const { return m_config; }

    // Take ownership of the class, replacing (and deleting) one of the same id.
    void RegisterNativeHealthClass(CHealthClassInfoFactory* healthClass);
    void RegisterSdkHealthClass(CHealthClassInfoFactory* healthClass);

    void SetHealthCheckResultJson(const Json::Value& result);
    void SetAutoRemediationResultJson(const Json::Value& result);
    void ClearHealthCheckResultsJson();
    void ClearAutoRemediationResultsJson();
    Json::Value GetLastHealthCheckResultJson();
    Json::Value GetLastAutoRemediationResultJson();

    void resetCache();
    bool SetMissingPatchesInstallationResult(bool installed);
    bool UpdateHealthMonitorInfoFile();

    // SDK set-up: sets the SDK up (unless it is) and creates the SDK-backed
    // classes; the status of the set-up, -1 without an SDK adapter.
    int32_t InitializeV4SDK();
    // Deletes the SDK-backed classes, tears the SDK down and frees the
    // adapter; the teardown status, -5 without an SDK adapter.
    int32_t DeinitializeV4SDK();
    // True when the SDK is set up afterwards.
    bool LoadOesisSDK();
    // False only when a held SDK failed to tear down.
    bool UnloadOesisSDK();
    void GetOesisSDKTypeAndVersion(std::string& type, std::string& version);
    // Detected once, then served from the cache ("Unknown" included).
    void GetHostMachineType(std::string& type);
    bool IsSDKInitialized();

    // The SDK-backed classes, in creation order. Replaceable for tests;
    // returns the list it replaces.
    static std::vector<SdkClassFactory> SetSdkClassFactories(std::vector<SdkClassFactory> factories);
    static std::vector<SdkClassFactory> DefaultSdkClassFactories();
    static OesisSettingsMap SdkSettings();

private:
    CHealthFactoryEx();
    static void Register(ClassMap& map, CHealthClassInfoFactory* healthClass);
    // Tears the SDK down when it is set up and frees the adapter in every
    // state.
    void ReleaseSdk();

    static CHealthFactoryEx* m_hInstance;
    static std::mutex s_instanceMutex;
    static ClassRegistrar s_registrar;

    // Guards the SDK members and the class maps below: request handlers read
    // the host type and the version, and the patch-install worker reaches the
    // patch class, while health collection may load or unload the SDK.
    mutable std::recursive_mutex m_sdkMutex;
    std::shared_ptr<COesisSDKWrapper> m_pOesisSDKWrapper;
    std::string m_sdkVersion;
    bool m_bSDKInitialized = false;
    std::string m_hostMachineType;
    CHealthClassInfoConfig* m_config = nullptr;
    ClassMap m_nativeClasses;
    ClassMap m_sdkClasses;
    Json::Value m_healthCheckResult{Json::objectValue};
    std::mutex m_healthCheckResultMutex;
    Json::Value m_autoRemediationResult;
    std::mutex m_autoRemediationResultMutex;
};

// The fixed list of health classes of the posture service.
void RegisterHealthClasses(CHealthFactoryEx& engine);
