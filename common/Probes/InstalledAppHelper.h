// The applications installed on the machine, as the system profiler's
// applications report lists them ("system_profiler SPApplicationsDataType
// -xml"). Stateless: every call runs the report afresh.
#pragma once

#include <map>
#include <string>

namespace VELMAR_COMMON {
class Logger;
} // namespace VELMAR_COMMON

// One application of the report; the texts as the report gives them.
struct InstalledAppInfo {
    std::string m_name;               // "_name"
    std::string m_version;            // "version"
    std::string m_appStore;           // "app_store"
    std::string m_has64BitIntelCode;  // "has64BitIntelCode"
    std::string m_path;               // "path"
    std::string m_runtimeEnvironment; // "runtime_environment"
    std::string m_vendor;             // no key fills it
};

// Keyed by the lower-cased name; copies of one application share a key, in
// report order.
using InstalledAppMap = std::multimap<std::string, InstalledAppInfo>;

class CInstalledAppHelper {
public:
    CInstalledAppHelper() = default;
    virtual ~CInstalledAppHelper() = default;

    bool GetInstalledApps(InstalledAppMap& apps);
    // Adds one entry per named application of the report (the map is not
    // cleared); true when the report's list was read, also when it is empty.
    // Every failure is one logged error, with the map unchanged.
    bool GetInstalledAppsMacOSX(InstalledAppMap& apps);
    // The same over report text.
    static bool ParseApplicationsReport(const std::string& report, InstalledAppMap& apps);

    static VELMAR_COMMON::Logger& logger();
};
