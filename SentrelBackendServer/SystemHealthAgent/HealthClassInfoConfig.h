// CHealthClassInfoConfig: what the policy server told the health classes to
// watch (per class a user-notification and a collect-health switch, and the
// watch lists), kept across restarts in the enciphered "HealthMonitor.info" of
// the agent configuration folder. It stores, compares and persists; it never
// decides anything about health.
//
// The file is read once, by the constructor; it is written only by
// updateHealthMonitorInfoFile, atomically (0600 in a 0700 folder). A file that
// is not in trusted hands (owned by someone other than root or this process's
// user, or writable by group or others) is refused and the defaults stay.
//
// Locks: the file lock is taken first, the data lock inside it; the data lock
// is never held while the file lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorDetails.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"

class CHealthClassInfoConfig {
public:
    using ProcessSet = std::set<CProcMonitorDetails, CProcMonitorDetailsCmp>;
    using InstalledAppSet = std::set<CInstalledAppMonitorDetails, CInstalledAppMonitorDetailsCmp>;
    using DiskEncAppMap = std::map<std::string, CDiskEncAppMonitorDetails>;
    using ScriptMap = std::map<std::string, CCustomScriptDetails>;

    // Largest "HealthMonitor.info" that is read; a longer one is refused.
    static constexpr std::size_t kMaxFileBytes = 4u * 1024u * 1024u;

    // Reads the file at the default path; never fails on account of the file.
    CHealthClassInfoConfig();
    // The same with the file at path (tests).
    explicit CHealthClassInfoConfig(std::string path);
    virtual ~CHealthClassInfoConfig() = default;
    CHealthClassInfoConfig(const CHealthClassInfoConfig&) = delete;
    CHealthClassInfoConfig& operator=(const CHealthClassInfoConfig&) = delete;

    virtual std::set<std::wstring> getServicesToMonitor();
    virtual bool setServicesToMonitor(const std::set<std::wstring>& services);
    virtual ProcessSet getProcsToMonitor();
    virtual bool setProcsToMonitor(const ProcessSet& procs);
    virtual InstalledAppSet getInstalledAppsToMonitorList();
    virtual void setInstalledAppsToMonitorList(const InstalledAppSet& apps);
    virtual bool getPatchAgentAppInfo(CPatchAgentMonitorDetails& patchAgent);
    virtual bool setPatchAgentAppInfo(const CPatchAgentMonitorDetails& patchAgent);
    virtual DiskEncAppMap getDiskEncAppsToMonitorList();
    virtual void setDiskEncAppsToMonitorList(const DiskEncAppMap& apps);
    virtual std::set<std::string> getFilesToMonitor();
    virtual void setFilesToMonitor(const std::set<std::string>& files);
    virtual ScriptMap getScriptsToMonitor();
    virtual void setScriptsToMonitor(const ScriptMap& scripts);
    // Writes the file when forced or when something changed; false only when
    // a needed write failed (the changed flag then stays set).
    virtual bool updateHealthMonitorInfoFile(bool force);

    // An id without a switch gets true (stored, not marked changed).
    bool getEnableUserNotification(std::uint32_t classId);
    void setEnableUserNotification(std::uint32_t classId, bool enable);
    bool getEnableCollectHealth(std::uint32_t classId);
    void setEnableCollectHealth(std::uint32_t classId, bool enable);

    bool readHealthMonitorInfoFromFile(const std::string& path);
    bool parseHealthMonitorInfoJSONData(const std::string& plain);
    bool saveHealthMonitorInfoToFile(const std::string& path);
    bool createJSONDataFromHealthMonitorInfo(std::string& out);

    static std::string GetCustomScriptNamesList(ScriptMap scripts);
    static std::string GetCustomScriptListAsString(ScriptMap scripts);

    const std::string& GetFilePath() const { return m_filePath; }
    bool IsChanged();

private:
    // Builds the document under the data lock; clears the changed flag in the
    // same hold (the caller sets it again when the write fails).
    bool CreateDocumentLocked(std::string& out, bool clearChanged);
    void SetDefaults();
    void Load();

    std::string m_filePath;
    std::mutex m_fileLock;
    // Set by a read that found no file.
    std::atomic<bool> m_fileMissing{false};
    std::mutex m_dataLock;
    std::set<std::wstring> m_services;
    ProcessSet m_procs;
    CPatchAgentMonitorDetails m_patchAgent;
    InstalledAppSet m_installedApps;
    DiskEncAppMap m_diskEncApps;
    std::set<std::string> m_files;
    ScriptMap m_scripts;
    std::map<std::uint32_t, bool> m_userNotification;
    std::map<std::uint32_t, bool> m_collectHealth;
    JSON_WRAPPER::CAgentJSONTransformer m_transformer;
    bool m_changed = false;
};
