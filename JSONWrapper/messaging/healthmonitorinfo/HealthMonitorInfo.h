// CHealthMonitorInfo (type 44): the posture service's monitoring configuration
// of every health class, stored as the plain text of "HealthMonitor.info". It
// owns one monitor info per health class that has one (not 10 and 12) and
// writes each as a section of "content" under the class's key.
//
// Reading never fails: sections that are missing or null leave their class as
// it was, and members that match no class are ignored. Classes without an
// entry answer true for both switches and empty lists.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorDetails.h"

namespace JSON_WRAPPER {

class CBaseMonitorInfo;

// One class entry; the document owns the monitor info it points to.
struct HealthClassMonitorInfoDetails {
    HealthClassMonitorInfoDetails();
    HealthClassMonitorInfoDetails(std::uint32_t healthClassId, std::string sectionKey,
                                  CBaseMonitorInfo* monitorInfo);

    std::uint32_t m_healthClassId;
    std::string m_sectionKey;
    CBaseMonitorInfo* m_monitorInfo;
};

class CHealthMonitorInfo : public Message {
public:
    using ProcessSet = std::set<CProcMonitorDetails, CProcMonitorDetailsCmp>;
    using InstalledAppSet = std::set<CInstalledAppMonitorDetails, CInstalledAppMonitorDetailsCmp>;
    using DiskEncAppMap = std::map<std::string, CDiskEncAppMonitorDetails>;
    using ScriptMap = std::map<std::string, CCustomScriptDetails>;

    CHealthMonitorInfo();
    ~CHealthMonitorInfo() override;
    CHealthMonitorInfo(const CHealthMonitorInfo&) = delete;
    CHealthMonitorInfo& operator=(const CHealthMonitorInfo&) = delete;

    using Message::GetContentType;
    int GetContentType() const override;
    // The envelope with "DateTime", "TimeStamp" and every section; 0, or 1
    // with "content" left as it was when a section cannot be serialized.
    int Serialize(int id) override;
    // content is the envelope's "content" object; returns 0.
    int Deserialize(MessageObj& content) override;

    std::string GetDateTime() const { return m_dateTime; }
    void SetDateTime(std::string dateTime) { m_dateTime = std::move(dateTime); }
    std::string GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(std::string timeStamp) { m_timeStamp = std::move(timeStamp); }

    // Null when the class has no entry.
    CBaseMonitorInfo* GetHealthClassMonitorInfoObj(unsigned id) const;

    bool GetEnableUserNotification(unsigned id) const;
    void SetEnableUserNotification(unsigned id, bool enable);
    bool GetEnableCollectHealth(unsigned id) const;
    void SetEnableCollectHealth(unsigned id, bool enable);

    const std::set<std::wstring>& GetServicesToMonitorList() const;
    void SetServicesToMonitorList(const std::set<std::wstring>& list);
    const ProcessSet& GetProcessesToMonitorList() const;
    void SetProcessesToMonitorList(const ProcessSet& list);
    const CPatchAgentMonitorDetails& GetPatchAgentAppToMonitor() const;
    void SetPatchAgentAppToMonitor(const CPatchAgentMonitorDetails& patchAgent);
    const DiskEncAppMap& GetDiskEncAppsToMonitorList() const;
    void SetDiskEncAppsToMonitorList(const DiskEncAppMap& list);
    const InstalledAppSet& GetInstalledAppsToMonitorList() const;
    void SetInstalledAppsToMonitorList(const InstalledAppSet& list);
    const std::set<std::string>& GetFilesToMonitorList() const;
    void SetFilesToMonitorList(const std::set<std::string>& list);
    const ScriptMap& GetScriptsToMonitorList() const;
    void SetScriptsToMonitorList(const ScriptMap& list);

private:
    template <typename T> T* Find(std::uint32_t id) const;

    std::string m_dateTime;
    std::string m_timeStamp;
    std::map<std::uint32_t, HealthClassMonitorInfoDetails> m_classMap;
};

} // namespace JSON_WRAPPER
