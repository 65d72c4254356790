// CHealthClassInfoFactory: the base of every health class of the posture
// service. The engine owns one object per class, asks it for its health when
// a statement of health is built and hands it the server's verdict for its
// class when an evaluation arrives. ProcessVerdict runs the steps every class
// shares in processing a verdict; a class supplies its texts and actions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <json/value.h>

#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthRecords.h"

class CHealthClassInfoConfig;
class CRemediationHandler;
class CShaMessages;

namespace VELMAR_COMMON {
// Attribute ids every class understands in the server's response.
inline constexpr UINT16 EnableNotification = 65529;
inline constexpr UINT16 EnableRemediation = 65530;
inline constexpr UINT16 NotificationString = 65531;
} // namespace VELMAR_COMMON

// Statuses of the engine and of every class.
inline constexpr HRESULT HEALTH_CLASS_S_OK = 0;
inline constexpr HRESULT HEALTH_CLASS_E_FAIL = static_cast<HRESULT>(0x80000008u);

class CHealthClassInfoFactory {
public:
    virtual void setHealthClassInfoConfig(CHealthClassInfoConfig* config) { m_config = config; }
    virtual uint32_t getHealthClassId() { return m_classId; }
    // Fills the record with this class's health; 0 on success, negative on failure.
    virtual HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) = 0;
    // Processes the server's verdict for this class; 0 or 0x80000008.
    virtual HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion,
                                          BOOL remediate, CShaMessages& messages,
                                          CRemediationHandler& handler) = 0;
    virtual ~CHealthClassInfoFactory() = default;
    virtual void resetCache() {}
    // Whether a change in this class counts as a change of the machine's
    // health; copied into every record the class produces.
    virtual void setCompareHealth(bool compare) { m_bCompareHealth = compare; }
    virtual void setEnableCollectHealth(bool enable) { m_bEnableCollectHealth = enable; }
    // Writes the collect-health switch back to the store, when there is one.
    virtual void updateEnableCollectHealth();
    // Copies of the last results while collection is on; null while it is off.
    virtual Json::Value getLastHealthCheckResult();
    virtual Json::Value getLastAutoRemediationResult();
    virtual std::string getHealthClassNameForJson() { return m_jsonClassName; }

    CHealthClassInfoFactory(const CHealthClassInfoFactory&) = delete;
    CHealthClassInfoFactory& operator=(const CHealthClassInfoFactory&) = delete;

    bool getCompareHealth() const { return m_bCompareHealth; }
    bool getEnableCollectHealth() const { return m_bEnableCollectHealth; }

    // First byte of the attribute non-zero; an absent attribute counts as true
    // (and is logged by its operation name).
    static bool GetEnableRemediationAttrValue(const VELMAR_COMMON::CApplicationInfo& app,
                                              const VELMAR_COMMON::Logger& log);
    static bool GetEnableNotificationAttrValue(const VELMAR_COMMON::CApplicationInfo& app,
                                               const VELMAR_COMMON::Logger& log);

protected:
    CHealthClassInfoFactory(uint32_t classId, std::string jsonClassName, CHealthClassInfoConfig* config);

    // Class id, compare flag and status 0 of a collected record.
    void SetRecordHeader(VELMAR_COMMON::CHealthClassInfo& info) const
    {
        info.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(m_classId);
        info.m_bCompare = m_bCompareHealth;
        info.m_hrStatus = 0;
    }

    // What a class tells ProcessVerdict.
    struct Verdict {
        const VELMAR_COMMON::Logger* log = nullptr;
        std::wstring headerText;     // "\n<Class> Check:\r"
        std::wstring missingAppText; // the record holds no application
        std::string appDescription;  // "Mac Services application" in the log
        std::string statusName;      // "Services" in "Status of Services Health Class"
        // With remediation asked: reaches the class's handler interface; false
        // when the handler does not implement it.
        std::function<bool(CRemediationHandler&)> castHandler;
        std::wstring tryAgainText; // the cast failed
        // The class's logger follows EnableNotification: its saved level while
        // notifying, ERROR while not. With recordNotification the setting is
        // also written to the configuration store.
        bool followsNotification = false;
        bool recordNotification = false;
        // The actions: remediate = EnableRemediation and the evaluation's flag;
        // texts and failed checks go to local, results to remediationResult.
        std::function<HRESULT(bool remediate, bool notify, const VELMAR_COMMON::CApplicationInfo& app,
                              CShaMessages& local, Json::Value& remediationResult)>
            actions;
    };
    // The shared steps of processing a verdict; returns 0 or 0x80000008.
    HRESULT ProcessVerdict(VELMAR_COMMON::CHealthClassInfo& info, BOOL remediate, CShaMessages& messages,
                           CRemediationHandler& handler, const Verdict& verdict);

    // A class that follows the notification setting calls this in its
    // constructor; none saved means the logger inherits its parent's level.
    void SaveLoggerLevel(const VELMAR_COMMON::Logger& log);
    // The saved level while notifying, ERROR while not.
    void ApplyNotificationLevel(const VELMAR_COMMON::Logger& log, bool notify) const;
    // With a configuration: takes its collect-health switch and applies its
    // user-notification switch to log; false without one.
    bool ReadConfigSwitches(const VELMAR_COMMON::Logger& log);
    // EnableNotification of an unhealthy entry: applied to log and stored as
    // the class's user-notification switch; returns it.
    bool ApplyEntryNotification(const VELMAR_COMMON::CApplicationInfo& app, const VELMAR_COMMON::Logger& log);
    std::optional<VELMAR_COMMON::LogLevel> savedLoggerLevel() const { return m_savedLoggerLevel; }

    CHealthClassInfoConfig* m_config;
    uint32_t m_classId;
    bool m_bCompareHealth = true;
    bool m_bEnableCollectHealth = true;
    Json::Value m_lastHealthCheckResult{Json::objectValue};
    Json::Value m_lastAutoRemediationResult;
    std::string m_jsonClassName;
    std::optional<VELMAR_COMMON::LogLevel> m_savedLoggerLevel{VELMAR_COMMON::LogLevel::Debug};
};
