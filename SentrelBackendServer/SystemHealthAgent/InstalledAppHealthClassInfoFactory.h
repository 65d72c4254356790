// CInstalledAppHealthClassInfoFactory: the health class "installed_apps"
// (id 17). The server names applications to watch (plain names or regular
// expressions); the class reports every installed copy of each and turns the
// server's evaluation into user messages (install these, remove these, only
// these are allowed) and failed checks. It installs and removes nothing.
//
// Attributes (to the server): 1 name, 2 version, 3 path, 4 vendor of each
// found application; 5 on the class entry "InstalledApplications": the count
// of installed applications, 2 bytes, least significant first. From the
// server: 16 install, 17 uninstall, 21 message of one application; on the
// class entry 18 watch list (names), 20 only-allowed switch (first byte 0x01),
// 22 watch list (name and regular-expression flag), 23 messages (name and
// message). Lists are counted texts (ParseInstalledAppListStr).
//
// The report is cached for 300 s on the monotonic clock, and every evaluation
// makes it stale; the installed applications themselves are read at most once
// every 300 s.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "JSONWrapper/messaging/healthmonitorinfo/MonitorDetails.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "common/Probes/InstalledAppHelper.h"

namespace VELMAR_COMMON {
inline constexpr UINT16 InstalledAppName = 1;
inline constexpr UINT16 InstalledAppVersion = 2;
inline constexpr UINT16 InstalledAppPath = 3;
inline constexpr UINT16 InstalledAppVendor = 4;
inline constexpr UINT16 InstalledAppCount = 5;
inline constexpr UINT16 InstalledAppInstall = 16;
inline constexpr UINT16 InstalledAppUninstall = 17;
inline constexpr UINT16 InstalledAppMonitor = 18;
inline constexpr UINT16 InstalledAppOnlyAllowedApp = 20;
inline constexpr UINT16 InstalledAppRemediationMsg = 21;
inline constexpr UINT16 InstalledAppMonitorRegexEnabled = 22;
inline constexpr UINT16 InstalledAppRemediationMsgList = 23;
} // namespace VELMAR_COMMON

class CInstalledAppHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    static constexpr uint32_t kClassId = 17;
    using WatchList = std::set<CInstalledAppMonitorDetails, CInstalledAppMonitorDetailsCmp>;
    // Reads the installed applications into an empty map; the probe's result.
    using AppReader = std::function<bool(InstalledAppMap&)>;
    static constexpr std::chrono::seconds kCacheLifetime{300};

    // Without a reader the installed-applications probe is used.
    explicit CInstalledAppHealthClassInfoFactory(CHealthClassInfoConfig* config, AppReader reader = {});

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override;
    // Always 0; the record is left alone while collection is off.
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    // 0, or 0x80000008 when an unhealthy application asks for an install or
    // a removal.
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    HRESULT ReadInstalledAppsToMonitor();
    HRESULT WriteInstalledAppsToMonitor();
    // Reads the installed applications; the map is replaced only by a
    // successful, non-empty read.
    bool UpdateInstalledAppMap();
    // Appends an entry per installed application the watch entry matches.
    HRESULT GetApplicationInfo(const CInstalledAppMonitorDetails& entry,
                               std::list<VELMAR_COMMON::CApplicationInfo>& apps);
    int32_t GetInstalledAppCount(VELMAR_COMMON::CAttribute& out);
    // Each: 0, or -6 (attribute left empty) when the text is empty.
    static int32_t GetApplicationName(const InstalledAppInfo& app, VELMAR_COMMON::CAttribute& out);
    static int32_t GetApplicationVersion(const InstalledAppInfo& app, VELMAR_COMMON::CAttribute& out);
    static int32_t GetApplicationPath(const InstalledAppInfo& app, VELMAR_COMMON::CAttribute& out);
    static int32_t GetApplicationVendor(const InstalledAppInfo& app, VELMAR_COMMON::CAttribute& out);

    static bool GetOnlyAllowedAppAttrValue(const VELMAR_COMMON::CApplicationInfo& app);
    // 1 with the message copied, 0 when absent.
    static int ProcessRemediationMsgAttr(const VELMAR_COMMON::CApplicationInfo& app, std::string& out);
    // -1 when the attribute is there (also when nothing was appended), 0 when not.
    static int ProcessAppToInstallAttr(const VELMAR_COMMON::CApplicationInfo& app,
                                       std::list<std::string>& out);
    int ProcessAppToUninstallAttr(const VELMAR_COMMON::CApplicationInfo& app, std::list<std::string>& out);
    HRESULT ProcessAppToMonitorRegexEnabledAttr(const VELMAR_COMMON::CApplicationInfo& app);
    HRESULT ProcessAppToMonitorAttr(const VELMAR_COMMON::CApplicationInfo& app);
    HRESULT ProcessRemdiationMsgListAttr(const VELMAR_COMMON::CApplicationInfo& app,
                                         std::map<std::string, std::string>& messages);
    // Decodes a list value: each entry a name, then a flag field when
    // withFlag, then a message field when withMessage (each a 16-bit count
    // and its bytes). A name already in the set keeps its first entry; empty
    // names are skipped. 0x80000008 when a field runs past the end.
    static HRESULT ParseInstalledAppListStr(const std::string& value, WatchList& apps, bool withFlag,
                                            bool withMessage);

    const WatchList& WatchedApps() const { return m_appsToMonitor; }
    const InstalledAppMap& InstalledApps() const { return m_installedApps; }
    static const VELMAR_COMMON::Logger& logger();

private:
    // Replaces the watch list from attribute id; the texts name the handler.
    HRESULT ProcessWatchListAttr(const VELMAR_COMMON::CApplicationInfo& app, UINT16 id, bool withFlag,
                                 const wchar_t* handler, HRESULT whenAbsent);
    void MakeStale() { m_lastCollection.reset(); }

    std::string m_applicationName = "InstalledApplications";
    bool m_bMonitoredAppsChanged = false;
    VELMAR_COMMON::CHealthClassInfo m_cachedInfo;
    std::optional<std::chrono::steady_clock::time_point> m_lastInstalledRead;
    std::optional<std::chrono::steady_clock::time_point> m_lastCollection;
    WatchList m_appsToMonitor;
    InstalledAppMap m_installedApps;
    AppReader m_reader;
};
