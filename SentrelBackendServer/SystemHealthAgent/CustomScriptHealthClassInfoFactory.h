// CCustomScriptHealthClassInfoFactory: the health class "custom_script" (id
// 19). It runs every script the server asked it to watch, at most once per the
// script's health collection interval, and reports one application per script
// under its key (its name, else its path). From the server's evaluation it
// takes the list of scripts to watch, each script's verdict and the time the
// server last found it unhealthy, and runs the remediation script the server
// names for an unhealthy one.
//
// Attributes of a script's application, to the server:
//   1 script name, 2 output JSON, 3 last-unhealthy time stamp (5 bytes),
//   4 IsGracePeriodValid (1 byte);
// from the server: 16 CustomScriptsToMonitor (on "DefaultCustomScriptsApp"),
//   18 CustomScriptHealthStatus, 3 CustomScriptLastUnhealthyTimeStamp (4
//   bytes, least significant first), 17 CustomScriptRemediationScript.
//
// The engine's calls into one instance never overlap; the scripts mutex
// guards only single-record lookups and updates.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

class CCustomScriptHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    static constexpr uint32_t kClassId = 19;
    static constexpr UINT16 kScriptName = 1;
    static constexpr UINT16 kScriptOutput = 2;
    static constexpr UINT16 kLastUnhealthyTimeStamp = 3;
    static constexpr UINT16 kIsGracePeriodValid = 4;
    static constexpr UINT16 kCustomScriptsToMonitor = 16;
    static constexpr UINT16 kRemediationScript = 17;
    static constexpr UINT16 kHealthStatus = 18;

    // The store must not be null.
    explicit CCustomScriptHealthClassInfoFactory(CHealthClassInfoConfig* config);
    ~CCustomScriptHealthClassInfoFactory() override;

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override;
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    HRESULT ReadScriptsToMonitor();
    HRESULT WriteScriptsToMonitor();
    // Runs one script and builds its application; 0x80000008 for an empty key.
    HRESULT GetCustomScriptAppInfo(CCustomScriptDetails& script, VELMAR_COMMON::CApplicationInfo& app);

    // Cache times are seconds of the monotonic clock; 0 is none.
    time_t GetCacheTimeForScript(const std::string& key);
    void UpdateCacheTimeForScript(const std::string& key, time_t t);
    void ClearCacheTimeForAllScripts();
    time_t GetLastUnhealthyTimeStamp(const std::string& key);
    bool GetIsGracePeriodValid(const std::string& key, VELMAR_COMMON::CAttribute& attribute);
    bool IsScriptInGracePeriod(const CCustomScriptDetails& script);
    bool GetCustomScriptInfoFromMap(const std::string& key, CCustomScriptDetails& out);
    void UpdateCustomScriptInfoInMap(const CCustomScriptDetails& script);

    HRESULT ProcessCustomScriptsToMonitorAttr(const VELMAR_COMMON::CApplicationInfo& app);
    // The list's comparison text: the persisted fields of each record.
    static std::string CustomScriptsMapToString(const std::map<std::string, CCustomScriptDetails>& scripts);
    HRESULT ProcessHealthStatusAndLastUnhealthyTimeStampAttr(const VELMAR_COMMON::CApplicationInfo& app);
    void UpdateHealthStateAndUnhealthyTimeStamp(const VELMAR_COMMON::CApplicationInfo& app, bool healthy,
                                                time_t timeStamp);
    HRESULT ProcessRemediationScriptAttr(const VELMAR_COMMON::CApplicationInfo& app, BOOL remediate,
                                         CShaMessages& messages);
    HRESULT GetRemediationMsg(const VELMAR_COMMON::CApplicationInfo& app, std::wstring& message);

    const std::map<std::string, CCustomScriptDetails>& GetScriptsToMonitor() const
    {
        return m_scriptsToMonitor;
    }
    bool IsChanged() const { return m_bChanged; }
    static const VELMAR_COMMON::Logger& logger();

    static std::string ScriptKey(const CCustomScriptDetails& script)
    {
        return script.m_scriptName.empty() ? script.m_path : script.m_scriptName;
    }

private:
    // Seconds since 1970, for the server's time stamps.
    static time_t Now();
    // Seconds of the monotonic clock, for the cache times.
    static time_t SteadyNow();

    std::string m_defaultAppName = "DefaultCustomScriptsApp";
    bool m_bChanged = false;
    VELMAR_COMMON::CHealthClassInfo m_previousHealth;
    std::map<std::string, time_t> m_cacheTimes;
    std::map<std::string, CCustomScriptDetails> m_scriptsToMonitor;
    std::mutex m_scriptsMutex;
};
